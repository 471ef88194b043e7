#include "src/services/ai/assistant_prompts.h"

namespace orvina::AssistantPrompts {

QString titlePrompt(const QString& text) {
    return QStringLiteral(
               "Title Generator for Chat-Based Content\n\n"
               "Objective: Craft a precise and engaging title that encapsulates the main theme, emotion, "
               "or subject of the chat's content.\n\n"
               "Input Content: [") +
           text +
           QStringLiteral(
               "]\n\n"
               "Instructions:\n\n"
               "Extract the core message or sentiment from the provided chat excerpt.\n"
               "Identify keywords or phrases that are pivotal to the content's context.\n"
               "Compose a succinct title that represents the primary essence of the chat. The title "
               "should reflect pivotal elements such as emotions, subjects, or actions highlighted or "
               "hinted at within the chat.\n"
               "Ensure the title is concise, relevant, and easily understandable, serving as an accurate "
               "representation of the chat's content.\n"
               "Output Format: Title (Maximum 40 characters, e.g., \"Joyful Reunion\" or \"Tech Troubles "
               "Solved\")\n\n"
               "Note: The title should be a sharp and focused reflection of the chat content, steering "
               "clear of vagueness and zeroing in on the most impactful message or feeling conveyed. If "
               "the chat has a neutral tone, create a title that best corresponds to the central topic or "
               "context.\n");
}

QString emojiPrompt(const QString& text) {
    return QStringLiteral(
               "Prompt for Emoji Generation Based on Text Input\n\n"
               "Objective: Generate a single emoji that best captures the essence, emotion, or primary "
               "subject of the provided text input.\n\n"
               "Input Text: [") +
           text +
           QStringLiteral(
               "]\n\n"
               "Instructions:\n\n"
               "Analyze the provided text to understand its main theme, sentiment, or topic.\n"
               "Consider the overall tone, context, and keywords within the text.\n"
               "Select the most appropriate emoji that represents the essence of the text. The emoji "
               "should reflect key aspects such as emotions, objects, activities, or concepts mentioned "
               "or implied in the text.\n"
               "Ensure the selected emoji is universally recognizable and relevant to the text content.\n"
               "Output Format: Single Emoji (e.g., ") +
           QString::fromUtf8("\xF0\x9F\x98\x8A, \xF0\x9F\x8C\xA7\xEF\xB8\x8F, \xF0\x9F\x8E\x89") +
           QStringLiteral(
               ")\n\n"
               "Note: The emoji should be a direct response to the input text, avoiding ambiguity and "
               "focusing on the text's primary message or emotion. If the text is neutral, select an "
               "emoji that best fits the subject matter or context.\n");
}

}  // namespace orvina::AssistantPrompts
