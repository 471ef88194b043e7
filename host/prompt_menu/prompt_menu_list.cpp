#include "prompt_menu/prompt_menu_list.h"

#include <QStringList>

#include "platform/hotkey_service/desktop_key_names.h"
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
    QStringList names;
    for (const auto& m : *modifiers) {
        if (!m.is_string()) return {};
        names << QString::fromStdString(m.get<std::string>());
    }
    QStringList parts;
    for (const QString& name : platform::modifiersInLabelOrder(names)) parts << modifierLabel(name);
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

bool PromptMenuList::lowerTitles() const {
    bool changed = _lowerTitles.size() != _prompts.size();
    _lowerTitles.resize(_prompts.size());
    for (std::size_t i = 0; i < _prompts.size(); ++i) {
        const QString& title = _prompts[i].promptTitle;
        LowerTitle& entry = _lowerTitles[i];
        if (entry.from == title.constData() && entry.size == title.size()) continue;
        entry = {title.constData(), title.size(), title.toLower()};
        changed = true;
    }
    return changed;
}

bool PromptMenuList::prepareSearch(std::size_t count) {
    if (_lowerTitles.size() != _prompts.size()) {
        _lowerTitles.resize(_prompts.size());
        _prepared = 0;
    }
    const std::size_t end = std::min(_prompts.size(), _prepared + count);
    for (; _prepared < end; ++_prepared) {
        const QString& title = _prompts[_prepared].promptTitle;
        LowerTitle& entry = _lowerTitles[_prepared];
        if (entry.from != title.constData() || entry.size != title.size())
            entry = {title.constData(), title.size(), title.toLower()};
    }
    return _prepared == _prompts.size();
}

void PromptMenuList::match(bool recheck) const {
    const bool sameList = _matched && _matchedData == _prompts.data() && _matchedSize == _prompts.size();
    if (sameList && !recheck && _matchedText == filterText) return;
    if (filterText.isEmpty()) {
        _matches.clear();
    } else {
        const bool changed = lowerTitles() || !sameList;
        const QString needle = filterText.toLower();
        // A text that holds the last one can only match among its matches.
        const bool narrow = !changed && !_matchedText.isEmpty() && needle.contains(_matchedText.toLower());
        std::vector<int> found;
        if (narrow) {
            for (int i : _matches)
                if (_lowerTitles[static_cast<std::size_t>(i)].lower.contains(needle)) found.push_back(i);
        } else {
            for (std::size_t i = 0; i < _lowerTitles.size(); ++i)
                if (_lowerTitles[i].lower.contains(needle)) found.push_back(static_cast<int>(i));
        }
        _matches = std::move(found);
    }
    _matchedText = filterText;
    _matchedData = _prompts.data();
    _matchedSize = _prompts.size();
    _matched = true;
}

int PromptMenuList::rowCount() const {
    match();
    if (filterText.isEmpty()) return static_cast<int>(_prompts.size());
    return 1 + static_cast<int>(_matches.size());
}

PromptMenuRow PromptMenuList::rowAt(int index) const {
    match();
    if (filterText.isEmpty()) return promptRow(_prompts[static_cast<std::size_t>(index)]);
    if (index == 0)
        return {filterText, QString(), QString::fromLatin1(kTypedTextRowIcon), filterText,
                QString::fromLatin1(kCustomPromptId)};
    return promptRow(_prompts[static_cast<std::size_t>(_matches[static_cast<std::size_t>(index - 1)])]);
}

std::vector<PromptMenuRow> PromptMenuList::displayedRows() const {
    std::vector<PromptMenuRow> rows;
    const int n = rowCount();
    rows.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) rows.push_back(rowAt(i));
    return rows;
}

void PromptMenuList::select(int index) {
    selectedIndex = index;
    selectedIndexForScroll = index;
    selectedPromptId = rowAt(index).promptId;
}

void PromptMenuList::moveHighlight(bool down) {
    const int n = rowCount();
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
    select(next);
}

void PromptMenuList::selectNextRow() { moveHighlight(true); }

void PromptMenuList::selectPreviousRow() { moveHighlight(false); }

void PromptMenuList::selectEdgeRow(bool last) {
    const int n = rowCount();
    if (n > 0) select(last ? n - 1 : 0);
}

void PromptMenuList::reset() {
    selectedIndex = selectedIndexForScroll = 0;
    // The text changed: a list received meanwhile is matched afresh.
    match(true);
    selectedPromptId = rowCount() == 0 ? QString() : rowAt(0).promptId;
}

void PromptMenuList::hover(int index, const QString& promptId) {
    selectedIndex = index;
    selectedPromptId = promptId;
}

}  // namespace orvina::host
