#include "src/services/ai/vision_models.h"

namespace orvina::vision {

Json ImageUrl::toJson() const { return Json{{"url", jsonString(url)}, {"detail", jsonString(detail)}}; }

Json Content::toJson() const {
    if (type == QLatin1String("text")) return Json{{"type", jsonString(type)}, {"text", jsonString(text)}};
    return Json{{"type", jsonString(type)}, {"image_url", imageUrl ? imageUrl->toJson() : Json()}};
}

Json OpenAiVisionItem::toJson() const { return Json{{"role", jsonString(role)}, {"content", jsonArrayOf(content)}}; }

Json GeminiInlineData::toJson() const { return Json{{"mime_type", jsonString(mimeType)}, {"data", jsonString(data)}}; }

Json GeminiVisionPart::toJson() const {
    if (!inlineData) return Json{{"text", jsonString(text)}};
    return Json{{"inline_data", inlineData->toJson()}};
}

Json GeminiVisionItem::toJson() const { return Json{{"parts", jsonArrayOf(parts)}}; }

Json AssistantVisionItem::toJson() const {
    return Json{{"openai_vision_item", openaiVisionItem ? openaiVisionItem->toJson() : Json()},
                {"gemini_vision_item", geminiVisionItem ? geminiVisionItem->toJson() : Json()}};
}

}  // namespace orvina::vision
