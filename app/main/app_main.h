#pragma once

#include "engine/engine_context.h"

namespace orvina {

// Starts the library inside the engine's view. Returns 0 on success.
int appMain(engine::EngineContext& context);

}  // namespace orvina
