#include "prompt_menu/prompt_menu_opening.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include "app_delegate.h"
#include "host_state.h"
#include "prompt_menu/prompt_menu_panel.h"
#include "y_up.h"

namespace orvina::host {

namespace {

constexpr int kMainWindowWidth = 800;
constexpr int kMainWindowHeight = 600;

}  // namespace

void openPromptMenuPanel(AppDelegate& delegate) {
    if (QWidget* old = delegate.textActionPromptPanel()) old->hide();
    QPointer<AppDelegate> self(&delegate);
    auto panel = std::make_unique<PromptMenuPanel>(PromptListSingleton::shared().promptModels, [self] {
        if (self) closePromptMenuOrBar(*self);
    });
    PromptMenuPanel* menu = panel.get();
    delegate.setTextActionPromptPanel(std::move(panel));
    const HostState& state = HostState::shared();
    if (!state.isUserSignedIn) return;

    const YUpSpace space = YUpSpace::desktop();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRectF s = screen ? space.fromQt(QRectF(screen->geometry())) : QRectF();
    const QPointF m = state.lastMouseLocation;
    menu->setGeometry(space.toQt(promptMenuFrame(m, s)).toRect());
    // Not shown here: the library shows the main window if it needs it.
    delegate.window().setGeometry(space.toQt(QRectF(m.x(), m.y(), kMainWindowWidth, kMainWindowHeight)).toRect());
    menu->show();
    menu->raise();
}

void closePromptMenuOrBar(AppDelegate& delegate) {
    QWidget* menu = delegate.textActionPromptPanel();
    QWidget* bar = delegate.customPanel();
    if (menu && menu->isVisible()) {
        menu->hide();
        // The bar under it has the keys again.
        if (bar && bar->isVisible()) bar->grabKeyboard();
    } else if (bar) {
        bar->hide();
    }
}

}  // namespace orvina::host
