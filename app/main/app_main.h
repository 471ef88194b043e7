#pragma once

#include "engine/engine_context.h"

namespace orvina {

class ComposedApp;

// Starts the library inside the engine's view. Returns 0 on success.
int appMain(engine::EngineContext& context);

// What a later launch of the program does to this one: the main window comes
// up on its last page when signed in, the sign-in window otherwise.
void raiseForLaterLaunch(const ComposedApp& controllers);

}  // namespace orvina
