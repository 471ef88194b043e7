#include "src/services/history_builder.h"

#include <algorithm>
#include <stdexcept>

namespace orvina {

Json AssistantChatItem::toJson() const {
    Json json = Json::object();
    json["role"] = jsonString(role);
    json["content"] = jsonString(content);
    return json;
}

Json GeminiPart::toJson() const {
    Json json = Json::object();
    json["text"] = jsonString(text);
    return json;
}

Json GeminiChatItem::toJson() const {
    Json json = Json::object();
    json["role"] = jsonString(role);
    json["parts"] = jsonArrayOf(parts);
    return json;
}

qint64 historyTokenBudget(AIModel model) {
    switch (model) {
    case AIModel::gpt35: return 7000;
    case AIModel::claudeHaiku: return 40000;
    case AIModel::gpt4: return 40000;
    case AIModel::gemini: return 80000;
    case AIModel::groqMixtral: return 12000;
    case AIModel::groqLlma: return 6000;
    case AIModel::claudeOpus: return 40000;
    case AIModel::claudeSonnet: return 40000;
    }
    return 40000;
}

qint64 historyTokenEstimate(const QString& text) { return 2 * (text.count(u' ') + 1); }

QString FormatterFunctions::formatMessagesForAi(const MessageContents& contents) {
    QString text;
    if (const QString* prompt = contents.get(ContentTypesExtension::mapKey(ContentTypes::prompt)))
        text = QStringLiteral("Prompt: ") + *prompt + u'\n';
    if (const QString* message = contents.get(ContentTypesExtension::mapKey(ContentTypes::message));
        message && !message->trimmed().isEmpty())
        text += *message + u'\n';
    if (const QString* clipboard = contents.get(ContentTypesExtension::mapKey(ContentTypes::clipboard));
        clipboard && !clipboard->trimmed().isEmpty())
        text += *clipboard;
    return text;
}

namespace {

const MessageModel& selectedMessage(const ThreadItem& item) {
    const qint64 index = item.selectedMessageIndex;
    if (index < 0 || index >= item.messages.size() || !item.messages[index])
        throw std::out_of_range("thread item has no message at its selected index");
    return *item.messages[index];
}

// The walk both layouts share, from the newest item back. Entry is the
// layout's message: make builds one, join appends a later-read (older) text
// to one, roleOf names the role of an item owner. The Gemini layout also takes
// error messages, counts every taken text and drops a user item that would
// join the one user entry.
template <class Entry, class RoleOf, class Make, class Join, class RoleOfEntry>
QList<Entry> walk(const QList<ThreadItemPtr>& items, qint64 budget, bool gemini, qint64& total, RoleOf roleOf,
                  Make make, Join join, RoleOfEntry roleOfEntry) {
    QList<Entry> entries;  // newest first
    std::optional<MessageOwner> lastOwner;
    const qsizetype n = items.size();
    for (qsizetype i = n - 1; i >= 0; --i) {
        const ThreadItem& item = *items[i];
        const MessageModel& message = selectedMessage(item);
        if (!gemini && message.messageOwner == MessageOwner::system) continue;
        if (message.messageType == MessageType::vision) continue;
        const QString text = FormatterFunctions::formatMessagesForAi(message.messageContents);
        const qint64 withText = total + historyTokenEstimate(text);
        if (withText > budget) {
            if (n < 2) break;
            // Only the second-to-last item (the user's new question) may pass the budget.
            if (item.messagesRefNo != items[n - 2]->messagesRefNo) break;
        }
        if (text.trimmed().isEmpty()) continue;
        if (gemini) {
            total = withText;
            if (entries.size() == 1 && roleOfEntry(entries.front()) == QLatin1String("user") &&
                item.messageOwner == MessageOwner::user)
                continue;
        }
        if (lastOwner && *lastOwner == item.messageOwner) {
            const QString role = roleOf(item.messageOwner);
            for (qsizetype e = entries.size() - 1; e >= 0; --e) {
                if (roleOfEntry(entries[e]) == role) {
                    join(entries[e], text);
                    break;
                }
            }
            continue;
        }
        entries.append(make(roleOf(item.messageOwner), text));
        if (!gemini) total = withText;
        lastOwner = item.messageOwner;
    }
    std::reverse(entries.begin(), entries.end());
    return entries;
}

}  // namespace

AnswerToChatReturnObject gptAnswersToChatItems(const QList<ThreadItemPtr>& threadItems, AIModel model) {
    AnswerToChatReturnObject result;
    result.chatItems = walk<AssistantChatItem>(
        threadItems, historyTokenBudget(model), /*gemini=*/false, result.tokenCount,
        [](MessageOwner owner) {
            return owner == MessageOwner::bot ? QStringLiteral("assistant") : QStringLiteral("user");
        },
        [](const QString& role, const QString& text) {
            return AssistantChatItem{role, text};
        },
        [](AssistantChatItem& entry, const QString& text) { entry.content += u' ' + text; },
        [](const AssistantChatItem& entry) -> const QString& { return entry.role; });
    return result;
}

AnswerToChatReturnObject geminiAnswersToChatItems(const QList<ThreadItemPtr>& threadItems) {
    AnswerToChatReturnObject result;
    result.geminiChatItems = walk<GeminiChatItem>(
        threadItems, kGeminiHistoryTokenBudget, /*gemini=*/true, result.tokenCount,
        [](MessageOwner owner) {
            return owner == MessageOwner::bot ? QStringLiteral("model") : QStringLiteral("user");
        },
        [](const QString& role, const QString& text) {
            return GeminiChatItem{role, {GeminiPart{text}}};
        },
        [](GeminiChatItem& entry, const QString& text) { entry.parts.last().text += u' ' + text; },
        [](const GeminiChatItem& entry) -> const QString& { return entry.role; });
    return result;
}

AnswerToChatReturnObject answersToChatItems(const QList<ThreadItemPtr>& threadItems, AIModel model) {
    if (model == AIModel::gemini) return geminiAnswersToChatItems(threadItems);
    return gptAnswersToChatItems(threadItems, model);
}

}  // namespace orvina
