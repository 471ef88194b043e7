#include "src/screen/query/query_screens/settings/settings_screen.h"

#include <QHBoxLayout>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "src/components/boxes/form_box.h"
#include "src/components/kit_icon.h"
#include "src/components/list/list_rows.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/screen/query/query_screens/settings/settings_screens/about/about_screen.h"
#include "src/screen/query/query_screens/settings/settings_screens/about/feedback_screen.h"
#include "src/screen/query/query_screens/settings/settings_screens/account/account_screen.h"
#include "src/screen/query/query_screens/settings/settings_screens/chat/settings_chat_screen.h"
#include "src/screen/query/query_screens/settings/settings_screens/general/general_screen.h"
#include "src/base/host_channels.h"
#include "src/screen/window_parts.h"

namespace orvina {

namespace {

const SettingWindowModel& currentModel(WindowFeaturesController& windows) {
    return windows.windowFeatures.indexModel->settingWindowModel;
}

}  // namespace

QList<ButtonFeatures> SettingsScreen::navigationButtons(WindowFeaturesController& windows) {
    auto go = [&windows](int index) { return [&windows, index] { windows.updateSettingIndex({index, false}); }; };
    return {{QStringLiteral("General"), QStringLiteral("gear"), go(0), 0},
            {QStringLiteral("Chat"), QStringLiteral("text_bubble"), go(1), 1},
            {QStringLiteral("Account"), QStringLiteral("person_circle"), go(2), 2},
            {QStringLiteral("About"), QStringLiteral("info"), go(3), 3}};
}

SettingsScreen::SettingsScreen(const MainWindowParts& parts, QWidget* parent)
    : QWidget(parent),
      _parts(parts),
      _windows(*parts.windowFeatures),
      _model(currentModel(_windows)) {
    setObjectName(QStringLiteral("SettingsScreen"));
    parts.host->hotkeyRegisterRefreshMacSide();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* navColumn = new QWidget;
    navColumn->setFixedWidth(219);
    auto* nav = new QVBoxLayout(navColumn);
    nav->setContentsMargins(0, 16, 0, 0);
    nav->setSpacing(0);
    auto* title = makeKitLabel(QStringLiteral("Settings"), kit::TextRole::panelTitleBright);
    title->setContentsMargins(16, 0, 0, 12);
    nav->addWidget(title);
    for (const auto& b : navigationButtons(_windows)) {
        auto* button =
            new ListNavButton(new KitIcon(b.icon, 16, kit::kDim), b.title, b.action, b.index == _model.settingIndex);
        button->setAccessibleName(b.title);
        _nav << button;
        nav->addWidget(button);
    }
    nav->addStretch();
    row->addWidget(navColumn);

    auto* panels = new QWidget;
    _stack = new QStackedLayout(panels);
    _contents = {new GeneralScreen(parts), new SettingsChatScreen(parts), new AccountScreen(parts),
                 nullptr};
    const QString titles[] = {QStringLiteral("General"), QStringLiteral("Chat"), QStringLiteral("Account")};
    for (int i = 0; i < 3; ++i) {
        _panels << new SettingScreenContainer(titles[i], _contents[i], {i, false}, &_windows);
        _stack->addWidget(_panels[i]);
    }
    _panels << nullptr;
    buildAboutPanel();
    _stack->setCurrentIndex(qBound(0, _model.settingIndex, 3));
    row->addWidget(panels, 1);

    _windows.listen(this, [this] { follow(); });
}

void SettingsScreen::buildAboutPanel() {
    // The About panel is made anew whenever it switches between About and
    // the feedback form: leaving the form discards what it held.
    QWidget* old = _panels[3];
    if (_model.isFeedbackScreen)
        _contents[3] = new FeedbackScreen(_parts);
    else
        _contents[3] = new AboutScreen(_parts);
    _panels[3] =
        new SettingScreenContainer(_model.isFeedbackScreen ? QStringLiteral("Feedback") : QStringLiteral("About"),
                                   _contents[3], {3, _model.isFeedbackScreen}, &_windows);
    _stack->insertWidget(3, _panels[3]);
    if (old) {
        _stack->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
}

void SettingsScreen::follow() {
    const SettingWindowModel next = currentModel(_windows);
    if (next == _model) return;
    const bool aboutChanged = next.isFeedbackScreen != _model.isFeedbackScreen;
    _model = next;
    for (int i = 0; i < _nav.size(); ++i) _nav[i]->setSelected(i == _model.settingIndex);
    if (aboutChanged) buildAboutPanel();
    _stack->setCurrentIndex(qBound(0, _model.settingIndex, 3));
}

QWidget* SettingsScreen::panel(int tab) const { return tab >= 0 && tab < _panels.size() ? _panels[tab] : nullptr; }
QWidget* SettingsScreen::tabContent(int tab) const {
    return tab >= 0 && tab < _contents.size() ? _contents[tab] : nullptr;
}

}  // namespace orvina
