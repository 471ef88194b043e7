#include <exception>

#include "engine/engine_context.h"
#include "main/app_main.h"
#include "src/base/error_guard.h"

// The library's one exported symbol; the engine calls it once the host's
// window exists. Its body runs under the error guard: a failure that escapes
// it, or that ends the process later through std::terminate, goes to the
// crash reporter first.
extern "C" __attribute__((visibility("default"))) int orvina_app_main(orvina::engine::EngineContext* context) {
    if (!context || !context->messenger || !context->view) return 1;
    static const std::terminate_handler previous = std::set_terminate([] {
        if (const std::exception_ptr failure = std::current_exception()) orvina::reportUnhandled(failure);
        if (previous) previous();
        std::abort();
    });
    try {
        return orvina::appMain(*context);
    } catch (...) {
        orvina::reportUnhandled(std::current_exception());
        return 1;
    }
}
