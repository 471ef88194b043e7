#include "src/screen/query/side/custom_sidebar.h"

#include <QPainter>
#include <QVBoxLayout>

#include "src/components/buttons/icon_buttons.h"
#include "src/components/kit_icon.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/screen/query/new_chat_settings.h"
#include "src/screen/query/query_colors.h"
#include "src/utils/chat_actions/query_chat_actions.h"
#include "src/base/error_guard.h"

namespace orvina {

namespace {

constexpr QRgb kSelectedTabTint = kit::kLight;
constexpr QRgb kHoveredTabTint = kit::kFaint;
const QString kChatBubbleEmoji = QString::fromUtf8("💬");
// The name of the tab that starts a new chat ("+", or the lone "💬").
const QString kNewChatName = QStringLiteral("New chat");

// What a thread tab is called to assistive technology: its thread's title,
// or, while the thread has none yet (empty, or still the new chat's), the
// chat page's name for a thread without a title.
QString threadTabName(const Thread& thread) {
    const QString& title = thread.threadTitle;
    if (title.trimmed().isEmpty() || title == QLatin1String("New Chat")) return QStringLiteral("Unnamed Thread");
    return title;
}

// A short faint line, centred, with margin above and below.
QWidget* separator(int above, int below) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, above, 0, below);
    auto* line = new QWidget;
    line->setFixedSize(16, 1);
    line->setAutoFillBackground(true);
    QPalette pal;
    pal.setColor(QPalette::Window, QColor::fromRgba(kit::kFaint));
    line->setPalette(pal);
    layout->addWidget(line, 0, Qt::AlignHCenter);
    return box;
}

}  // namespace

SideBarCenterButton::SideBarCenterButton(bool isThreadTab, bool selected, std::function<void()> onTap, QString emoji,
                                         QString name, QWidget* parent)
    : KitTappable(std::move(onTap), true, parent),
      _isThreadTab(isThreadTab),
      _selected(selected),
      _emoji(std::move(emoji)) {
    setFixedSize(32, 32);  // 28 and 2 on each side
    _plus = new KitIcon(QStringLiteral("plus"), 15, kit::kDim, this);
    _plus->move(8, 8);  // 2 outside, 4 inside the box, then centred in 20
    update(isThreadTab, selected, _onTap, _emoji, std::move(name));
}

QString SideBarCenterButton::shownText() const { return _isThreadTab ? QStringLiteral(" ") + _emoji : QString(); }

QRgb SideBarCenterButton::backgroundColor() const {
    if (_isThreadTab && _selected) return kSelectedTabTint;
    if (isHovered()) return kHoveredTabTint;
    return kit::kClear;
}

void SideBarCenterButton::update(bool isThreadTab, bool selected, std::function<void()> onTap, QString emoji,
                                 QString name) {
    _isThreadTab = isThreadTab;
    _selected = selected;
    _onTap = std::move(onTap);
    _emoji = std::move(emoji);
    // The emoji alone tells a screen reader nothing: the name says what the
    // tab opens, the description keeps the emoji it shows. A thread's tab
    // shows its title as a tooltip, on one line (the new-chat tab none: Qt
    // would read a tooltip out as its description too).
    setToolTip(isThreadTab ? name.simplified() : QString());
    setAccessibleName(std::move(name));
    setAccessibleDescription(isThreadTab ? _emoji : QString());
    _plus->setVisible(!isThreadTab);
    _plus->setColor(selected ? kit::kBright : kit::kDim);
    applyCursor();
    QWidget::update();
}

