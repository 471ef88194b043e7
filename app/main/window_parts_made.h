#pragma once

#include "src/base/app_controllers.h"
#include "src/screen/window_parts.h"

namespace orvina {

// Each window's parts, taken from the objects the composition root owns.
MainWindowParts mainWindowParts(const AppControllers& controllers);
QuickWindowParts quickWindowParts(const AppControllers& controllers);
SignInWindowParts signInWindowParts(const AppControllers& controllers);
ListeningWindowParts listeningWindowParts(const AppControllers& controllers);

}  // namespace orvina
