#pragma once

#include "main/orvina_app.h"
#include "src/screen/window_parts.h"

namespace orvina {

// Each window's parts, taken from the objects the composition root owns.
MainWindowParts mainWindowParts(const ComposedApp& controllers);
QuickWindowParts quickWindowParts(const ComposedApp& controllers);
SignInWindowParts signInWindowParts(const ComposedApp& controllers);
ListeningWindowParts listeningWindowParts(const ComposedApp& controllers);

}  // namespace orvina
