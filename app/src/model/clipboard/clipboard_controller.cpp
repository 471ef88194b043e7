#include "src/model/clipboard/clipboard_controller.h"

namespace orvina {

void ClipboardController::updateClipboard(const QString& text) {
    clipboardText = text;
    notify();
}

void ClipboardController::updateSelectedText(const QString& text) {
    selectedMessageText = text;
    notify();
}

}  // namespace orvina
