#pragma once

#include "main/orvina_app.h"
#include "main/root_parts.h"
#include "src/screen/window_parts.h"

namespace orvina {

// Each window's parts, and what the root's own views use, taken from the
// objects the composition root owns.
MainWindowParts mainWindowParts(const ComposedApp& controllers);
QuickWindowParts quickWindowParts(const ComposedApp& controllers);
SignInWindowParts signInWindowParts(const ComposedApp& controllers);
ListeningWindowParts listeningWindowParts(const ComposedApp& controllers);
StartupParts startupParts(const ComposedApp& controllers);
MainAreaParts mainAreaParts(const ComposedApp& controllers);
MiddleWareParts middleWareParts(const ComposedApp& controllers);
RootAppParts rootAppParts(const ComposedApp& controllers);
RootViewParts rootViewParts(const ComposedApp& controllers);

}  // namespace orvina
