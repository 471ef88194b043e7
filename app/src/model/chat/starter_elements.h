#pragma once

#include <QString>
#include <QStringList>

#include <QList>

namespace orvina {

class RandomSource;

// One starter question of an empty chat.
struct StarterElement {
    QString text;
    bool operator==(const StarterElement&) const = default;
};

// The three starter questions shown on an empty chat, shortest first.
struct StarterElements {
    StarterElement firstElement;
    StarterElement secondElement;
    StarterElement thirdElement;
    bool operator==(const StarterElements&) const = default;
};

// The fixed question lists and the draw of three questions from them.
class StarterElementsManager {
public:
    // Draws with the given source, or with randomSource() at the time of each draw.
    explicit StarterElementsManager(RandomSource* random = nullptr);

    const QStringList scienceElements;
    const QStringList lifeElements;
    const QStringList environmentElements;
    const QStringList technologyElements;
    const QStringList universeElements;
    const QStringList societyElements;

    // The six lists in field order.
    QList<const QStringList*> allLists() const;

    // Three questions from three different lists (a list, then one of its
    // questions, each picked uniformly), sorted by length, equal lengths
    // kept in the order drawn.
    StarterElements getSortedList() const;

private:
    RandomSource* _random;
};

}  // namespace orvina
