#pragma once

#include <QImage>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QLabel;

namespace orvina::platform {
class AuthService;
class HotKeyService;
}  // namespace orvina::platform

namespace orvina {

namespace platform {
class Clock;
}

struct MainWindowParts;
class ButtonChip;
class IsLoggedController;
class OrviUserController;
class WindowFeaturesController;

// The account picture: the signed-in user's photo in a circle 96 across, or
// the monogram while there is none (no user, no photo address, or a photo
// that could not be loaded).
class AccountPicture : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kMonogram = "OV";
    explicit AccountPicture(QWidget* parent = nullptr);
    void setPhoto(const QImage& image);
    bool showsPhoto() const { return !_photo.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage _photo;
};

// The Account tab: picture, e-mail address and "Log out".
class AccountScreen : public QWidget {
    Q_OBJECT
public:
    explicit AccountScreen(const MainWindowParts& parts, QWidget* parent = nullptr);

    AccountPicture* picture() const { return _picture; }
    QLabel* emailLabel() const { return _email; }
    ButtonChip* logOutChip() const { return _logOut; }

    // Releases every hotkey, signs out (the kept session on this computer is
    // forgotten whatever the service answers), then the signed-out state and
    // the sign-in window follow.
    QCoro::Task<> logOut();

private:
    void refresh();
    QCoro::Task<> loadPhoto(QString address);

    platform::HotKeyService& _hotKeys;
    platform::AuthService& _auth;
    std::shared_ptr<IsLoggedController> _isLogged;
    std::shared_ptr<WindowFeaturesController> _windowFeatures;
    platform::Clock& _clock;
    std::shared_ptr<OrviUserController> _users;
    AccountPicture* _picture;
    QLabel* _email;
    ButtonChip* _logOut;
    QString _photoAddress;
};

}  // namespace orvina
