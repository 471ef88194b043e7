#include "src/components/kit_accessible.h"
#include "src/screen/quick/quick_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "platform/core/clock.h"
#include "src/screen/window_parts.h"
#include "src/components/kit_view.h"
#include "src/components/save_notice.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/chat/quick_chat_element_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/recorder/recorder_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/screen/quick/screens/quick_long/quick_long_screen.h"
#include "src/screen/quick/screens/quick_short/quick_short_screen.h"
#include "src/base/host_channels.h"
#include "src/model/chat/chat_state.h"
#include "src/utils/chat_actions/quick_chat_actions.h"
#include "src/base/error_guard.h"
#include "platform/hotkey_service/in_app_key_area.h"

namespace orvina {

QuickWindow::QuickWindow(const QuickWindowParts& parts, WindowType windowType, QWidget* parent)
    : QWidget(parent),
      _parts(parts),
      _windowFeatures(parts.windowFeatures),
      _quickChat(parts.quickChat),
      _users(parts.users),
      _actions(parts.quickChatActions) {
    nameWindow(this, QStringLiteral("Quick chat"));
    setObjectName(QStringLiteral("QuickWindow"));
    platform::markInAppKeyArea(this, platform::InAppKeyArea::window);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SaveNotice(this));
    showScreenFor(windowType, true);
    _windowFeatures->listen(this, [this] {
        if (isQuickWindow(_windowFeatures->windowFeatures.windowType))
            showScreenFor(_windowFeatures->windowFeatures.windowType);
    });
    // The long screen shows the user's key caps: made anew for a new record.
    _users->listen(this, [this] { showScreenFor(_windowFeatures->windowFeatures.windowType, true); });
    _parts.clock.after(kKeySetDelay, this, [this] { registerKeySet(); });
}

QuickWindow::~QuickWindow() { removeKeySet(); }

void QuickWindow::showScreenFor(WindowType type, bool force) {
    const bool shortType = type == WindowType::quickWindowShort;
    if (_screen && !force && shortType == _showsShort) return;
    if (_screen) {
        _screen->hide();
        _screen->deleteLater();
    }
    _showsShort = shortType;
    if (shortType) {
        _screen = new QuickShortScreen(_parts, this);
    } else {
        _screen = new QuickLongScreen(_parts, _users->orviUser(), this);
    }
    static_cast<QVBoxLayout*>(layout())->addWidget(_screen, 1);
    _screen->show();
    // The long screen has no field: it takes the keys itself.
    if (!shortType) _screen->setFocus();
}

// ---- the window's keys ----

// The one place the quick window's keys come and go.
void QuickWindow::registerKeySet() {
    if (_keysRegistered) return;
    _keysRegistered = true;
    qApp->installEventFilter(this);
}

void QuickWindow::removeKeySet() {
    if (!_keysRegistered) return;
    _keysRegistered = false;
    qApp->removeEventFilter(this);
}

bool QuickWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only keys meant for this window, once each: the focused widget's event,
    // or the window's own when nothing in it has the focus.
    QWidget* focused = QApplication::focusWidget();
    if (!widget || widget->window() != window() || widget != (focused ? focused : window())) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // A control the user moved the keyboard to (its ring shows) takes its own
    // activation keys; the highlighted section is Return's otherwise.
    if (focused && KitFocusRing::isShownOn(focused) && isKitActivationKey(key)) return false;
    return handleKey(key->key(), key->modifiers() & ~Qt::KeypadModifier);
}

bool QuickWindow::handleKey(int key, Qt::KeyboardModifiers modifiers) {
    const WindowFeatures& features = _windowFeatures->windowFeatures;
    const bool result = features.windowType == WindowType::quickWindowResult;
    auto* longScreen = qobject_cast<QuickLongScreen*>(_screen.data());
    const bool streaming = _parts.chatState->eitherStreaming();
    if (key == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        escape();
        return true;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        if (result && features.isShow && longScreen) {
            longScreen->runSelectedRow();
            return true;
        }
        if (auto* shortScreen = qobject_cast<QuickShortScreen*>(_screen.data())) {
            shortScreen->send();
            return true;
        }
        return false;
    }
    if (!result || !longScreen) return false;
    if (key == Qt::Key_C && modifiers == Qt::ControlModifier && features.isShow) {
        longScreen->copyAnswer();
        return true;
    }
    if (key == Qt::Key_V && modifiers == Qt::ControlModifier && features.isShow) {
        longScreen->paste();
        return true;
    }
    if (key == Qt::Key_R && modifiers == Qt::AltModifier) {
        if (!streaming) longScreen->retry();
        return true;
    }
    if (key == Qt::Key_Down && modifiers == Qt::NoModifier) {
        _quickChat->updateResultSectionToUp();
        return true;
    }
    if (key == Qt::Key_Up && modifiers == Qt::NoModifier) {
        _quickChat->updateResultSectionToDown();
        return true;
    }
    return false;
}

void QuickWindow::escape() {
    RecorderController& recorder = *_parts.recorder;
    if (recorder.isRecordAreaActive()) {
        runDetached(recorder.audioRecordStop());
        recorder.recordAreaActivityCallBack(false);
        return;
    }
    QueryChatElementController& queryChat = *_parts.queryChat;
    if (_parts.chatState->eitherStreaming()) {
        queryChat.streamingStop();
        _quickChat->streamingStop();
        return;
    }
    const WindowFeatures& features = _windowFeatures->windowFeatures;
    if (features.isShow && isQuickWindow(features.windowType)) {
        _windowFeatures->setQuickWindow(false, WindowType::quickWindowShort, _users->orviUser());
    } else if (!features.isShow) {
        _parts.host->closeSelectionButton();
    }
}

}  // namespace orvina
