#pragma once

// The quick window's chat on the main-window fixture: the provider answers
// "abc", then "de" once the test opens the second batch; the user's model is
// groqLlma (2000 µs per character), the user's creativity determinist, and
// the relay names gpt35 (whose own pace would be 1000 µs).

#include "tests/app/chat_actions/chat_actions_fixture.h"

#include "src/utils/hotkeys/screen_hotkey_sets.h"

#include "src/model/inline_writer/inline_writer_controller.h"
#include "src/utils/chat_actions/quick_chat_actions.h"
#include "tests/support/user_builders.h"

namespace orvina::test {

inline std::string gptChunk(const std::string& text) { return RelayStandIn::gptStream({text}).front(); }

inline PromptModel gpt4Prompt() {
    PromptModel p = makePrompt("p1", "Shorten");
    p.promptText = "Make it shorter";
    p.promptCreativity = AICreativity::determinist;
    return p;
}

class QuickChatTest : public ChatActionsFixture {
protected:
    QuickChatTest() {
        relay.relayModel = "\"gpt35\"";
        relay.chatEndpoint = gate.url();
        auto user = std::make_shared<OrviUser>(*users->orviUser());
        user->userSettings = {{UserSettingType::bool_, "menuBarIcon", Json(true)},
                              {UserSettingType::aiModel, "aiModel", AIModel::groqLlma},
                              {UserSettingType::aiCreativity, "aiCreativity", AICreativity::determinist}};
        users->changeUser(user);
        quick = app->quickChat.get();
        writer = app->inlineWriter.get();
        quickActions = app->quickChatActions;
        // These tests read the typing loop's waits alone: the root's key sets
        // (which wait before they register) stay out; the quick window's
        // tests cover them.
        QObject::disconnect(app->windowFeatures.get(), nullptr, app->screenHotkeys.get(), nullptr);
        window->setQuickWindow(true, WindowType::quickWindowShort);
    }
    ~QuickChatTest() override {
        quick->streamingStop();
        QTest::qWait(100);
        drainEvents();
        quickActions.reset();
    }

    // Types the question and sends it as the short window's Enter does.
    void ask(const QString& text = "  Hello  ", std::optional<PromptModel> prompt = std::nullopt,
             bool fromCapture = false) {
        quick->getQuickChatTextEditingController().setText(text);
        runTask(quickActions->addNewQuickChat(std::nullopt, std::move(prompt), fromCapture));
    }
    ThreadPtr storedQuick(const QString& no) {
        auto box = runTask(vorn::Vorn().openBox<Thread>(VornHelper::threadBoxName("A1")));
        return box->get(VornHelper::threadKey(VornHelper::kQuickThreads, no));
    }
    int storedQuickCount() {
        auto box = runTask(vorn::Vorn().openBox<Thread>(VornHelper::threadBoxName("A1")));
        int n = 0;
        for (const vorn::Key& key : box->keys())
            n += key.isString() && key.toString().startsWith(VornHelper::kQuickThreads + u'/');
        return n;
    }
    QString quickThreadNo() const { return quick->heldQuickChatElement()->thread->threadNo; }
    bool quickStreaming() const { return quick->heldQuickChatElement()->isStreaming; }
    WindowType windowType() const { return window->windowFeatures.windowType; }
    // Moves virtual time 1 ms at a time until pred holds: `steps` ms of it,
    // then on for as long as an answer may still be coming over the loopback
    // server in real time (waitUntil's bound), since the bytes arrive on the
    // machine's time and are revealed on the virtual clock.
    bool advanceUntil(const std::function<bool()>& pred, int steps = 2000) {
        for (int i = 0; i < steps && !pred(); ++i) advance(std::chrono::milliseconds(1));
        if (pred()) return true;
        return waitUntil([&] {
            advance(std::chrono::milliseconds(1));
            return pred();
        });
    }
    std::optional<QString> requestText() const { return writer->inlineDataModel().requestText; }
    // A field of the last relay request.
    QString relayField(const QString& key) const {
        for (const auto& [k, v] : relay.seen("/relay").back().form())
            if (k == key) return v;
        return "absent";
    }

    GatedStream gate{{{gptChunk("abc")}, {gptChunk("de"), "data: [DONE]"}}, RelayStandIn::gptStream({"XYZ"})};
    QuickChatElementController* quick = nullptr;
    InlineWriterController* writer = nullptr;
    std::shared_ptr<QuickChatActions> quickActions;
};

}  // namespace orvina::test
