#include "prompt_menu/prompt_menu_opening.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include "host_services.h"
#include "main_host_window.h"
#include "prompt_menu/prompt_menu_panel.h"
#include "y_up.h"

namespace orvina::host {

namespace {

constexpr int kMainWindowWidth = 800;
constexpr int kMainWindowHeight = 600;

}  // namespace

void openPromptMenuPanel(HostServices& delegate) {
    if (QWidget* old = delegate.textActionPromptPanel()) old->hide();
    QPointer<HostServices> self(&delegate);
    const HostState& state = delegate.state();
    auto panel = std::make_unique<PromptMenuPanel>(delegate.prompts().promptModels, delegate.channels().buttonAction,
                                                   state, [self] {
                                                       if (self) closePromptMenuOrBar(*self);
                                                   });
    PromptMenuPanel* menu = panel.get();
    delegate.setTextActionPromptPanel(std::move(panel));
    if (!state.isUserSignedIn()) return;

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

void closePromptMenuOrBar(HostServices& delegate) {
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
