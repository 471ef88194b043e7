#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "platform/window_manager/drag_gesture.h"
#include "src/model/thread/local_threads.h"
#include "src/screen/window_parts.h"

namespace orvina {

class ChatScreen;
class ChatSwipableGridViewController;
class CustomSidebar;
class OrviUserController;
class QueryChatElementController;
class QueryThreadsOperations;
class WindowFeaturesController;

// The drag strip along the top of the main window: dragging from a spot of
// the top 56 px that holds no control past the drag distance starts the
// window manager's drag-to-move (a tap there moves nothing); a double click
// there maximises or restores the window.
// It draws nothing (its title is always empty) and lets every event through
// to the controls under it.
class DraggableAppBar : public QWidget {
    Q_OBJECT
public:
    // frame: the view whose top strip drags the window; it owns this bar.
    // windowManager moves the window and outlives the bar.
    DraggableAppBar(platform::WindowManager& windowManager, QWidget* frame);
    ~DraggableAppBar() override;

    // Whether a press on view at that point (frame coordinates) is a drag.
    bool isDragPoint(QWidget* view, QPoint framePoint) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    platform::WindowManager& _windowManager;
    QWidget* _frame;
    platform::DragGesture _drag;
};

// The main window's frame: the side bar, the page stack (only the current
// page is built) and the drag strip. On every build it reads the stored
// threads again, computes the visible ones, follows the selected tab into
// the chat controller and updates the side bar and the current page.
// Retained: the side bar and the chat page are updated, not remade, while
// the page stays the same.
class QueryWindowBuilder : public QWidget {
    Q_OBJECT
public:
    // Keeps a copy of parts for the pages it makes later.
    explicit QueryWindowBuilder(const MainWindowParts& parts, QWidget* parent = nullptr);
    ~QueryWindowBuilder() override;

    // The threads shown as tabs: side-bar-visible ones, newest activity
    // first (ties keep their given order).
    static LocalThreads filterAndSortThreadsForChats(const QList<ThreadPtr>& threads);

    // Starts a build: reads the threads, then applies them. Builds that
    // overlap apply only the newest answer.
    void rebuild();
    // Applies a read of the stored threads (newest first).
    void apply(const LocalThreads& stored);

    CustomSidebar* sidebar() const { return _sidebar; }
    // The built page and its index.
    QWidget* currentPage() const { return _page; }
    int currentPageIndex() const { return _pageIndex; }
    ChatScreen* chatScreen() const;
    const LocalThreads& storedThreads() const { return _stored; }
    const LocalThreads& visibleThreads() const { return _visible; }
    // How many builds have been applied (for tests and benchmarks).
    int appliedBuilds() const { return _appliedBuilds; }

signals:
    // A build was applied.
    void built();

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void followSelectedTab();
    void showPage(int pageIndex);
    void layoutChildren();

    MainWindowParts _parts;
    QueryChatElementController& _chat;
    WindowFeaturesController& _windowFeatures;
    ChatSwipableGridViewController& _attachments;
    OrviUserController& _users;
    std::shared_ptr<QueryThreadsOperations> _threadsOperations;

    CustomSidebar* _sidebar = nullptr;
    QWidget* _pageArea = nullptr;
    QPointer<QWidget> _page;
    int _pageIndex = -1;
    DraggableAppBar* _dragBar = nullptr;
    LocalThreads _stored;
    LocalThreads _visible;
    quint64 _generation = 0;
    int _appliedBuilds = 0;
};

// The main window's screen: a frame that is built again on every
// announcement of the window controller (and, in the frame, of the user
// controller, which the store's thread changes announce through).
class QueryWindow : public QWidget {
    Q_OBJECT
public:
    // Its frame keeps a copy of parts.
    explicit QueryWindow(const MainWindowParts& parts, QWidget* parent = nullptr);
    ~QueryWindow() override;

    QueryWindowBuilder* builder() const { return _builder; }

private:
    WindowFeaturesController& _windowFeatures;
    QueryWindowBuilder* _builder;
};

}  // namespace orvina
