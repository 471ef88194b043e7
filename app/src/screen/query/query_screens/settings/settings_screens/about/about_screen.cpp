#include "src/screen/query/query_screens/settings/settings_screens/about/about_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include <chrono>

#include "platform/env/env_file.h"
#include "platform/updater/updater.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/buttons/icon_buttons.h"
#include "src/components/layout_pieces.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/screen/query/query_screens/settings/settings_common.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/base/error_guard.h"
#include "src/screen/window_parts.h"

namespace orvina {

namespace {

const QString kDefaultWebsite = QStringLiteral("https://orvina.app");

QWidget* logo() {
    auto* label = new QLabel;
    label->setFixedSize(96, 96);
    label->setPixmap(assetPixmap(QStringLiteral(":/svg/ov_logo.svg"), {96, 96}));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

AboutScreen::AboutScreen(const MainWindowParts& parts, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AboutScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 32, 20, 0);
    column->setSpacing(10);
    column->addWidget(logo(), 0, Qt::AlignHCenter);
    auto* name = makeKitLabel(QStringLiteral("Orvina"), kit::TextRole::brightBody);
    name->setFont(kit::font(kit::FontFace::sfpro600, 15));
    column->addWidget(name, 0, Qt::AlignHCenter);
    column->addWidget(makeKitLabel(QStringLiteral("Version ") + platform::programVersion(), kit::TextRole::dimBody), 0,
                      Qt::AlignHCenter);
    _check = new ButtonChip({.onTap = [users = parts.users] { runDetached(checkForUpdate(users)); },
                             .label = QStringLiteral("Check for update"),
                             .theme = ButtonChipTheme::ghost});
    column->addWidget(_check, 0, Qt::AlignHCenter);
    column->addWidget(new LineWidget(8));
    auto* row = new QWidget;
    row->setFixedHeight(28);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    _website = new ButtonChip({.onTap =
                                   [] { openAddress(QUrl(websiteAddress(), QUrl::StrictMode)); },
                               .label = QStringLiteral("Visit Website"),
                               .theme = ButtonChipTheme::ghost});
    _feedback = new ButtonChip({.onTap = [windows = parts.windowFeatures] { windows->goFeedbackScreen(); },
                                .label = QStringLiteral("Send Feedback"),
                                .highlight = true,
                                .theme = ButtonChipTheme::light});
    rowLayout->addWidget(_website);
    rowLayout->addStretch();
    rowLayout->addWidget(_feedback);
    column->addWidget(row);
    column->addStretch();
}

QString AboutScreen::websiteAddress() {
    if (platform::Env::isLoaded()) {
        const QString v = platform::Env::get(QStringLiteral("OV_WEBSITE_URL"));
        if (!v.isEmpty() && v != u"null") return v;
    }
    return kDefaultWebsite;
}

QCoro::Task<> AboutScreen::checkForUpdate(std::shared_ptr<OrviUserController> users) {
    try {
        if (!platform::Env::isLoaded()) co_return;
        const QString userNo = users->getOrviUserNo();
        auto& updater = platform::updater();
        updater.setFeedUrl(platform::Env::get(QStringLiteral("OV_SYSTEM_UPDATE_API_URL")) + QStringLiteral("?userNo=") +
                           QString::fromLatin1(QUrl::toPercentEncoding(userNo)));
        co_await updater.checkForUpdates(false);
        updater.setScheduledCheckInterval(std::chrono::seconds(3600));
    } catch (...) {
        // The updater has shown what went wrong; this tab shows nothing more.
        logFailure(QStringLiteral("The update check"), std::current_exception());
    }
}

}  // namespace orvina
