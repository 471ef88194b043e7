#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "src/components/kit_view.h"
#include "src/model/orvi_user/orvi_user.h"
#include "src/model/thread/local_threads.h"

class QVBoxLayout;

namespace orvina {

class KitIcon;
class OrviUserController;
class QueryChatActions;
class QueryChatElementController;
class SingleIconButton;
class WindowFeaturesController;

// One button of the tab group: a 28 x 28 round box (radius 16) with 2 of
// space around it, showing "+" (the new-chat tab) or " " + an emoji (a
// thread tab). A selected thread tab has a light tint and the plain arrow;
// hovering any other tab gives a fainter tint. To assistive technology the
// tab is called name (what it opens) and described by its emoji.
class SideBarCenterButton : public KitTappable {
    Q_OBJECT
public:
    SideBarCenterButton(bool isThreadTab, bool selected, std::function<void()> onTap, QString emoji, QString name,
                        QWidget* parent = nullptr);

    bool isThreadTab() const { return _isThreadTab; }
    bool isSelected() const { return _selected; }
    const QString& emoji() const { return _emoji; }
    // The text drawn for a thread tab (" " + emoji), empty for "+".
    QString shownText() const;
    QRgb backgroundColor() const;
    // Updates the tab in place (its hover state survives).
    void update(bool isThreadTab, bool selected, std::function<void()> onTap, QString emoji, QString name);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void applyCursor();
    bool _isThreadTab;
    bool _selected;
    QString _emoji;
    KitIcon* _plus = nullptr;
};

// The 48-wide column at the left of the main window: the search button,
// the tab group (a "+" or a single "💬" tab and up to three thread tabs),
// the prompt library and settings buttons. Selection follows the window
// controller's page state; a tap only calls that controller or starts a new
// chat. Retained: update() reuses the buttons, the tabs by position.
class CustomSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarWidth = 48;
    static constexpr int kMaxThreadTabs = 3;

    // windowFeatures, chat and users must outlive the bar.
    CustomSidebar(WindowFeaturesController& windowFeatures, QueryChatElementController& chat, OrviUserController& users,
                  std::shared_ptr<QueryChatActions> actions, QWidget* parent = nullptr);
    ~CustomSidebar() override;

    // The visible threads, newest first, and the user record.
    void update(const LocalThreads& visibleThreads, OrviUserPtr user);

    // What the tab group shows, in order.
    QList<SideBarCenterButton*> tabs() const { return _tabs; }
    SingleIconButton* searchButton() const { return _search; }

    // The tap of a button with that page and sub index.
    void tapButton(int page, int subIndex);
    // Whether a button of (page, sub) is selected, in or out of the tab group.
    bool isSelected(int page, int subIndex, bool inTabGroup) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    struct TabEntry {
        bool isThreadTab;
        int subIndex;
        QString emoji;
        QString name;
    };
    SingleIconButton* makeIconButton(const QString& icon, int page);
    void refreshIconButtons();

    WindowFeaturesController& _windowFeatures;
    QueryChatElementController& _chat;
    OrviUserController& _users;
    std::shared_ptr<QueryChatActions> _actions;
    OrviUserPtr _user;

    SingleIconButton* _search = nullptr;
    SingleIconButton* _prompts = nullptr;
    SingleIconButton* _settings = nullptr;
    QWidget* _tabGroup = nullptr;
    QVBoxLayout* _tabLayout = nullptr;
    QList<SideBarCenterButton*> _tabs;
};

}  // namespace orvina
