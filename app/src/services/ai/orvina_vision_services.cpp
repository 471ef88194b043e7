#include "src/services/ai/orvina_vision_services.h"


#include "platform/core/console.h"
#include "src/model/enums/enum_names.h"
#include "src/services/ai/orvina_assistant_services.h"
#include "src/services/ai/provider_ladder.h"
#include "src/services/files/image_file_reader.h"
#include "src/services/rest_api_constants.h"
#include "src/base/error_guard.h"
#include "src/base/off_thread.h"

namespace orvina {

namespace {

const QString kImageMimeType = QStringLiteral("image/jpeg");
const QString kImageDetail = QStringLiteral("low");

// The selected message of a history entry, or nullptr.
MessageModelPtr selectedMessage(const ThreadItemPtr& item) {
    if (!item || item->selectedMessageIndex < 0 || item->selectedMessageIndex >= item->messages.size()) return nullptr;
    return item->messages[item->selectedMessageIndex];
}

QString contentOf(const MessageModel& message, ContentTypes type) {
    return message.messageContents.value(ContentTypesExtension::mapKey(type));
}

}  // namespace

QCoro::Task<QString> imageToBase64(platform::Clock& clock, QString path, ImageModel model) {
    // Read again at sending: the file may have changed since it was attached.
    auto reading = readImageFile(clock, path, {.keepBytes = true, .cover = QSize(1, 1)});
    const ImageFile image = co_await reading;
    if (!image.ok()) throw VisionImageError(("an image of the question was not sent: " + image.reason()).toStdString());
    auto encoding = runOffThread(
        clock, [bytes = image.bytes](const std::atomic<bool>&) { return QString::fromLatin1(bytes.toBase64()); });
    const QString base64 = *co_await encoding;
    if (model == ImageModel::geminiv) co_return base64;
    co_return QStringLiteral("data:") + kImageMimeType + QStringLiteral(";base64,") + base64;
}

QCoro::Task<vision::AssistantVisionItem> chatItemsToVisionItems(platform::Clock& clock, QList<ThreadItemPtr> history,
                                                                ImageModel model) {
    vision::AssistantVisionItem result;
    if (model == ImageModel::gpt4v) {
        vision::OpenAiVisionItem item{QStringLiteral("user"), {}};
        for (const ThreadItemPtr& entry : history) {
            const MessageModelPtr message = selectedMessage(entry);
            if (!message) continue;
            switch (message->messageType) {
            case MessageType::vision: {
                const QString url = co_await imageToBase64(clock, message->networkItemUrl, model);
                item.content.push_back({QStringLiteral("image_url"), QString(), vision::ImageUrl{url, kImageDetail}});
                break;
            }
            case MessageType::assistant:
                item.content.push_back({QStringLiteral("text"), contentOf(*message, ContentTypes::message), {}});
                break;
            case MessageType::clipboard:
                item.content.push_back({QStringLiteral("text"), contentOf(*message, ContentTypes::clipboard), {}});
                break;
            default: break;
            }
        }
        result.openaiVisionItem = std::move(item);
    } else {
        vision::GeminiVisionItem item;
        for (const ThreadItemPtr& entry : history) {
            const MessageModelPtr message = selectedMessage(entry);
            if (!message) continue;
            switch (message->messageType) {
            case MessageType::vision: {
                const QString data = co_await imageToBase64(clock, message->networkItemUrl, model);
                item.parts.push_back({vision::GeminiInlineData{kImageMimeType, data}, QString()});
                break;
            }
            case MessageType::assistant:
                item.parts.push_back({std::nullopt, contentOf(*message, ContentTypes::message)});
                break;
            case MessageType::clipboard:
                item.parts.push_back({std::nullopt, contentOf(*message, ContentTypes::clipboard)});
                break;
            default: break;
            }
        }
        result.geminiVisionItem = std::move(item);
    }
    co_return result;
}

namespace OrvinaVisionServices {

namespace {

QCoro::Task<AssistantRequestObject> visionRequest(platform::Clock& clock, IdTokenProvider& idTokens, QString userNo, QList<ThreadItemPtr> history,
                                                  ImageModel model, QString userEmail) {
    auto building = chatItemsToVisionItems(clock, std::move(history), model);
    vision::AssistantVisionItem question = co_await building;
    // The form carries the images' Base64 text: it is made and encoded off
    // the window's thread.
    auto encoding = runOffThread(clock, [question = std::move(question), model, userNo,
                                         userEmail](const std::atomic<bool>&) {
        return platform::http::EncodedForm{platform::http::encodeForm(visionForm(question, model, userNo, userEmail))};
    });
    std::optional<platform::http::EncodedForm> form = co_await encoding;
    auto calling = OrvinaAssistantServices::relayCall(clock, idTokens, RestApiConstants::API_LINK_VISION(), std::move(*form));
    const std::optional<AssistantRestapiQuotaModel> answer = co_await calling;
    if (!answer) co_return getAssistantRequestErrorObject(kAssistantStatusFailed);
    const std::optional<QUrl> url = answer->providerUrl();
    if (!url) {
        platform::Console::print(QStringLiteral("Vision relay named a provider address that is not allowed"));
        co_return getAssistantRequestErrorObject(kAssistantStatusFailed);
    }
    platform::http::Request request = OrvinaAssistantServices::providerRequest(*answer, *url);
    request.limits.idleLimit = OrvinaAssistantServices::kProviderIdleLimit;
    std::shared_ptr<platform::http::StreamedReply> reply = platform::http::start(clock, std::move(request));
    auto waiting = waitForHeadAtMost(clock, reply, kProviderHeadLimit);
    if (co_await waiting != HeadWait::Head) co_return getAssistantRequestErrorObject(kAssistantStatusFailed);
    co_return OrvinaAssistantServices::providerAnswer(std::move(reply), 1, std::nullopt);
}

}  // namespace

platform::http::FormFields visionForm(const vision::AssistantVisionItem& vision, ImageModel model,
                                      const QString& userNo, const QString& userEmail) {
    Json messages;
    if (model == ImageModel::geminiv) {
        messages = vision.geminiVisionItem.value_or(vision::GeminiVisionItem{}).toJson();
    } else {
        messages = Json::array(
            {vision.openaiVisionItem.value_or(vision::OpenAiVisionItem{QStringLiteral("user"), {}}).toJson()});
    }
    return {
        {QStringLiteral("app_version"), QString::fromLatin1(OrvinaAssistantServices::kAppVersion)},
        {QStringLiteral("messages"), compactJsonText(messages)},
        {QStringLiteral("user_no"), userNo},
        {QStringLiteral("user_email"), userEmail},
        {QStringLiteral("image_model"), enumName(model)},
        {QStringLiteral("usage_checker_active"), QStringLiteral("active")},
    };
}

QCoro::Task<AssistantRequestObject> orvinaVisionRequest(platform::Clock& clock, IdTokenProvider& idTokens, QString userNo,
                                                        QList<ThreadItemPtr> history, ImageModel model,
                                                        QString userEmail) {
    try {
        auto requesting = visionRequest(clock, idTokens, std::move(userNo), std::move(history), model, std::move(userEmail));
        co_return co_await requesting;
    } catch (...) {
        platform::Console::print(QStringLiteral("Vision request failed: ") + errorText(std::current_exception()));
        co_return getAssistantRequestErrorObject(kAssistantStatusFailed);
    }
}

}  // namespace OrvinaVisionServices

}  // namespace orvina
