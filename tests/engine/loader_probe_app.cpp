#include <QLabel>
#include <QVBoxLayout>

#include "engine/engine_context.h"

// A stand-in library for the loader test: builds one label into the view.
extern "C" __attribute__((visibility("default"))) int orvina_app_main(orvina::engine::EngineContext* context) {
    auto* label = new QLabel(QStringLiteral("probe"), context->view);
    label->setObjectName(QStringLiteral("probeLabel"));
    return context->messenger ? 0 : 3;
}
