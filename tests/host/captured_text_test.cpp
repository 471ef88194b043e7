// What the host keeps of captured text, and what it writes back of the
// library's answer.
#include <gtest/gtest.h>

#include "text_capture.h"

using orvina::host::answerWithin;
using orvina::host::withoutControlCharacters;

TEST(CapturedText, ControlCharactersAreDroppedTabAndNewlineStay) {
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("plain text ✨"), QStringLiteral("plain text ✨")},
        {QStringLiteral("a\0b\x07"
                        "c\x1b"
                        "d"),
         QStringLiteral("abcd")},
        {QStringLiteral("one\ttwo\nthree\r\n"), QStringLiteral("one\ttwo\nthree\n")},
        {QString::fromUtf16(u"del\u007f c1\u0085\u009f end\u00a0"), QString::fromUtf16(u"del c1 end\u00a0")},
        {QString::fromUtf16(u"\U0001F600"), QString::fromUtf16(u"\U0001F600")},
    };
    for (const auto& c : cases) EXPECT_EQ(withoutControlCharacters(c.in), c.out) << c.in.toStdString();
}

TEST(CapturedText, TheAnswerIsWhatReplacesTheFirstOccurrenceOfTheSelection) {
    const struct {
        const char* name;
        QString request, field, selection, answer;
    } cases[] = {
        {"field with the selection replaced", "Hello there", "Hello world", "world", "there"},
        {"selection at the start", "Hi world", "Hello world", "Hello", "Hi"},
        {"answer empty", "Hello ", "Hello world", "world", ""},
        {"first of two occurrences", "X and ab", "ab and ab", "ab", "X"},
        {"answer alone: no field text", "there", "", "world", "there"},
        {"answer alone: no selection", "there", "Hello world", "", "there"},
        {"answer alone: selection not in the field", "there", "Hello world", "World", "there"},
        {"answer alone: does not fit around it", "short", "Hello world", "world", "short"},
        {"answer holding dollars and backslashes", "Hello $1\\0", "Hello world", "world", "$1\\0"},
    };
    for (const auto& c : cases) EXPECT_EQ(answerWithin(c.request, c.field, c.selection), c.answer) << c.name;
}
