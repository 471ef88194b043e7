#include "engine/engine_context.h"
#include "main/app_main.h"

// The library's one exported symbol; the engine calls it once the host's
// window exists.
extern "C" __attribute__((visibility("default"))) int orvina_app_main(orvina::engine::EngineContext* context) {
    if (!context || !context->messenger || !context->view) return 1;
    return orvina::appMain(*context);
}
