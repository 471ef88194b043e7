// Screenshots of the settings tabs, an open pop-up menu and the sign-in
// screen, each in the desktop's light and dark appearance. The screens draw
// their own dark look either way; the probes check that no light fill from
// the desktop's palette shows through.

#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <QTest>

#include "main/window_parts_made.h"
#include "../components/kit_gallery.h"
#include "settings_fixture.h"
#include "src/components/app_fonts.h"
#include "src/components/list/list_rows.h"
#include "src/screen/auth/login_screen.h"
#include "src/screen/query/query_screens/settings/settings_screen.h"
#include "src/screen/query/query_screens/settings/settings_screens/general/desktop_features_box.h"
#include "src/screen/query/query_screens/settings/settings_screens/general/general_screen.h"
#include "src/utils/hotkeys/hotkey_operations.h"

using namespace orvina;
using namespace orvina::test;

namespace {

QPalette lightPalette() {
    static QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    return fusion->standardPalette();
}

QPalette desktopPalette(bool dark) {
    QPalette pal = lightPalette();
    if (dark) {
        pal.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
        pal.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
        pal.setColor(QPalette::WindowText, Qt::white);
        pal.setColor(QPalette::Text, Qt::white);
        pal.setColor(QPalette::Button, QColor(0x40, 0x40, 0x40));
    }
    return pal;
}

// The main window's content area: the app's near-black base behind the page.
class Stage : public QWidget {
public:
    explicit Stage(QWidget* page, QSize size = {760, 520}) {
        registerAppFonts();
        setFixedSize(size);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor::fromRgba(kit::kWindowBase));
        setPalette(pal);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
    }
};

// The share of light pixels.
double lightShare(const QImage& img) {
    qint64 light = 0;
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2)
            if (qGray(img.pixel(x, y)) > 200) ++light;
    return double(light) / (double(img.width() / 2) * (img.height() / 2));
}

class SettingsScreenshots : public ScreensFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        QApplication::setPalette(desktopPalette(GetParam()));
        installUser();
        windows().setQueryWindow(3, true);
        drainEvents();
    }
    void TearDown() override { QApplication::setPalette(lightPalette()); }
    QString theme() const { return GetParam() ? QStringLiteral("dark") : QStringLiteral("light"); }
    QImage shoot(QWidget* stage, const QString& name) {
        stage->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(stage));
        drainEvents();
        const QImage img = saveScreenshot(stage, name + "-" + theme());
        // Text and icons light about 1 % of the pixels; a light fill far more.
        EXPECT_LT(lightShare(img), 0.015) << name.toStdString();
        // The corner stays the app's dark base.
        EXPECT_LT(qGray(img.pixel(img.width() - 4, img.height() - 4)), 40) << name.toStdString();
        return img;
    }
};

}  // namespace

TEST_P(SettingsScreenshots, EveryTab) {
    auto* page = new SettingsScreen(mainWindowParts(*app));
    Stage stage(page);
    const char* names[] = {"settings-general", "settings-chat", "settings-account", "settings-about"};
    for (int tab = 0; tab < 4; ++tab) {
        windows().updateSettingIndex({tab, false});
        drainEvents();
        const QImage img = shoot(&stage, names[tab]);
        // The selected navigation row is lit: brighter than the column around it.
        auto* nav = page->navButtons()[tab];
        const QPoint inside = nav->mapTo(&stage, QPoint(nav->width() - 20, nav->height() / 2));
        const QPoint below = nav->mapTo(&stage, QPoint(nav->width() - 20, nav->height() * 5));
        EXPECT_GT(qGray(img.pixel(inside)), qGray(img.pixel(below))) << tab;
    }
    windows().goFeedbackScreen();
    drainEvents();
    shoot(&stage, "settings-feedback");
}

TEST_P(SettingsScreenshots, OpenChatModelMenu) {
    auto* page = new SettingsScreen(mainWindowParts(*app));
    Stage stage(page);
    windows().updateSettingIndex({0, false});
    stage.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stage));
    auto* general = qobject_cast<GeneralScreen*>(page->tabContent(0));
    ASSERT_NE(general, nullptr);
    general->chatModelButton()->open();
    ASSERT_NE(general->chatModelButton()->openMenu(), nullptr);
    QTest::qWait(120);  // past the fade-in
    shoot(&stage, "settings-chat-model-menu");
}

