#pragma once

class QWidget;

namespace orvina::host {

// Regular: the main window shows in the taskbar. Accessory: it does not.
enum class ActivationPolicy { Regular, Accessory };

// How the program presents itself among the desktop's applications.
class Activation {
public:
    virtual ~Activation() = default;
    virtual void setActivationPolicy(ActivationPolicy policy) = 0;
    // Puts the window on the floating level and in front, even when another
    // application is active.
    virtual void bringToFront(QWidget* window) = 0;
    // Hides every window of the program.
    virtual void hideApplication() = 0;
};

}  // namespace orvina::host
