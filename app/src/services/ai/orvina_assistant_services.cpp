#include "src/services/ai/orvina_assistant_services.h"

#include <QClipboard>
#include <QGuiApplication>

#include <exception>

#include "platform/core/console.h"
#include "platform/json/bounded_json.h"
#include "src/model/enums/enum_names.h"
#include "src/services/ai/assistant_prompts.h"
#include "src/services/ai/emoji_finder.h"
#include "src/services/ai/provider_ladder.h"
#include "src/services/ai/openai_models.h"
#include "src/services/ai/stream_parsers.h"
#include "src/services/history_builder.h"
#include "src/services/query_threads_operations.h"
#include "src/services/relay/assistant_restapi_quota_model.h"
#include "src/services/relay/rest_api_services.h"
#include "src/services/rest_api_constants.h"
#include "src/base/error_guard.h"

namespace orvina::OrvinaAssistantServices {

QCoro::Task<std::optional<AssistantRestapiQuotaModel>> relayCall(platform::Clock& clock, IdTokenProvider& idTokens, QString url,
                                                                 platform::http::FormFields form) {
    auto calling = RestApiServices::apiActionRequest<AssistantRestapiQuotaModel>(clock, idTokens, std::move(url), std::move(form),
                                                                                 assistantRestapiQuotaModelFromJson);
    co_return co_await calling;
}

QCoro::Task<std::optional<AssistantRestapiQuotaModel>> relayCall(platform::Clock& clock, IdTokenProvider& idTokens, QString url,
                                                                 platform::http::EncodedForm form) {
    auto calling = RestApiServices::apiActionRequest<AssistantRestapiQuotaModel>(clock, idTokens, std::move(url), std::move(form),
                                                                                 assistantRestapiQuotaModelFromJson);
    co_return co_await calling;
}

platform::http::Request providerRequest(const AssistantRestapiQuotaModel& answer, const QUrl& url) {
    platform::http::Request request;
    request.method = "POST";
    request.url = url;
    request.headers = answer.headers;
    request.body = answer.payload.toUtf8();
    return request;
}

AssistantRequestObject providerAnswer(std::shared_ptr<platform::http::StreamedReply> reply, qint64 tokenCount,
                                      std::optional<AIModel> aiModel) {
    // Only a 200 is an answer; a refusal stays a refusal and every other
    // status (an expired key, a rate limit, an outage) is a failure.
    if (reply->status() == kAssistantStatusRefused) return getAssistantRequestErrorObject(kAssistantStatusRefused);
    if (reply->status() != kAssistantStatusOk) {
        platform::Console::print(QStringLiteral("Provider answered with status %1").arg(reply->status()));
        return getAssistantRequestErrorObject(kAssistantStatusFailed);
    }
    AssistantRequestObject result;
    result.response = std::move(reply);
    result.tokenCount = tokenCount;
    result.statusCode = kAssistantStatusOk;
    result.aiModel = aiModel;
    return result;
}

namespace {

using platform::http::FormFields;
using platform::http::StreamedReply;

constexpr std::chrono::seconds kTitleAndEmojiDelay(1);
constexpr qsizetype kTitleMaxLength = 40;
constexpr qsizetype kTitleCutLength = 39;

QString appVersion() { return QString::fromLatin1(kAppVersion); }

FormFields chatForm(AICreativity creativity, AIModel model, const QList<ThreadItemPtr>& threadItems,
                    const QString& userEmail, const QString& userNo, const ThreadPtr& thread,
                    const AnswerToChatReturnObject& history) {
    const Json messages = model == AIModel::gemini
                              ? jsonArrayOf(history.geminiChatItems.value_or(QList<GeminiChatItem>{}))
                              : jsonArrayOf(history.chatItems.value_or(QList<AssistantChatItem>{}));
    const qsizetype n = threadItems.size();
    return {
        {QStringLiteral("api_type"), enumName(model)},
        {QStringLiteral("api_creativity"), enumName(creativity)},
        {QStringLiteral("user_email"), userEmail},
        {QStringLiteral("app_version"), appVersion()},
        {QStringLiteral("messages"), compactJsonText(messages)},
        {QStringLiteral("user_no"), userNo},
        {QStringLiteral("token_count"), QString::number(history.tokenCount)},
        {QStringLiteral("usage_checker_active"), QStringLiteral("active")},
        {QStringLiteral("thread_data"), thread ? compactJsonText(thread->toJson()) : QString()},
        {QStringLiteral("thread_item"), n >= 2 ? compactJsonText(threadItems[n - 2]->toJson()) : QString()},
        {QStringLiteral("with_system_prompt"), QStringLiteral("true")},
    };
}

void scheduleTitleAndEmoji(platform::Clock& clock, IdTokenProvider& idTokens, TitleTarget titles, QList<ThreadItemPtr> threadItems,
                           std::optional<QString> threadNo, QString userNo) {
    clock.after(kTitleAndEmojiDelay, nullptr,
                [&clock, &idTokens, titles = std::move(titles), items = std::move(threadItems), threadNo = std::move(threadNo),
                 userNo = std::move(userNo)]() {
                    runGuarded([&] { titleAndEmojiStep(clock, idTokens, titles, items, threadNo, userNo); });
                });
}

// The provider stage of the chat request, after a usable relay answer.
QCoro::Task<AssistantRequestObject> providerStage(platform::Clock& clock, AssistantRestapiQuotaModel answer, QUrl url,
                                                  qint64 tokenCount, AIModel requested) {
    platform::http::Request request = providerRequest(answer, url);
    // An answer that goes quiet after its head ends as a stall, which the
    // answer's reader turns into the general error.
    request.limits.idleLimit = kProviderIdleLimit;
    auto sending = sendWithTimeoutLadder(clock, std::move(request));
    std::shared_ptr<StreamedReply> reply = co_await sending;
    if (!reply) co_return getAssistantRequestErrorObject(kAssistantStatusFailed);
    co_return providerAnswer(std::move(reply), tokenCount, answer.aiModel.value_or(requested));
}

QCoro::Task<AssistantRequestObject> chatRequest(platform::Clock& clock, IdTokenProvider& idTokens, AICreativity creativity, AIModel model,
                                                QList<ThreadItemPtr> threadItems, QString userEmail, QString userNo,
                                                TitleTarget titles, ThreadPtr thread, std::optional<QString> threadNo) {
    const AnswerToChatReturnObject history = answersToChatItems(threadItems, model);
    FormFields form = chatForm(creativity, model, threadItems, userEmail, userNo, thread, history);

    std::optional<AssistantRestapiQuotaModel> answer;
    try {
        auto calling = relayCall(clock, idTokens, RestApiConstants::API_LINK_ASSISTANT(), std::move(form));
        answer = co_await calling;
    } catch (...) {
        platform::Console::print(QStringLiteral("Assistant relay call failed: ") + errorText(std::current_exception()));
        co_return getAssistantRequestErrorObject(kAssistantStatusFailed);
    }

    if (threadItems.size() < 3) scheduleTitleAndEmoji(clock, idTokens, std::move(titles), threadItems, threadNo, userNo);

    if (!answer) co_return getAssistantRequestErrorObject(kAssistantStatusFailed);
    const std::optional<QUrl> url = answer->providerUrl();
    if (!url) {
        platform::Console::print(QStringLiteral("Assistant relay named a provider address that is not allowed"));
        co_return getAssistantRequestErrorObject(kAssistantStatusFailed);
    }
    auto sending = providerStage(clock, std::move(*answer), *url, history.tokenCount, model);
    co_return co_await sending;
}

enum class Finder { Title, Emoji };

// Applies what a title or emoji answer collected, through the thread operations.
QCoro::Task<> applyFound(TitleTarget titles, Finder finder, QString threadNo, QString collected) {
    QueryThreadsOperations& operations = *titles;
    if (finder == Finder::Title) {
        const QString title = titleConfigurator(collected);
        // An answer without a usable title keeps the thread's title.
        if (title.trimmed().isEmpty()) co_return;
        auto updating = operations.titleUpdateTargetThread(ThreadNo(threadNo), title);
        co_await updating;
    } else {
        const std::optional<QString> emoji = EmojiFinder::parser().firstEmoji(collected);
        if (!emoji) co_return;
        auto updating = operations.updateTargetThreadEmoji(ThreadNo(threadNo), *emoji);
        co_await updating;
    }
}

// Reads a title or emoji answer to its end and applies the collected text.
QCoro::Task<> collectAnswer(TitleTarget titles, std::shared_ptr<StreamedReply> reply, Finder finder, QString threadNo) {
    QString collected;
    for (;;) {
        auto reading = reply->nextLine();
        const platform::http::LineEvent event = co_await reading;
        if (event.kind == platform::http::LineEvent::Kind::End) break;
        if (event.kind != platform::http::LineEvent::Kind::Line || event.text.isEmpty()) continue;
        collected += convertGptData(event.text, collected).value_or(QString());
    }
    // A transfer that broke off gives no result.
    if (reply->failure()) co_return;
    auto applying = applyFound(std::move(titles), finder, std::move(threadNo), std::move(collected));
    co_await applying;
}

// The shared road of the title and emoji requests.
QCoro::Task<> finderRequest(platform::Clock& clock, IdTokenProvider& idTokens, TitleTarget titles, Finder finder, QString userNo, QString prompt,
                            QString threadNo) {
    const Json messages = jsonArrayOf(QList<AssistantChatItem>{{QStringLiteral("user"), prompt}});
    FormFields form{
        {QStringLiteral("api_type"), enumName(AIModel::gpt35)},
        {QStringLiteral("api_creativity"), enumName(AICreativity::determinist)},
        {QStringLiteral("app_version"), appVersion()},
        {QStringLiteral("messages"), compactJsonText(messages)},
        {QStringLiteral("user_no"), userNo},
        {QStringLiteral("token_count"), QStringLiteral("0")},
    };
    std::shared_ptr<StreamedReply> reply;
    try {
        auto calling = relayCall(clock, idTokens, RestApiConstants::API_LINK_ASSISTANT(), std::move(form));
        const std::optional<AssistantRestapiQuotaModel> answer = co_await calling;
        if (!answer) co_return;
        const std::optional<QUrl> url = answer->providerUrl();
        if (!url) co_return;
        reply = platform::http::start(clock, providerRequest(*answer, *url));
    } catch (...) {
        platform::Console::print(QStringLiteral("Title or emoji request failed: ") +
                                 errorText(std::current_exception()));
        co_return;
    }
    runDetached(collectAnswer(std::move(titles), std::move(reply), finder, std::move(threadNo)));
}

}  // namespace

QCoro::Task<AssistantRequestObject> orvinaAssistantRequest(platform::Clock& clock, IdTokenProvider& idTokens, AICreativity creativity,
                                                           AIModel model, QList<ThreadItemPtr> threadItems,
                                                           QString userEmail, QString userNo, TitleTarget titles,
                                                           ThreadPtr thread, std::optional<QString> threadNo) {
    try {
        auto requesting = chatRequest(clock, idTokens, creativity, model, std::move(threadItems), std::move(userEmail),
                                      std::move(userNo), std::move(titles), std::move(thread), std::move(threadNo));
        co_return co_await requesting;
    } catch (...) {
        platform::Console::print(QStringLiteral("Assistant request failed: ") + errorText(std::current_exception()));
        co_return getAssistantRequestErrorObject(kAssistantStatusFailed);
    }
}

QString titleConfigurator(const QString& text) {
    QString title = text;
    title.remove(QLatin1Char('"'));
    if (title.size() <= kTitleMaxLength) return title;
    qsizetype cut = kTitleCutLength;
    if (title.at(cut - 1).isHighSurrogate()) --cut;
    return title.left(cut);
}

QCoro::Task<> orvinaTitleFinderRequest(platform::Clock& clock, IdTokenProvider& idTokens, TitleTarget titles, QString userNo, QString text,
                                       QString threadNo) {
    auto requesting = finderRequest(clock, idTokens, std::move(titles), Finder::Title, std::move(userNo),
                                    AssistantPrompts::titlePrompt(text), std::move(threadNo));
    co_await requesting;
}

QCoro::Task<> orvinaEmojiFinderRequest(platform::Clock& clock, IdTokenProvider& idTokens, TitleTarget titles, QString userNo, QString text,
                                       QString threadNo) {
    auto requesting = finderRequest(clock, idTokens, std::move(titles), Finder::Emoji, std::move(userNo),
                                    AssistantPrompts::emojiPrompt(text), std::move(threadNo));
    co_await requesting;
}

void titleAndEmojiStep(platform::Clock& clock, IdTokenProvider& idTokens, TitleTarget titles, QList<ThreadItemPtr> threadItems,
                       std::optional<QString> threadNo, QString userNo) {
    if (threadItems.isEmpty() || !threadItems.first()) return;
    ThreadItemPtr userItem;
    for (auto it = threadItems.crbegin(); it != threadItems.crend(); ++it)
        if (*it && (*it)->messageOwner == MessageOwner::user) {
            userItem = *it;
            break;
        }
    const qint64 index = threadItems.first()->selectedMessageIndex;
    if (!userItem || index < 0 || index >= userItem->messages.size() || !userItem->messages[index]) return;
    const QString text = FormatterFunctions::formatMessagesForAi(userItem->messages[index]->messageContents);
    const QString number = threadNo.value_or(QString());
    runDetached(orvinaEmojiFinderRequest(clock, idTokens, titles, userNo, text, number));
    runDetached(orvinaTitleFinderRequest(clock, idTokens, std::move(titles), userNo, text, number));
}

namespace {

FormFields completionsForm(const QString& userNo, const QString& userEmail, const AnswerToChatReturnObject& history) {
    return {
        {QStringLiteral("api_type"), enumName(AIModel::gpt35)},
        {QStringLiteral("api_creativity"), enumName(AICreativity::medium)},
        {QStringLiteral("user_email"), userEmail},
        {QStringLiteral("app_version"), appVersion()},
        {QStringLiteral("messages"),
         compactJsonText(jsonArrayOf(history.chatItems.value_or(QList<AssistantChatItem>{})))},
        {QStringLiteral("user_no"), userNo},
        {QStringLiteral("token_count"), QString::number(history.tokenCount)},
        {QStringLiteral("usage_checker_active"), QStringLiteral("active")},
    };
}

// The first choice's content of a completion body, or nothing.
std::optional<QString> completionText(const QByteArray& body) {
    auto read = platform::json::read(std::string_view(body.constData(), static_cast<std::size_t>(body.size())),
                                     "completion answer");
    if (!read.value || !read.value->is_object()) return std::nullopt;
    const Json& json = *read.value;
    const std::optional<OpenAIChatCompletionModel> completion = OpenAIChatCompletionModel::fromMap(json);
    if (!completion || completion->choices.isEmpty()) return std::nullopt;
    return completion->choices.first().message.content;
}

QCoro::Task<> reportUsage(platform::Clock& clock, IdTokenProvider& idTokens, QString inputToken, QString outputToken, QString actionType,
                          QString userNo) {
    auto reporting = assistantQuotaFunction(clock, idTokens, std::move(inputToken), std::move(outputToken), std::move(actionType),
                                            std::move(userNo));
    co_await reporting;
}

}  // namespace

QCoro::Task<> orvinaAssistantCompletionsRequest(platform::Clock& clock, IdTokenProvider& idTokens, QString userNo,
                                                QList<ThreadItemPtr> threadItems, QString userEmail) {
    const AnswerToChatReturnObject history = answersToChatItems(threadItems, AIModel::gpt35);
    std::optional<AssistantRestapiQuotaModel> answer;
    try {
        auto calling = relayCall(clock, idTokens, RestApiConstants::API_LINK_ASSISTANT_COMPLETIONS(),
                                 completionsForm(userNo, userEmail, history));
        answer = co_await calling;
    } catch (const std::exception& e) {
        throw CompletionsRelayError(std::string("completions relay call failed: ") + e.what());
    }
    if (!answer) throw CompletionsRelayError("completions relay gave no answer");

    runDetached(reportUsage(clock, idTokens, QStringLiteral("100"), QStringLiteral("100"),
                            QStringLiteral("OrvinaAssistant-") + enumName(AIModel::gpt35), userNo));

    const std::optional<QUrl> url = answer->providerUrl();
    if (!url) {
        platform::Console::print(QStringLiteral("Completions relay named a provider address that is not allowed"));
        co_return;
    }
    std::optional<QString> text;
    try {
        auto sending = platform::http::send(clock, providerRequest(*answer, *url));
        const platform::http::Response response = co_await sending;
        text = completionText(response.body);
    } catch (const platform::http::HttpError& e) {
        platform::Console::print(QStringLiteral("Completions provider request failed: ") + QString::fromUtf8(e.what()));
    }
    if (!text) co_return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(*text);
}

QCoro::Task<std::optional<int>> assistantQuotaFunction(platform::Clock& clock, IdTokenProvider& idTokens, QString inputToken, QString outputToken,
                                                       QString actionType, QString userNo) {
    FormFields form{
        {QStringLiteral("action_type"), actionType},          {QStringLiteral("action_user_no"), userNo},
        {QStringLiteral("action_button_title"), QString()},   {QStringLiteral("action_storage_file_url"), QString()},
        {QStringLiteral("action_platform_id"), QString()},    {QStringLiteral("action_copied_value"), QString()},
        {QStringLiteral("action_answer"), QString()},         {QStringLiteral("action_input_token"), inputToken},
        {QStringLiteral("action_output_token"), outputToken},
    };
    try {
        auto putting = RestApiServices::apiAssistantQuotaRequest(clock, idTokens, std::move(form));
        const int status = co_await putting;
        co_return status;
    } catch (const platform::http::HttpError& e) {
        platform::Console::print(QStringLiteral("Usage report failed: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

}  // namespace orvina::OrvinaAssistantServices
