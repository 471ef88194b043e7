#pragma once

#include <qcoro/qcorotask.h>

#include "engine/method_channel.h"

namespace orvina {

struct AppControllers;

// The library's receiver of the host's calls on "orvina/buttonAction": the
// selection bar's buttons and the prompt menu's choice. Each call carries
// five texts, the fifth the selected text; it is answered with null once
// handled, or with an error when its arguments are unusable. The flows use
// the app's controllers, which outlive the handler (the host channels that
// keep it are one of them).
class ButtonActionChannelMethod {
public:
    // Installs a fresh handler on the channel, replacing any earlier one.
    static void channelMethod(const AppControllers& controllers);

    // Handles one call as the installed handler does (without answering).
    // Throws when the fifth argument is missing or not a text.
    static QCoro::Task<> handle(const AppControllers& controllers, engine::MethodCall call);

    // Whether a call of this name starts a flow; any other call only puts
    // the selection on the clipboard and closes the selection bar.
    static bool handles(const QString& method);
};

}  // namespace orvina
