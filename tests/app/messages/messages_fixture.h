#pragma once

#include <QApplication>
#include <QClipboard>

#include <gtest/gtest.h>

#include "src/model/clipboard/clipboard_controller.h"
#include "src/components/app_fonts.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/screen/query/query_screens/chat/messages/message_actions.h"
#include "src/base/registry.h"
#include "tests/support/chat_fixtures.h"
#include "tests/support/virtual_clock.h"

namespace orvina::test {

// Records what rows and bubbles ask of the chat engine, in order.
struct RecordingMessageActions : MessageActions {
    void regenerate() override { calls << "regenerate"; }
    void rewrite() override { calls << "rewrite"; }
    void selectAnswer(bool next) override { calls << (next ? "next" : "previous"); }
    void resendEdited(const QString& ref, const QString& text) override { calls << "resendEdited " + ref + " " + text; }
    void justEdit(const QString& ref, const QString& text) override { calls << "justEdit " + ref + " " + text; }
    void deleteAnswer(const QString& ref, std::function<void()> done) override {
        calls << "delete " + ref;
        if (done) done();
    }
    void openAskAi(std::optional<QString> value) override { calls << "askAi " + value.value_or("<last answer>"); }
    void stopStreaming() override { calls << "stop"; }
    void stopVoice() override { calls << "stopVoice"; }
    bool isRecordAreaActive() const override { return recording; }
    void setClipboardText(const QString& text, std::function<void()> done) override {
        calls << "clipboard " + text;
        if (done) done();
    }
    QStringList calls;
    bool recording = false;
};

// The controllers rows read, registered afresh for each test, a main window
// 760 wide, and the recording actions installed for every new row.
class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerAppFonts();
        chat = std::make_shared<QueryChatElementController>();
        window = std::make_shared<WindowFeaturesController>();
        clipboard = std::make_shared<ClipboardController>();
        Registry::instance().put(chat);
        Registry::instance().put(window);
        Registry::instance().put(clipboard);
        window->localSizePositionSettings = {0, 0, 480, 760, 0, 0};
        window->windowFeatures.indexModel->activeSubIndex = 1;
        actions = std::make_shared<RecordingMessageActions>();
        setMessageActionsFactory([this] { return actions; });
    }
    void TearDown() override {
        setMessageActionsFactory({});
        Registry::instance().clear();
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

    ScopedVirtualClock time;
    std::shared_ptr<QueryChatElementController> chat;
    std::shared_ptr<WindowFeaturesController> window;
    std::shared_ptr<ClipboardController> clipboard;
    std::shared_ptr<RecordingMessageActions> actions;
};

}  // namespace orvina::test
