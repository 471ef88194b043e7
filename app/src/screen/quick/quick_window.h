#pragma once

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>

#include "src/model/enums/enums.h"
#include "src/screen/window_parts.h"

namespace orvina {

class OrviUserController;
class QuickChatActions;
class QuickChatElementController;
class WindowFeaturesController;

// The quick window: the short screen for quickWindowShort, the long screen
// for the long and the result types. Made by the root while a quick type is
// shown and gone when the window is hidden, so its keys live exactly while
// the window is shown: they are registered kKeySetDelay after it is made and
// removed when it goes.
//
// The keys (Escape; Return; Ctrl+C, Ctrl+V, Alt+R and the arrows on the
// result window) act while the quick window has the keyboard focus.
class QuickWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kKeySetDelay{200};

    // Keeps a copy of parts for the screens it makes later.
    QuickWindow(const QuickWindowParts& parts, WindowType windowType, QWidget* parent = nullptr);
    ~QuickWindow() override;

    QWidget* currentScreen() const { return _screen; }
    bool keySetRegistered() const { return _keysRegistered; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showScreenFor(WindowType type, bool force = false);
    void registerKeySet();
    void removeKeySet();
    // True when the key was one of the window's and was handled.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);
    void escape();

    QuickWindowParts _parts;
    std::shared_ptr<WindowFeaturesController> _windowFeatures;
    std::shared_ptr<QuickChatElementController> _quickChat;
    std::shared_ptr<OrviUserController> _users;
    std::shared_ptr<QuickChatActions> _actions;
    QPointer<QWidget> _screen;
    bool _showsShort = false;
    bool _keysRegistered = false;
};

}  // namespace orvina
