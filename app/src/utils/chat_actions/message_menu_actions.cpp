#include "src/utils/chat_actions/message_menu_actions.h"

#include <QVBoxLayout>

#include "src/components/overlay/popup_service.h"
#include "src/model/chat/ask_ai_controller.h"
#include "src/model/chat/chat_state.h"
#include "src/model/chat/chat_swipable_grid_view_controller.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/recorder/recorder_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/base/error_guard.h"

namespace orvina {

MessageMenuActions::MessageMenuActions(
    std::shared_ptr<QueryChatElementController> queryChat, std::shared_ptr<OrviUserController> users,
    std::shared_ptr<WindowFeaturesController> windowFeatures, std::shared_ptr<ChatSwipableGridViewController> swipable,
    std::shared_ptr<AskAiController> askAi, std::shared_ptr<RecorderController> recorder,
    std::shared_ptr<AskAiMenuHost> menuHost, std::shared_ptr<const ChatState> chatState)
    : _queryChat(std::move(queryChat)),
      _users(std::move(users)),
      _windowFeatures(std::move(windowFeatures)),
      _swipable(std::move(swipable)),
      _askAi(std::move(askAi)),
      _recorder(std::move(recorder)),
      _menuHost(std::move(menuHost)),
      _chatState(std::move(chatState)) {}

bool AskAiMenuHost::closeTopmostPopup() const {
    QWidget* shown = window ? window() : nullptr;
    return shown && PopupService::closeTopmost(shown);
}

void MessageMenuActions::openChatPromptMenu(bool forMessage, std::optional<QString> askAiMessageValue) {
    if (_chatState->eitherStreaming()) return;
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
        std::weak_ptr<int> openings = _openings;
        const int opening = ++*_openings;
        // The close step runs after the code that closed the pop-up has
        // finished, so a send that closes the menu reads its state first.
        options.onClosed = [windowFeatures, askAi, openings, recordingStopped, forMessage, opening] {
            auto a = askAi.lock();
            if (!a) return;
            QMetaObject::invokeMethod(
                a.get(),
                [windowFeatures, askAi, openings, recordingStopped, forMessage, opening] {
                    const auto count = openings.lock();
                    if (count && opening != *count) return;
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
