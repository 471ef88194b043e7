#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

#include "src/model/window_features/window_index_model.h"
#include "src/screen/window_parts.h"

class QStackedLayout;

namespace orvina {

class ListNavButton;
class SettingScreenContainer;
class WindowFeaturesController;

// One row of the settings page's navigation column.
struct ButtonFeatures {
    QString title;
    QString icon;  // a kit icon name
    std::function<void()> action;
    int index = 0;
};

// Page 3 of the main window: the navigation column with the four tabs and
// the panels of the tabs, all kept built, the one of the current tab shown.
// The tab and whether the About tab shows its feedback form come from the
// window-features controller; the page follows its announcements. Opening
// the page asks the host to have the base hotkeys registered again.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    // Keeps a copy of parts for the tabs it makes later.
    explicit SettingsScreen(const MainWindowParts& parts, QWidget* parent = nullptr);

    static QList<ButtonFeatures> navigationButtons(WindowFeaturesController& windows);

    const QList<ListNavButton*>& navButtons() const { return _nav; }
    int currentTab() const { return _model.settingIndex; }
    bool isFeedbackShown() const { return _model.isFeedbackScreen; }
    // The panel of a tab (0 General ... 3 About or Feedback).
    QWidget* panel(int tab) const;
    // The tab's content (GeneralScreen, SettingsChatScreen, AccountScreen,
    // AboutScreen or FeedbackScreen).
    QWidget* tabContent(int tab) const;

private:
    void follow();
    void buildAboutPanel();

    MainWindowParts _parts;
    WindowFeaturesController& _windows;
    SettingWindowModel _model;
    QList<ListNavButton*> _nav;
    QStackedLayout* _stack;
    QList<QWidget*> _panels;
    QList<QWidget*> _contents;
};

}  // namespace orvina
