#include "text_capture.h"

#include "channel_holders.h"
#include "host_state.h"
#include "platform/core/console.h"

namespace orvina::host {

namespace {

void sendInlineData(const QString& field, const QString& selection) {
    WindowOperationChannelSingleton::shared().invokeMethod(
        QStringLiteral("setInlineData"), engine::ValueList{field, selection, QString()});
}

}  // namespace

std::optional<QString> captureFocusedField(TextCapture& capture) {
    std::optional<QString> value = capture.readFocusedFieldText();
    if (!value) return std::nullopt;
    HostState& state = HostState::shared();
    if (capture.readSelectedText()) {
        sendInlineData(*value, state.selectedText);
        return *value + QString::fromUtf16(kInlineTextMarker) + state.selectedText;
    }
    sendInlineData(*value, QString());
    return value;
}

QCoro::Task<> captureSelectionForBar(TextCapture& capture) {
    const std::optional<QString> field = captureFocusedField(capture);
    if (field && !field->isEmpty()) co_return;
    HostState& state = HostState::shared();
    if (!capture.readSelectedText()) {
        state.selectedText.clear();
        co_await capture.copySelectionWithKeystroke();
    }
    sendInlineData(QString(), state.selectedText);
}

bool writeBackToFocusedField(TextCapture& capture, const QString& text) {
    if (capture.insertIntoFocusedField(text)) return true;
    WindowOperationChannelSingleton::shared().invokeMethod(QStringLiteral("spotWindow/test"),
                                                           engine::ValueList{QStringLiteral("tavo/inline data returned")});
    if (capture.insertIntoRememberedField(text)) return true;
    platform::Console::print(QStringLiteral("The answer could not be written: no field took the text."));
    return false;
}

}  // namespace orvina::host