// "This desktop" in the General tab: each feature's state in plain words,
// as on an X11 desktop, KDE Plasma and GNOME on Wayland.
TEST_P(SettingsScreenshots, DesktopFeatureStatesOnX11KdeAndGnome) {
    using platform::DesktopFacts;
    using platform::ScreenshotPermission;
    using platform::WaylandDesktop;
    struct Case {
        const char* name;
        DesktopFacts facts;
        QStringList lines;
    };
    const QString bar = "Selection bar: top of the screen; beside text in XWayland programs";
    const QString keysOff = "Keystroke copy: off";
    const Case cases[] = {
        {"x11",
         {},
         {"Screen capture: works on this X11 desktop", "Selection bar: shown beside the pointer",
          "Keystroke copy: used where a program does not share its selection"}},
        {"kde",
         {WaylandDesktop::kde, true, ScreenshotPermission::notAsked, true, true},
         {"Screen capture: will try the desktop's screenshot service",
          "Selection bar: beside the pointer, where KWin tells it",
          "Keystroke copy: on, through the desktop's remote control"}},
        {"kde-after-a-picture",
         {WaylandDesktop::kde, true, ScreenshotPermission::notAsked, true, true, true},
         {"Screen capture: through your desktop's screenshot service",
          "Selection bar: beside the pointer, where KWin tells it",
          "Keystroke copy: on, through the desktop's remote control"}},
        {"gnome",
         {WaylandDesktop::gnome, true, ScreenshotPermission::allowed, true},
         {"Screen capture: your desktop asked once and allowed it", bar, keysOff}},
        {"gnome-keys-on",
         {WaylandDesktop::gnome, true, ScreenshotPermission::notAsked, true, true},
         {"Screen capture: your desktop will ask once, at the first capture", bar,
          "Keystroke copy: on; your desktop asks once each session"}},
        {"sway-without-portal",
         {WaylandDesktop::other, false, ScreenshotPermission::notAsked, false, true},
         {"Screen capture: not available: no screenshot service (portal) here", bar,
          "Keystroke copy: on, but no remote control service (portal) here"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* box = new DesktopFeaturesBox;
        box->showFacts(c.facts);
        QStringList shown;
        for (auto* row : box->findChildren<ListRowContainer*>()) shown << row->accessibleName();
        EXPECT_EQ(shown, c.lines);
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        column->addWidget(box);
        column->addStretch();
        Stage stage(page, {488, 240});  // the width of a FormBox
        // Only Wayland desktops have the keystroke copy's toggle.
        EXPECT_EQ(box->keystrokeToggle() != nullptr, c.facts.desktop != WaylandDesktop::none);
        if (QString(c.name) != "sway-without-portal") shoot(&stage, QStringLiteral("settings-desktop-") + c.name);
    }
}

TEST_P(SettingsScreenshots, SignInScreen) {
    windows().setLoginWindow();
    auto* screen = new LoginScreen(
        signInWindowParts(*app), [](OrviUserPtr) {}, WindowType::loginWindow);
    Stage stage(screen, {400, 440});
    const QImage img = shoot(&stage, "sign-in");
    // The two buttons are drawn where the screen put them.
    const QPoint google = screen->googleButton()->mapTo(&stage, QPoint(6, 3));
    EXPECT_GT(qGray(img.pixel(google)), qGray(img.pixel(5, 5)));
}

INSTANTIATE_TEST_SUITE_P(Themes, SettingsScreenshots, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

// The Chat tab where the desktop refused the quick chat's key: the row says
// it is not set and why, within the row.
TEST_P(SettingsScreenshots, ChatTabWithAKeyTheDesktopRefused) {
    DesktopHoldingAKey keys{hotKeySlot};
    ASSERT_TRUE(keys.started);
    OrviUser user = settingsUser();
    user.userHotkeys = keys.hotkeys;
    installUser(user);
    windows().setQueryWindow(3, true);
    runTask(app->hotkeyOperations->registerInitialHotkeys(user.userHotkeys, {}));
    auto* page = new SettingsScreen(mainWindowParts(*app));
    Stage stage(page);
    windows().updateSettingIndex({1, false});
    drainEvents();
    shoot(&stage, "settings-chat-refused-key");
}
