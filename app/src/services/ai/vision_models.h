#pragma once

// The records of a vision question as the relay receives it: OpenAI-style
// content parts, or Gemini-style parts with inline image data. Only their
// JSON forms (toJson, keys in this order) leave the program.

#include <QList>
#include <QString>

#include <optional>

#include "src/model/json_text.h"

namespace orvina::vision {

struct ImageUrl {
    QString url;
    QString detail;
    Json toJson() const;  // {"url", "detail"}
};

// One OpenAI-style content part: a text, or (any other type) an image.
struct Content {
    QString type;
    QString text;
    std::optional<ImageUrl> imageUrl;
    // "text": {"type", "text"}; other types: {"type", "image_url" (or null)}.
    Json toJson() const;
};

struct OpenAiVisionItem {
    QString role;
    QList<Content> content;
    Json toJson() const;  // {"role", "content": [...]}
};

struct GeminiInlineData {
    QString mimeType;
    QString data;
    Json toJson() const;  // {"mime_type", "data"}
};

struct GeminiVisionPart {
    std::optional<GeminiInlineData> inlineData;
    QString text;
    // Without inline data {"text"}, else {"inline_data"}.
    Json toJson() const;
};

struct GeminiVisionItem {
    QList<GeminiVisionPart> parts;
    Json toJson() const;  // {"parts": [...]}
};

// The question for one of the two image models; the other member is absent.
struct AssistantVisionItem {
    std::optional<OpenAiVisionItem> openaiVisionItem;
    std::optional<GeminiVisionItem> geminiVisionItem;
    Json toJson() const;  // {"openai_vision_item", "gemini_vision_item"}, null for the absent one
};

}  // namespace orvina::vision
