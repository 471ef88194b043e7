#include "src/screen/query/query_screens/settings/settings_common.h"

#include <QIcon>
#include <QScrollArea>
#include <QVBoxLayout>

#include "src/components/kit_icon.h"

#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/services/firebase_services/auth/settings_configuration_requests.h"

namespace orvina {

RebuildingView::RebuildingView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void RebuildingView::rebuild() {
    if (_content) {
        _content->hide();
        _content->deleteLater();
    }
    _content = new QWidget(this);
    auto* inner = new QVBoxLayout(_content);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    build(inner);
    layout()->addWidget(_content);
}

QPixmap assetPixmap(const QString& resourcePath, QSize size) {
    (void)kitIconPath(QString());  // makes sure the library's resources are registered
    return QIcon(resourcePath).pixmap(size);
}

QWidget* settingsScrollList(QWidget* body, int topSpace) {
    auto* scroll = new QScrollArea;
    // What it holds takes the focus, and the list scrolls to it.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setFixedHeight(416);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 2px 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 40); border-radius: 3px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    body->layout()->setContentsMargins(20, topSpace, 20, 20);
    scroll->setWidget(body);
    body->setAutoFillBackground(false);  // setWidget switches it on
    return scroll;
}

const UserSetting* findSetting(const OrviUserPtr& user, const QString& name) {
    if (!user) return nullptr;
    for (const auto& s : user->userSettings)
        if (s.settingName == name) return &s;
    return nullptr;
}

bool boolSetting(const OrviUserPtr& user, const QString& name, bool fallback) {
    const UserSetting* s = findSetting(user, name);
    if (!s) return fallback;
    return s->boolValue().value_or(fallback);
}

QCoro::Task<bool> syncSettings(platform::Clock& clock, IdTokenProvider& idTokens, OrviUserController& users) {
    const OrviUserPtr user = users.orviUser();
    if (!user) co_return false;
    co_return co_await SettingsConfigurationRequests::settingConfigurationRequest(clock, idTokens, user->userSettings,
                                                                                  user->userNo);
}

}  // namespace orvina
