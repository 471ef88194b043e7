#include "text_capture.h"

#include <algorithm>

#include "channel_holders.h"
#include "engine/channel_payloads.h"
#include "engine/channel_protocol.h"
#include "host_state.h"
#include "platform/core/console.h"

namespace orvina::host {

namespace {

void sendInlineData(ChannelHolder& library, const QString& field, const QString& selection) {
    library.invokeMethod(
        channels::kSetInlineData, channels::SetInlineDataArgs{field, selection, QString()}.encode());
}

}  // namespace

QString withoutControlCharacters(const QString& text) {
    auto control = [](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\t' && u != u'\n') || (u >= 0x7F && u <= 0x9F);
    };
    if (std::none_of(text.begin(), text.end(), control)) return text;
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (!control(c)) out += c;
    return out;
}

QString answerWithin(const QString& request, const QString& fieldText, const QString& selection) {
    if (fieldText.isEmpty() || selection.isEmpty()) return request;
    const qsizetype at = fieldText.indexOf(selection, 0, Qt::CaseSensitive);
    if (at < 0) return request;
    const QStringView before = QStringView(fieldText).left(at);
    const QStringView after = QStringView(fieldText).mid(at + selection.size());
    if (request.size() < before.size() + after.size() || !request.startsWith(before) || !request.endsWith(after))
        return request;
    return request.mid(before.size(), request.size() - before.size() - after.size());
}

QCoro::Task<std::optional<QString>> captureFocusedField(TextCapture& capture, ChannelHolder& library) {
    std::optional<QString> value = co_await capture.readFocusedFieldText();
    if (!value) co_return std::nullopt;
    HostState& state = capture.state();
    // Awaited apart from the condition: GCC 12 mishandles a co_await there.
    const bool selected = co_await capture.readSelectedText();
    if (selected) {
        sendInlineData(library, *value, state.selectedText);
        co_return *value + QString::fromUtf16(kInlineTextMarker) + state.selectedText;
    }
    sendInlineData(library, *value, QString());
    co_return value;
}

QCoro::Task<> captureSelectionForBar(TextCapture& capture, ChannelHolder& library) {
    const std::optional<QString> field = co_await captureFocusedField(capture, library);
    if (field && !field->isEmpty()) co_return;
    HostState& state = capture.state();
    const bool selected = co_await capture.readSelectedText();
    if (!selected) {
        state.selectedText.clear();
        co_await capture.copySelectionWithKeystroke();
    }
    sendInlineData(library, QString(), state.selectedText);
}

QCoro::Task<bool> writeBackToFocusedField(TextCapture& capture, ChannelHolder& library, QString text) {
    if (capture.answerFor(text).isEmpty()) {
        capture.forgetCapture();
        platform::Console::print(QStringLiteral("There is no answer to write: the field was left as it was."));
        co_return false;
    }
    const bool focused = co_await capture.insertIntoFocusedField(text);
    if (focused) co_return true;
    library.invokeMethod(
        channels::kSpotWindowTest, channels::SpotWindowTestArgs{QStringLiteral("tavo/inline data returned")}.encode());
    const bool remembered = co_await capture.insertIntoRememberedField(text);
    if (remembered) co_return true;
    platform::Console::print(QStringLiteral("The answer could not be written: no field took the text."));
    co_return false;
}

}  // namespace orvina::host
