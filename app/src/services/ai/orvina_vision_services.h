#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "platform/core/clock.h"

#include "src/model/enums/enums.h"
#include "src/model/thread/thread_item.h"
#include "src/services/ai/assistant_request_object.h"
#include "src/services/ai/vision_models.h"
#include "src/services/relay/id_token_provider.h"

namespace orvina {

// An image of a vision question could not be read.
class VisionImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole file as standard Base64 (geminiv), or as a data URL
// "data:image/jpeg;base64,..." (gpt4v). The type is always image/jpeg,
// whatever the file holds. The file is read off the window's thread and
// must be an image file readImageFile takes (a regular file of at most
// 20 MB that decodes as an image); throws VisionImageError, with the reason,
// when it is not.
QCoro::Task<QString> imageToBase64(platform::Clock& clock, QString path, ImageModel model);

// The question of a vision history for the image model, one part per entry
// in order, from each entry's selected message: an image (type vision, the
// file at networkItemUrl), a text (type assistant: "messageContent"; type
// clipboard: "clipboardContent"); other types are left out. gpt4v images are
// data URLs with detail "low"; geminiv images are inline image/jpeg data.
// Throws VisionImageError when an image cannot be read.
QCoro::Task<vision::AssistantVisionItem> chatItemsToVisionItems(platform::Clock& clock, QList<ThreadItemPtr> history,
                                                                ImageModel model);

namespace OrvinaVisionServices {

// How long the provider may take to start its answer. The request is sent
// once; past this wait it ends as the failure 1001.
inline constexpr std::chrono::seconds kProviderHeadLimit{120};

// The relay form of a vision question, in the backend's order; "messages" is
// the Gemini item's JSON text (geminiv) or that of a one-element list holding
// the OpenAI item (gpt4v).
platform::http::FormFields visionForm(const vision::AssistantVisionItem& vision, ImageModel model,
                                      const QString& userNo, const QString& userEmail);

// The vision request: the question built from history, the relay call to
// the vision endpoint, and the provider request it names, sent once. A
// provider answer with status 200 gives {response, tokenCount 1, status 200,
// no model}, read like any streamed answer; 400 gives the refusal; every
// other failure (an unreadable image, the relay, the provider's transport or
// status, no head within kProviderHeadLimit) gives 1001. Never fails. Waits
// and time limits are measured on clock.
QCoro::Task<AssistantRequestObject> orvinaVisionRequest(platform::Clock& clock, IdTokenProvider& idTokens, QString userNo,
                                                        QList<ThreadItemPtr> history, ImageModel model,
                                                        QString userEmail);

}  // namespace OrvinaVisionServices

}  // namespace orvina
