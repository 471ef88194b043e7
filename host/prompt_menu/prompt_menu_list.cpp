#include "prompt_menu/prompt_menu_list.h"

#include <QStringList>

#include "platform/json/bounded_json.h"

#include <algorithm>

namespace orvina::host {

namespace {

// The stored modifier names are the library's own; the labels are what a
// Linux keyboard calls those keys.
QString modifierLabel(const QString& name) {
    if (name == QLatin1String("shift")) return QStringLiteral("Shift");
    if (name == QLatin1String("alt")) return QStringLiteral("Alt");
    if (name == QLatin1String("meta")) return QStringLiteral("Ctrl");
    if (name == QLatin1String("control")) return QStringLiteral("Super");
    return name;
}

}  // namespace

QString hotkeyDisplayText(const QString& promptHotkey) {
    const QByteArray bytes = promptHotkey.toUtf8();
    const auto read = platform::json::read(std::string_view(bytes.constData(), bytes.size()), "the prompt's hotkey");
    if (!read || !read.value->is_object() || read.value->empty()) return {};
    const auto& hotkey = *read.value;
    const auto keyCode = hotkey.find("keyCode");
    const auto modifiers = hotkey.find("modifiers");
    if (keyCode == hotkey.end() || !keyCode->is_string()) return {};
    if (modifiers == hotkey.end() || !modifiers->is_array()) return {};
    QStringList parts;
    for (const auto& m : *modifiers) {
        if (!m.is_string()) return {};
        parts << modifierLabel(QString::fromStdString(m.get<std::string>()));
    }
    parts << QString::fromStdString(keyCode->get<std::string>()).remove(QStringLiteral("key"), Qt::CaseSensitive);
    return parts.join(QStringLiteral(" + "));
}

PromptMenuRow promptRow(const PromptModel& prompt) {
    return {prompt.promptTitle, hotkeyDisplayText(prompt.promptHotkey), QString::fromLatin1(kPromptRowIcon),
            prompt.promptText, prompt.promptId};
}

PromptMenuList::PromptMenuList(const std::vector<PromptModel>& prompts) : _prompts(prompts) {
    // With no prompts there is no first id; Return then sends nothing until text is typed.
    if (!_prompts.empty()) selectedPromptId = _prompts.front().promptId;
}

std::vector<PromptMenuRow> PromptMenuList::displayedRows() const {
    std::vector<PromptMenuRow> rows;
    if (filterText.isEmpty()) {
        for (const PromptModel& p : _prompts) rows.push_back(promptRow(p));
        return rows;
    }
    rows.push_back({filterText, QString(), QString::fromLatin1(kTypedTextRowIcon), filterText,
                    QString::fromLatin1(kCustomPromptId)});
    const QString needle = filterText.toLower();
    for (const PromptModel& p : _prompts)
        if (p.promptTitle.toLower().contains(needle)) rows.push_back(promptRow(p));
    return rows;
}

void PromptMenuList::select(int index, const std::vector<PromptMenuRow>& rows) {
    selectedIndex = index;
    selectedIndexForScroll = index;
    selectedPromptId = rows[static_cast<std::size_t>(index)].promptId;
}

void PromptMenuList::moveHighlight(bool down) {
    const std::vector<PromptMenuRow> rows = displayedRows();
    const int n = static_cast<int>(rows.size());
    if (n == 0) return;
    if (n == 1) {
        selectedIndex = selectedIndexForScroll = 0;
        return;
    }
    int next = 0;
    if (down) {
        next = !selectedIndex || *selectedIndex >= n - 1 ? 0 : *selectedIndex + 1;
    } else {
        // A position left beyond the end by a shorter list moves to the last row.
        next = !selectedIndex || *selectedIndex < 1 ? n - 1 : std::min(*selectedIndex, n) - 1;
    }
    select(next, rows);
}

void PromptMenuList::selectNextRow() { moveHighlight(true); }

void PromptMenuList::selectPreviousRow() { moveHighlight(false); }

void PromptMenuList::reset() {
    selectedIndex = selectedIndexForScroll = 0;
    const std::vector<PromptMenuRow> rows = displayedRows();
    selectedPromptId = rows.empty() ? QString() : rows.front().promptId;
}

void PromptMenuList::hover(int index, const QString& promptId) {
    selectedIndex = index;
    selectedPromptId = promptId;
}

}  // namespace orvina::host
