#pragma once

#include "engine/engine_context.h"

namespace orvina {

class IsLoggedController;
class OrviUserController;
class WindowFeaturesController;

// Starts the library inside the engine's view. Returns 0 on success.
int appMain(engine::EngineContext& context);

// What a later launch of the program does to this one: the main window comes
// up on its last page when signed in, the sign-in window otherwise.
// The root's objects it is handed outlive the call.
void raiseForLaterLaunch(WindowFeaturesController& windowFeatures, const IsLoggedController& isLogged,
                         const OrviUserController& users);

}  // namespace orvina
