#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QRect>
#include <QString>

namespace orvina {

// A read-only text for assistive technology's text navigation (by
// character, word, line or sentence): the text is whole, with no caret and
// no selection of its own. The implementer gives the text and its place.
class ReadOnlyTextAccessible : public QAccessibleTextInterface {
public:
    virtual QString readText() const = 0;
    // On the screen.
    virtual QRect readRect() const = 0;

    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override {
        const QString all = readText();
        start = qBound(0, start, int(all.size()));
        end = end < 0 ? int(all.size()) : qBound(start, end, int(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return int(readText().size()); }
    QRect characterRect(int) const override { return readRect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }
};

// A widget read as one read-only, multi-line text of that role: its text
// interface is ReadOnlyTextAccessible's, over the widget's whole rectangle.
class ReadOnlyTextWidgetAccessible : public QAccessibleWidget, public ReadOnlyTextAccessible {
public:
    ReadOnlyTextWidgetAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QRect readRect() const override { return rect(); }
};

}  // namespace orvina
