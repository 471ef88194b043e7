#include "src/components/kit_accessible.h"
#include "src/screen/query/query_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/window_manager/window_manager.h"
#include "src/components/kit_view.h"
#include "src/components/save_notice.h"
#include "src/model/chat/chat_swipable_grid_view_controller.h"
#include "src/model/chat/query_chat_element_controller.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/screen/query/query_colors.h"
#include "src/screen/query/query_screens/chat/chat_screen.h"
#include "src/screen/query/query_screens/prompt_settings/prompt_setting_screen.h"
#include "src/screen/query/query_screens/search/search_screen.h"
#include "src/screen/query/query_screens/settings/settings_screen.h"
#include "src/screen/query/side/custom_sidebar.h"
#include "src/services/query_threads_operations.h"
#include "src/base/error_guard.h"
#include "src/screen/window_parts.h"
#include "platform/hotkey_service/in_app_key_area.h"

namespace orvina {

namespace {

bool isControl(const QWidget* view) {
    return qobject_cast<const KitTappable*>(view) || qobject_cast<const QAbstractButton*>(view) ||
           qobject_cast<const QLineEdit*>(view) || qobject_cast<const QPlainTextEdit*>(view);
}

}  // namespace

DraggableAppBar::DraggableAppBar(platform::WindowManager& windowManager, QWidget* frame)
    : QWidget(frame), _windowManager(windowManager), _frame(frame) {
    setObjectName(QStringLiteral("DraggableAppBar"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    qApp->installEventFilter(this);
}

DraggableAppBar::~DraggableAppBar() { qApp->removeEventFilter(this); }

bool DraggableAppBar::isDragPoint(QWidget* view, QPoint framePoint) const {
    if (framePoint.y() < 0 || framePoint.y() >= kQueryDragStripHeight) return false;
    if (framePoint.x() < 0 || framePoint.x() >= _frame->width()) return false;
    for (QWidget* w = view; w; w = w->parentWidget()) {
        if (isControl(w)) return false;
        if (w == _frame) return true;
    }
    return false;
}

bool DraggableAppBar::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type == QEvent::MouseButtonRelease) {
        _drag.release();
        return false;
    }
    if (type == QEvent::MouseMove && _drag.armed()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!_drag.startsMove(mouse->globalPosition().toPoint(), mouse->buttons())) return false;
        try {
            _windowManager.startDragging();
        } catch (...) {
            logFailure(QStringLiteral("moving the window"), std::current_exception());
        }
        return true;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick) return false;
    auto* view = qobject_cast<QWidget*>(watched);
    if (!view) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const QPoint framePoint = _frame->mapFromGlobal(mouse->globalPosition().toPoint());
    // Only the innermost widget's event counts (Qt offers it to each parent).
    QWidget* target = _frame->childAt(framePoint);
    if (target != view && !(target == nullptr && view == _frame)) return false;
    if (!isDragPoint(view, framePoint)) return false;
    if (type == QEvent::MouseButtonPress) {
        // The move starts once the pointer is dragged: a tap moves nothing.
        _drag.press(mouse->globalPosition().toPoint());
        return true;
    }
    _drag.release();
    try {
        auto& wm = _windowManager;
        if (wm.isMaximized())
            wm.unmaximize();
        else
            wm.maximize();
    } catch (...) {
        logFailure(QStringLiteral("moving the window"), std::current_exception());
    }
    return true;
}

QueryWindowBuilder::QueryWindowBuilder(const MainWindowParts& parts, QWidget* parent)
    : QWidget(parent),
      _parts(parts),
      _chat(*parts.queryChat),
      _windowFeatures(*parts.windowFeatures),
      _attachments(*parts.swipable),
      _users(*parts.users),
      _threadsOperations(parts.queryThreads) {
    setObjectName(QStringLiteral("QueryWindowBuilder"));
    setAttribute(Qt::WA_TranslucentBackground);
    _sidebar = new CustomSidebar(*parts.windowFeatures, *parts.queryChat, *parts.users, parts.queryChatActions, this);
    _pageArea = new QWidget(this);
    _pageArea->setObjectName(QStringLiteral("QueryPageArea"));
    auto* pageLayout = new QVBoxLayout(_pageArea);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    _dragBar = new DraggableAppBar(parts.windowManager, this);
    _users.listen(this, [this] { rebuild(); });
    apply(LocalThreads{});
    rebuild();
}

QueryWindowBuilder::~QueryWindowBuilder() = default;

LocalThreads QueryWindowBuilder::filterAndSortThreadsForChats(const QList<ThreadPtr>& threads) {
    QList<ThreadPtr> visible;
    for (const ThreadPtr& thread : threads)
        if (thread && thread->threadSideVisibility) visible << thread;
    std::stable_sort(visible.begin(), visible.end(),
                     [](const ThreadPtr& a, const ThreadPtr& b) { return a->lastActivityTime > b->lastActivityTime; });
    LocalThreads out;
    for (const ThreadPtr& thread : visible) out.threads.set(thread->threadNo, thread);
    return out;
}

void QueryWindowBuilder::rebuild() {
    const quint64 generation = ++_generation;
    QPointer<QueryWindowBuilder> self(this);
    runDetached([](QPointer<QueryWindowBuilder> self, quint64 generation,
                   std::shared_ptr<QueryThreadsOperations> operations) -> QCoro::Task<> {
        LocalThreads stored = co_await operations->getThreadsFromQueryThreads();
        if (!self || self->_generation != generation) co_return;
        self->apply(stored);
    }(self, generation, _threadsOperations));
}

