#pragma once

#include <QStringList>

#include <functional>
#include <optional>

#include "src/screen/query/query_screens/chat/messages/message_actions.h"

namespace orvina::test {

// Records what rows and bubbles ask of the chat engine, in order.
struct RecordingMessageActions : MessageActions {
    void regenerate() override { calls << "regenerate"; }
    void rewrite() override { calls << "rewrite"; }
    void selectAnswer(bool next) override { calls << (next ? "next" : "previous"); }
    void resendEdited(const ItemRefNo& ref, const QString& text) override {
        calls << "resendEdited " + ref.text() + " " + text;
    }
    void justEdit(const ItemRefNo& ref, const QString& text) override {
        calls << "justEdit " + ref.text() + " " + text;
    }
    void deleteAnswer(const ItemRefNo& ref, std::function<void()> done) override {
        calls << "delete " + ref.text();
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

}  // namespace orvina::test
