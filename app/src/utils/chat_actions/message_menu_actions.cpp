#include "src/utils/chat_actions/message_menu_actions.h"

#include <QVBoxLayout>

#include "src/components/overlay/popup_service.h"
#include "src/model/chat/ask_ai_controller.h"
#include "src/model/chat/chat_swipable_grid_view_controller.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/chat/quick_chat_element_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/recorder/recorder_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/base/app_controllers.h"
#include "src/base/error_guard.h"

namespace orvina {

namespace {

// Counts openings, so a close step that runs after a newer opening leaves
// that opening's state alone.
int& menuOpenings() {
    static int openings = 0;
    return openings;
}

}  // namespace

MessageMenuActions::MessageMenuActions(const AppControllers& controllers)
    : _queryChat(controllers.queryChat),
      _quickChat(controllers.quickChat),
      _users(controllers.users),
      _windowFeatures(controllers.windowFeatures),
      _swipable(controllers.swipable),
      _askAi(controllers.askAi),
      _recorder(controllers.recorder),
      _menuHost(controllers.askAiMenu) {}

bool AskAiMenuHost::closeTopmostPopup() const {
    QWidget* shown = window ? window() : nullptr;
    return shown && PopupService::closeTopmost(shown);
}

void MessageMenuActions::openChatPromptMenu(bool forMessage, std::optional<QString> askAiMessageValue) {
    if (_queryChat->queryChatElement()->isStreaming || _quickChat->getQuickChatElement()->isStreaming) return;
    const bool recordAreaActive = _recorder->isRecordAreaActive();
    if (!forMessage && _queryChat->getQueryChatText().isEmpty() && _swipable->getSwipableItemsByThreadNo().isEmpty() &&
        !recordAreaActive)
        return;
    if (forMessage && _queryChat->queryChatElement()->thread->threadItems.isEmpty()) return;
    if (_windowFeatures->windowFeatures.indexModel->isSearchBarVisible) _windowFeatures->searchBarVisibilityChange();
    // The recording ends here; the list's question becomes a voice turn.
    const bool recordingStopped = recordAreaActive;
    if (recordingStopped) {
        runDetached(_recorder->audioRecordStop());
        _recorder->recordAreaActivityCallBack(false);
    }

    const AskAiMenuHost& host = *_menuHost;
    QWidget* window = host.window ? host.window() : nullptr;
    if (!window || !host.makeList) return;
    try {
        if (!forMessage) _windowFeatures->rightPromptMenuVisibilityChange(true);
        const QPointF offset =
            forMessage ? _windowFeatures->getAskAiPositionSize() : _windowFeatures->getTextFieldPromptMenuOffset();
        auto* box = new QWidget;
        box->setObjectName(QStringLiteral("askAiMenuBox"));
        box->setFixedSize(kMenuWidth, forMessage ? kMessageMenuHeight : kFieldMenuHeight);
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        // Flags first, so the list sees this opening when it is built.
        _askAi->updateIsAskAiWindowActive(recordingStopped, forMessage, true, askAiMessageValue);
        layout->addWidget(host.makeList(_users->getUserPrompts(), !forMessage));

        PopupOptions options;
        PopupPlacement placement;
        placement.targetRect = window->rect();
        placement.targetAnchor = Qt::AlignCenter;
        placement.followerAnchor = Qt::AlignCenter;
        placement.offset = offset.toPoint();
        options.placement = placement;
        std::weak_ptr<WindowFeaturesController> windowFeatures = _windowFeatures;
        std::weak_ptr<AskAiController> askAi = _askAi;
        const int opening = ++menuOpenings();
        // The close step runs after the code that closed the pop-up has
        // finished, so a send that closes the menu reads its state first.
        options.onClosed = [windowFeatures, askAi, recordingStopped, forMessage, opening] {
            auto a = askAi.lock();
            if (!a) return;
            QMetaObject::invokeMethod(
                a.get(),
                [windowFeatures, askAi, recordingStopped, forMessage, opening] {
                    if (opening != menuOpenings()) return;
                    if (auto w = windowFeatures.lock()) w->rightPromptMenuVisibilityChange(false);
                    if (auto a = askAi.lock()) a->updateIsAskAiWindowActive(recordingStopped, forMessage, false);
                },
                Qt::QueuedConnection);
        };
        PopupService::open(window, box, std::move(options));
    } catch (...) {
        logFailure(QStringLiteral("opening the prompt menu"), std::current_exception());
    }
}

}  // namespace orvina
