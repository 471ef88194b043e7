#include "prompt_menu/prompt_menu_opening.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include "app_delegate.h"
#include "host_state.h"
#include "prompt_menu/prompt_menu_panel.h"

namespace orvina::host {

namespace {

constexpr int kMainWindowWidth = 800;
constexpr int kMainWindowHeight = 600;

}  // namespace

void openPromptMenu(AppDelegate& delegate, QPointF lastMouseLocation) {
    if (QWidget* old = delegate.textActionPromptPanel()) old->hide();
    QPointer<AppDelegate> self(&delegate);
    auto panel = std::make_unique<PromptMenuPanel>(PromptListSingleton::shared().promptModels, [self] {
        if (self) closePromptMenuOrBar(*self);
    });
    PromptMenuPanel* menu = panel.get();
    delegate.setTextActionPromptPanel(std::move(panel));
    if (!HostState::shared().isUserSignedIn) return;

    const QScreen* screen = QGuiApplication::primaryScreen();
    menu->setGeometry(promptMenuFrame(lastMouseLocation, screen ? std::optional(screen->geometry()) : std::nullopt));
    // The main window's frame: its top-left corner at the pointer in the
    // y-up frame, so it reaches up from there.
    const QPoint m = lastMouseLocation.toPoint();
    delegate.window().setGeometry(m.x(), m.y() - kMainWindowHeight, kMainWindowWidth, kMainWindowHeight);
    menu->show();
    menu->raise();
    menu->activateWindow();
}

void closePromptMenuOrBar(AppDelegate& delegate) {
    QWidget* menu = delegate.textActionPromptPanel();
    if (menu && menu->isVisible()) {
        menu->hide();
    } else if (QWidget* bar = delegate.customPanel()) {
        bar->hide();
    }
}

}  // namespace orvina::host
