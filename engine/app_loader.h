#pragma once

#include <QLibrary>
#include <QString>

#include <memory>

#include "engine/engine_context.h"
#include "engine/export.h"

namespace orvina::engine {

struct AppLoadResult {
    bool ok = false;
    QString error;  // one readable line when not ok
};

// Finds libApp.so (beside the executable, or where ORVINA_APP_LIBRARY points),
// resolves its entry and runs it with the engine context.
class ORVINA_ENGINE_API AppLoader {
public:
    static QString libraryPath();
    AppLoadResult load(EngineContext& context, const QString& path = libraryPath());

private:
    std::unique_ptr<QLibrary> _library;
};

}  // namespace orvina::engine