void SideBarCenterButton::applyCursor() {
    setCursor(_isThreadTab && _selected ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void SideBarCenterButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintKitBox(p, QRectF(2, 2, 28, 28), backgroundColor(), kit::kClear, 16);
    if (!_isThreadTab) return;
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font = kit::font(kit::FontFace::sfpro400, 15);
    font.setPixelSize(qRound(15 * 0.85));
    p.setFont(font);
    p.setPen(QColor::fromRgba(kit::kBright));
    p.drawText(QRectF(2, 2, 28, 28), Qt::AlignCenter, shownText());
}

CustomSidebar::CustomSidebar(WindowFeaturesController& windowFeatures, QueryChatElementController& chat,
                             OrviUserController& users, std::shared_ptr<QueryChatActions> actions, QWidget* parent)
    : QWidget(parent),
      _windowFeatures(windowFeatures),
      _chat(chat),
      _users(users),
      _actions(std::move(actions)) {
    setObjectName(QStringLiteral("CustomSidebar"));
    setFixedWidth(kBarWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);

    _search = makeIconButton(QStringLiteral("magnifier"), 0);
    _search->setAccessibleName(QStringLiteral("Search"));
    column->addWidget(_search, 0, Qt::AlignHCenter);

    _tabGroup = new QWidget;
    _tabGroup->setObjectName(QStringLiteral("SideBarTabGroup"));
    _tabGroup->setFixedWidth(32);
    _tabLayout = new QVBoxLayout(_tabGroup);
    _tabLayout->setContentsMargins(0, 0, 0, 0);
    _tabLayout->setSpacing(0);
    auto* groupBox = new QWidget;
    auto* groupBoxLayout = new QVBoxLayout(groupBox);
    groupBoxLayout->setContentsMargins(0, 10, 0, 10);
    groupBoxLayout->addWidget(_tabGroup, 0, Qt::AlignHCenter);
    column->addWidget(groupBox, 0, Qt::AlignHCenter);

    column->addWidget(separator(12, 0), 0, Qt::AlignHCenter);
    _prompts = makeIconButton(QStringLiteral("sparkles"), 2);
    _prompts->setAccessibleName(QStringLiteral("Prompt library"));
    column->addWidget(_prompts, 0, Qt::AlignHCenter);
    column->addWidget(separator(12, 12), 0, Qt::AlignHCenter);
    _settings = makeIconButton(QStringLiteral("gear"), 3);
    _settings->setAccessibleName(QStringLiteral("Settings"));
    column->addWidget(_settings, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // The frame border around the tab group is painted by the sidebar.
    update(LocalThreads{}, nullptr);
}

CustomSidebar::~CustomSidebar() = default;

SingleIconButton* CustomSidebar::makeIconButton(const QString& icon, int page) {
    auto* button = new SingleIconButton([this, page] { tapButton(page, 0); }, new KitIcon(icon, 16, kit::kDim));
    button->setProperty("page", page);
    return button;
}

bool CustomSidebar::isSelected(int page, int subIndex, bool inTabGroup) const {
    const auto& model = *_windowFeatures.windowFeatures.indexModel;
    if (inTabGroup) return subIndex == model.activeSubIndex && model.isChatPageSelected;
    return page == model.pageIndex;
}

void CustomSidebar::tapButton(int page, int subIndex) {
    if (subIndex != 0 || page != 1) {
        _windowFeatures.changePageIndex(page, subIndex);
        return;
    }
    const NewChatSettings settings = NewChatSettings::of(_user ? _user : _users.orviUser());
    runGuarded([&] { _actions->addNewChat(settings.creativity, settings.model); });
}

void CustomSidebar::refreshIconButtons() {
    for (SingleIconButton* button : {_search, _prompts, _settings}) {
        const bool selected = isSelected(button->property("page").toInt(), 0, false);
        button->setActive(selected);
        if (auto* icon = button->findChild<KitIcon*>()) icon->setColor(selected ? kit::kBright : kit::kDim);
    }
}

void CustomSidebar::update(const LocalThreads& visibleThreads, OrviUserPtr user) {
    _user = std::move(user);
    QList<TabEntry> tabEntries;
    const auto& threads = visibleThreads.threads;
    if (threads.isEmpty() || (threads.size() == 1 && threads.entries().first().second->threadItems.isEmpty())) {
        tabEntries << TabEntry{true, 0, kChatBubbleEmoji, kNewChatName};
    } else {
        tabEntries << TabEntry{false, 0, {}, kNewChatName};
        const auto& entries = threads.entries();
        for (int i = 0; i < qMin<int>(kMaxThreadTabs, entries.size()); ++i) {
            const Thread& thread = *entries[i].second;
            tabEntries << TabEntry{true, i + 1, thread.threadEmoji, threadTabName(thread)};
        }
    }

    // Reuse the tabs by position; a tab whose position is new starts unhovered.
    while (_tabs.size() > tabEntries.size()) delete _tabs.takeLast();
    for (int i = 0; i < tabEntries.size(); ++i) {
        const TabEntry& tabEntry = tabEntries[i];
        const bool selected = isSelected(1, tabEntry.subIndex, true);
        auto tap = [this, sub = tabEntry.subIndex] { tapButton(1, sub); };
        if (i < _tabs.size()) {
            _tabs[i]->update(tabEntry.isThreadTab, selected, tap, tabEntry.emoji, tabEntry.name);
        } else {
            auto* tab = new SideBarCenterButton(tabEntry.isThreadTab, selected, tap, tabEntry.emoji, tabEntry.name);
            _tabLayout->addWidget(tab);
            _tabs << tab;
        }
    }
    refreshIconButtons();
    QWidget::update();
}

void CustomSidebar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(kQueryBackdrop));
    p.fillRect(rect(), QColor::fromRgba(_users.themeColor()));
    // The tab group's faint frame.
    const QRect group(_tabGroup->mapTo(this, QPoint(0, 0)), _tabGroup->size());
    paintKitBox(p, QRectF(group), kit::kClear, kit::kFaint, 16);
}

}  // namespace orvina
