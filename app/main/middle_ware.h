#pragma once

#include <QWidget>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "main/main_area.h"

namespace vorn {
class VornImpl;
}

namespace orvina {

class ClipboardController;
class HostChannels;
class IsLoggedController;
class QueryChatElementController;
class VornHelper;
class WindowFeaturesController;
class WindowOperationChannelMethod;

// Sits between the root and MainArea: installs the receivers of the host's
// calls, keeps the saved window geometry in step with the window (the size
// only while the main window is up), notes what is copied while the main
// window is up, and hides the application when a dismissed quick window
// loses the focus.
class MiddleWare : public QWidget {
    Q_OBJECT
public:
    // storeEngine: the box engine the geometry is written to; the library's
    // own when null (it must outlive this view). What parts refer to must
    // outlive it too.
    MiddleWare(const MiddleWareParts& parts, MainArea::LoginCallBack loginCallBack,
               MainArea::ScreenFactory screens = {}, vorn::VornImpl* storeEngine = nullptr, QWidget* parent = nullptr);
    ~MiddleWare() override;

    QCoro::Task<> onWindowMoved();
    QCoro::Task<> onWindowResized();
    void onWindowBlur();
    void onWindowFocus();
    void onClipboardChanged();
    // The clipboard as plain text; empty when it holds no text.
    static std::optional<QString> getClipboardData();

    MainArea* mainArea() const { return _mainArea; }

private:
    QCoro::Task<> persistGeometry();

    std::unique_ptr<VornHelper> _vornHelper;
    platform::WindowManager& _windowManager;
    HostChannels& _host;
    IsLoggedController& _isLoggedController;
    ClipboardController& _clipboardController;
    WindowFeaturesController& _windowFeaturesController;
    QueryChatElementController& _queryChatElementController;
    std::unique_ptr<WindowOperationChannelMethod> _windowOperationChannelMethod;
    MainArea* _mainArea;
};

}  // namespace orvina
