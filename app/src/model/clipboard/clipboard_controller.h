#pragma once

#include <QString>

#include "src/base/notifier.h"

namespace orvina {

// The last text taken from the clipboard or the selection bar, and the text
// the user has selected in a chat message.
class ClipboardController : public Notifier {
    Q_OBJECT
public:
    QString clipboardText;
    QString selectedMessageText;

    // Each stores the text and announces.
    void updateClipboard(const QString& text);
    void updateSelectedText(const QString& text);
};

}  // namespace orvina
