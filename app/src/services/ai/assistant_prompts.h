#pragma once

#include <QString>

namespace orvina::AssistantPrompts {

// The instruction that asks for a short title of a chat around text.
QString titlePrompt(const QString& text);
// The instruction that asks for one emoji for text.
QString emojiPrompt(const QString& text);

}  // namespace orvina::AssistantPrompts
