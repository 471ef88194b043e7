#pragma once

// Turns a thread's turns into the message list that the relay forwards to the
// provider, newest first back to the model's budget, in the OpenAI-style or
// the Gemini-style layout, with the word-based estimate the form carries.

#include <QList>
#include <QString>

#include <optional>

#include "src/model/enums/enums.h"
#include "src/model/json_text.h"
#include "src/model/thread/thread_item.h"

namespace orvina {

// One OpenAI-style message: role "user" or "assistant".
struct AssistantChatItem {
    QString role;
    QString content;
    Json toJson() const;  // {"role", "content"}
};

struct GeminiPart {
    QString text;
    Json toJson() const;  // {"text"}
};

// One Gemini-style message: role "user" or "model", one part.
struct GeminiChatItem {
    QString role;
    QList<GeminiPart> parts;
    Json toJson() const;  // {"role", "parts": [...]}
};

// The builder's result, oldest first. The OpenAI-style builder fills
// chatItems only, the Gemini-style builder geminiChatItems only.
struct AnswerToChatReturnObject {
    std::optional<QList<AssistantChatItem>> chatItems;
    std::optional<QList<GeminiChatItem>> geminiChatItems;
    qint64 tokenCount = 0;
};

// The OpenAI-style limit of the estimate per model.
qint64 historyTokenBudget(AIModel model);
inline constexpr qint64 kGeminiHistoryTokenBudget = 80000;

// 2 times the number of pieces the text falls into when split at every
// single space (the empty text is one piece).
qint64 historyTokenEstimate(const QString& text);

// Each builder takes the items oldest first. An item whose
// selectedMessageIndex is outside its messages throws std::out_of_range.
AnswerToChatReturnObject answersToChatItems(const QList<ThreadItemPtr>& threadItems, AIModel model);
AnswerToChatReturnObject gptAnswersToChatItems(const QList<ThreadItemPtr>& threadItems, AIModel model);
AnswerToChatReturnObject geminiAnswersToChatItems(const QList<ThreadItemPtr>& threadItems);

namespace FormatterFunctions {
// The text of one message: "Prompt: " + prompt + "\n" when there is a prompt,
// the message text + "\n" when it is not blank, then the clipboard blocks
// when they are not blank.
QString formatMessagesForAi(const MessageContents& contents);
}  // namespace FormatterFunctions

}  // namespace orvina
