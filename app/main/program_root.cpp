#include "main/program_root.h"

#include <QPointer>
#include <QWidget>

#include "platform/hotkey_service/gnome_shortcut_question.h"
#include "src/services/store/save_status.h"

namespace orvina {

namespace {

void showKeptSession(const QString& cause) {
    if (cause.isEmpty())
        SaveStatus::instance().succeeded(SaveStatus::Subject::Session);
    else
        SaveStatus::instance().failed(SaveStatus::Subject::Session, cause);
}

}  // namespace

ProgramRoot::ProgramRoot(engine::EngineContext& context)
    : windowManager(platform::QtWindowManager::forView(clock, context.view, context.hostWindow, context.trayIconArea)),
      hotKeys(&platform::askGnomeShortcutQuestion),
      auth(clock),
      idTokens(auth),
      app(*context.messenger, PlatformServices{clock, *windowManager, hotKeys.service(), auth, idTokens},
          [view = QPointer<QWidget>(context.view)] { return view ? view->width() * view->devicePixelRatioF() : 0.0; }) {
    auth.setKeptSessionReporter(&showKeptSession);
    // The backend's requests still find the provider through the
    // process-wide hook.
    setIdTokenProvider(&idTokens);
}

}  // namespace orvina