namespace {

// The window's name for the page it shows, as a screen reader announces it.
// The search page without its thread list shows the chat, and is named so.
QString windowName(const WindowIndexModel& model) {
    switch (model.pageIndex) {
    case 0: return model.isSearchBarVisible ? QStringLiteral("Search threads") : QStringLiteral("Orvina");
    case 1: return QStringLiteral("Orvina");
    case 2: return QStringLiteral("Prompt library");
    default: break;
    }
    static const char* const tabs[] = {"General", "Chat", "Account", "About"};
    const auto& settings = model.settingWindowModel;
    const QString tab = settings.isFeedbackScreen ? QStringLiteral("Feedback")
                        : settings.settingIndex >= 0 && settings.settingIndex < 4
                            ? QString::fromLatin1(tabs[settings.settingIndex])
                            : QString();
    return tab.isEmpty() ? QStringLiteral("Settings") : QStringLiteral("Settings \u2014 ") + tab;
}

}  // namespace

void QueryWindowBuilder::apply(const LocalThreads& stored) {
    _stored = stored;
    QList<ThreadPtr> all;
    for (const auto& entry : stored.threads) all << entry.second;
    _visible = filterAndSortThreadsForChats(all);
    followSelectedTab();
    const OrviUserPtr user = _users.orviUser();
    _sidebar->update(_visible, user);
    showPage(_windowFeatures.windowFeatures.indexModel->pageIndex);
    nameWindow(this, windowName(*_windowFeatures.windowFeatures.indexModel));
    if (auto* chat = chatScreen()) chat->setUser(user);
    if (auto* search = qobject_cast<SearchScreen*>(_page.data())) search->setThreads(_stored, user);
    if (auto* prompts = qobject_cast<PromptSettingScreen*>(_page.data())) prompts->setUser(user);
    ++_appliedBuilds;
    emit built();
}

void QueryWindowBuilder::followSelectedTab() {
    const auto& model = *_windowFeatures.windowFeatures.indexModel;
    if (model.pageIndex != 1 || _visible.threads.isEmpty() || model.activeSubIndex == 0) return;
    // Only a position within the visible list selects a thread.
    if (model.activeSubIndex > _visible.threads.size()) return;
    const ThreadPtr thread = _visible.threads.entries().at(model.activeSubIndex - 1).second;
    const auto element = _chat.queryChatElement();
    if (element && element->thread && element->thread->threadNo == thread->threadNo) return;
    _chat.changeQueryThreadElement(thread, {}, static_cast<int>(_visible.threads.size()));
    _attachments.updateTargetThreadNo(thread->threadNo);
}

ChatScreen* QueryWindowBuilder::chatScreen() const { return qobject_cast<ChatScreen*>(_page.data()); }

void QueryWindowBuilder::showPage(int pageIndex) {
    if (pageIndex < 0 || pageIndex > 3) return;
    if (pageIndex == _pageIndex && _page) return;
    // Leaving a page discards it and its state; only the current page exists.
    if (_page) delete _page.data();
    _pageIndex = pageIndex;
    switch (pageIndex) {
    case 0: _page = new SearchScreen(_parts, _stored, _users.orviUser()); break;
    case 1: _page = new ChatScreen(_parts, _users.orviUser()); break;
    case 2:
        _page = new PromptSettingScreen(_parts, _windowFeatures.windowFeatures.indexModel->settingWindowModel,
                                        _users.orviUser());
        break;
    default: _page = new SettingsScreen(_parts); break;
    }
    _pageArea->layout()->addWidget(_page);
    _page->show();
}

void QueryWindowBuilder::layoutChildren() {
    _sidebar->setGeometry(0, 0, CustomSidebar::kBarWidth, height());
    _pageArea->setGeometry(CustomSidebar::kBarWidth, kQueryPageInset,
                           qMax(0, width() - CustomSidebar::kBarWidth - kQueryPageInset),
                           qMax(0, height() - 2 * kQueryPageInset));
    _dragBar->setGeometry(0, 0, width(), kQueryDragStripHeight);
    _dragBar->raise();
}

void QueryWindowBuilder::resizeEvent(QResizeEvent*) { layoutChildren(); }

void QueryWindowBuilder::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(_pageArea->geometry(), QColor::fromRgba(kQueryBackdrop));
}

QueryWindow::QueryWindow(const MainWindowParts& parts, QWidget* parent)
    : QWidget(parent), _windowFeatures(*parts.windowFeatures) {
    setObjectName(QStringLiteral("QueryWindow"));
    platform::markInAppKeyArea(this, platform::InAppKeyArea::window);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // What is not being saved, above everything else, while it lasts.
    layout->addWidget(new SaveNotice(this));
    _builder = new QueryWindowBuilder(parts);
    layout->addWidget(_builder, 1);
    _windowFeatures.listen(this, [this] { _builder->rebuild(); });
}

QueryWindow::~QueryWindow() {
    // The frame goes first, while this view still stands: what its pages
    // close on the way out must not reach a frame half taken down.
    QObject::disconnect(&_windowFeatures, nullptr, this, nullptr);
    delete _builder;
}

}  // namespace orvina
