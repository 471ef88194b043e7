#pragma once

#include <QString>
#include <QStringList>

#include <random>

namespace orvina::test {

// Long answers as a provider writes them, of a given length: "prose" is
// paragraphs of common words (a blank line after about 400 characters now
// and then), "table" one Markdown table of four columns, a row of about 60
// characters a line. The same length and shape give the same text.
enum class AnswerShape { prose, table };

inline QString longAnswer(int length, AnswerShape shape) {
    const QStringList words = QStringLiteral(
                                  "the of and to in is that it for on with as was be by this are or at from an "
                                  "not have which you but all can their more one has water time grind coffee shot "
                                  "pressure extraction bean roast taste milk cup heat minute second change small "
                                  "large better often usually because while when then brew filter espresso "
                                  "machine temperature degree ratio gram dose yield bitter sour sweet balance")
                                  .split(u' ');
    std::mt19937 random(11);
    const auto word = [&] { return words.at(qsizetype(random() % std::uint32_t(words.size()))); };
    QString text;
    if (shape == AnswerShape::prose) {
        qsizetype paragraph = 0;
        while (text.size() < length) {
            text += word();
            text += random() % 11 == 0 ? QStringLiteral(". ") : QStringLiteral(" ");
            if (text.size() - paragraph > 400 && random() % 5 == 0) {
                text += QStringLiteral("\n\n");
                paragraph = text.size();
            }
        }
    } else {
        text = QStringLiteral("| Setting | Grind | Water | Notes |\n|---|---|---|---|\n");
        for (int row = 1; text.size() < length; ++row)
            text += QStringLiteral("| Step %1 | %2 %3 | %4 g at %5 C | %6 %7 %8 %9 |\n")
                        .arg(row)
                        .arg(word(), word())
                        .arg(18 + row % 5)
                        .arg(90 + row % 7)
                        .arg(word(), word(), word(), word());
    }
    text.truncate(length);
    return text;
}

}  // namespace orvina::test
