#pragma once

#include <QApplication>
#include <QClipboard>

#include <gtest/gtest.h>

#include "src/model/clipboard/clipboard_controller.h"
#include "src/components/app_fonts.h"
#include "src/model/chat/chat_state.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/chat/quick_chat_element_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/screen/query/query_screens/chat/messages/message_actions.h"
#include "tests/support/chat_fixtures.h"
#include "tests/support/recording_message_actions.h"
#include "tests/support/fake_window_manager.h"
#include "tests/support/virtual_clock.h"

namespace orvina::test {

// The controllers rows read, made afresh for each test, a main window 760
// wide, and the recording actions handed to every new row (rowContext()).
class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerAppFonts();
        chat = std::make_shared<QueryChatElementController>(time);
        window = std::make_shared<WindowFeaturesController>(time, windows, nullptr);  // rows never reach the host
        clipboard = std::make_shared<ClipboardController>();
        window->localSizePositionSettings = {0, 0, 480, 760, 0, 0};
        window->windowFeatures.indexModel->activeSubIndex = 1;
        actions = std::make_shared<RecordingMessageActions>();
        chatState = std::make_shared<const ChatState>(*chat, quickChat, *window);
    }

    // What a row or bubble made now uses: these controllers and actions.
    MessageRowContext rowContext() {
        return {time, *chat, *window, *clipboard, *chatState,
                [this]() -> std::shared_ptr<MessageActions> { return actions; }};
    }

    // A thread shown by the chat controller, optionally streaming.
    void showThread(QList<ThreadItemPtr> items, bool streaming = false) {
        chat->changeQueryThreadElement(makeThread("T1", std::move(items)));
        if (streaming) chat->streamingStart();
    }

    static ThreadItemPtr botItem(const QString& ref, QStringList answers, qint64 selected = 0,
                                 MessageOwner owner = MessageOwner::bot, MessageType type = MessageType::assistant) {
        QList<MessageModelPtr> messages;
        for (const QString& a : answers)
            messages << makeMessage(ref + "-" + a, owner, {{"messageContent", a}}, 0, type);
        return makeItem(ref, owner, messages, selected);
    }
    static ThreadItemPtr userItem(const QString& ref, std::initializer_list<std::pair<QString, QString>> contents,
                                  MessageType type = MessageType::assistant) {
        return makeItem(ref, MessageOwner::user, {makeMessage(ref + "-m", MessageOwner::user, contents, 0, type)});
    }

    // The rows' and controllers' timers; time moves only when a test moves it.
    VirtualClock time;
    std::shared_ptr<QueryChatElementController> chat;
    FakeWindowManager windows;
    std::shared_ptr<WindowFeaturesController> window;
    std::shared_ptr<ClipboardController> clipboard;
    std::shared_ptr<RecordingMessageActions> actions;
    QuickChatElementController quickChat{time};
    std::shared_ptr<const ChatState> chatState;
};

}  // namespace orvina::test
