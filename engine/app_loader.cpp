#include "engine/app_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace orvina::engine {

QString AppLoader::libraryPath() {
    const QByteArray fromEnv = qgetenv("ORVINA_APP_LIBRARY");
    if (!fromEnv.isEmpty()) return QString::fromLocal8Bit(fromEnv);
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libApp.so"));
}

AppLoadResult AppLoader::load(EngineContext& context, const QString& path) {
    if (!QFileInfo::exists(path)) return {false, QStringLiteral("application library not found: %1").arg(path)};
    auto library = std::make_unique<QLibrary>(path);
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library->load())
        return {false, QStringLiteral("cannot load application library %1: %2").arg(path, library->errorString())};
    auto entry = reinterpret_cast<OrvinaAppEntry>(library->resolve(ORVINA_APP_ENTRY_NAME));
    if (!entry)
        return {
            false,
            QStringLiteral("application library %1 has no entry %2").arg(path, QLatin1String(ORVINA_APP_ENTRY_NAME))};
    _library = std::move(library);
    const int rc = entry(&context);
    if (rc != 0) return {false, QStringLiteral("application entry failed with code %1").arg(rc)};
    return {true, {}};
}

}  // namespace orvina::engine
