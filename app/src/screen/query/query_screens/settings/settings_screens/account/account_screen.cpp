#include "src/screen/query/query_screens/settings/settings_screens/account/account_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "src/model/is_logged/is_logged_controller.h"
#include "platform/auth/auth_options.h"
#include "platform/auth/auth_service.h"
#include "platform/hotkey_service/hotkey_service.h"
#include "platform/http/http_client.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/layout_pieces.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/base/error_guard.h"
#include "src/screen/window_parts.h"

namespace orvina {

AccountPicture::AccountPicture(QWidget* parent) : QWidget(parent) {
    setFixedSize(96, 96);
    setAccessibleName(QStringLiteral("Account picture"));
}

void AccountPicture::setPhoto(const QImage& image) {
    _photo = image;
    update();
}

void AccountPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath clip;
    clip.addEllipse(circle);
    p.save();
    p.setClipPath(clip);
    if (!_photo.isNull()) {
        // Scaled to cover the circle.
        const QImage img = _photo.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        p.drawImage(QPointF((width() - img.width()) / 2.0, (height() - img.height()) / 2.0), img);
    } else {
        p.fillPath(clip, QColor::fromRgba(kit::kPictureFill));
        p.setPen(QColor::fromRgba(kit::kBright));
        p.setFont(kit::font(kit::FontFace::sfpro600, 26));
        p.drawText(rect(), Qt::AlignCenter, QString::fromLatin1(kMonogram));
    }
    p.fillPath(clip, QColor::fromRgba(kit::kFaint));
    p.restore();
    p.setPen(QPen(QColor::fromRgba(kit::kLight), 1));
    p.drawEllipse(circle);
}

AccountScreen::AccountScreen(const MainWindowParts& parts, QWidget* parent)
    : QWidget(parent),
      _hotKeys(parts.hotKeys),
      _auth(parts.auth),
      _isLogged(parts.isLogged),
      _windowFeatures(parts.windowFeatures),
      _clock(parts.clock), _users(parts.users) {
    setObjectName(QStringLiteral("AccountScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 32, 0, 0);
    column->setSpacing(12);
    _picture = new AccountPicture;
    column->addWidget(_picture, 0, Qt::AlignHCenter);
    _email = makeKitLabel({}, kit::TextRole::brightBody);
    _email->setAlignment(Qt::AlignCenter);
    column->addWidget(_email, 0, Qt::AlignHCenter);
    auto* line = new LineWidget(8);
    line->setFixedWidth(440);
    column->addWidget(line, 0, Qt::AlignHCenter);
    auto* row = new QWidget;
    row->setFixedHeight(52);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(20, 0, 20, 0);
    _logOut = new ButtonChip({.onTap = [this] { runDetached(logOut()); },
                              .label = QStringLiteral("Log out"),
                              .theme = ButtonChipTheme::ghost});
    _logOut->setAccessibleName(QStringLiteral("Log out"));
    rowLayout->addWidget(_logOut);
    rowLayout->addStretch();
    column->addWidget(row);
    column->addStretch();
    _users->listen(this, [this] { refresh(); });
    refresh();
}

void AccountScreen::refresh() {
    _email->setText(_users->orviUser() ? _users->getUserEmail() : QString());
    const auto user = _auth.currentUser();
    const QString address = user ? user->photoUrl : QString();
    if (address == _photoAddress) return;
    _photoAddress = address;
    _picture->setPhoto({});
    if (!address.isEmpty()) runDetached(loadPhoto(address));
}

QCoro::Task<> AccountScreen::loadPhoto(QString address) {
    QPointer<AccountPicture> picture = _picture;
    const QUrl url(address, QUrl::StrictMode);
    // Only web addresses are fetched; anything else keeps the monogram.
    if (!url.isValid() || (url.scheme() != u"https" && !platform::isSecureOrLoopbackUrl(url))) co_return;
    try {
        const auto response = co_await platform::http::get(_clock, url);
        QImage image;
        if (response.status == 200 && image.loadFromData(response.body) && picture) picture->setPhoto(image);
    } catch (...) {
        // No picture: the monogram stays.
        logFailure(QStringLiteral("Fetching the account picture"), std::current_exception());
    }
}

QCoro::Task<> AccountScreen::logOut() {
    // Held across the waits: the page may be gone by then.
    std::shared_ptr<IsLoggedController> isLogged = _isLogged;
    std::shared_ptr<WindowFeaturesController> windows = _windowFeatures;
    // The root's services: they outlive the page.
    platform::HotKeyService& hotKeys = _hotKeys;
    platform::AuthService& auth = _auth;
    std::exception_ptr error;
    try {
        co_await hotKeys.unregisterAll();
    } catch (...) {
        error = std::current_exception();
    }
    try {
        co_await auth.signOut();
    } catch (...) {
        if (!error) error = std::current_exception();
    }
    isLogged->updateIsLogged(false);
    windows->setLoginWindow();
    if (error) reportUnhandled(error);
}

}  // namespace orvina
