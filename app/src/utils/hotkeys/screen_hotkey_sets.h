#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

#include <qcoro/qcorotask.h>

namespace orvina {

namespace platform {
class Clock;
}
class HotkeyOperations;
class WindowFeaturesController;

// Registers the key sets of the quick and listening windows while those
// windows are up and removes them when they go, so their system-wide keys
// never hold a key of another program while they have nothing to do:
// 200 ms after the window comes up, the quick window's Escape (and, on the
// long and result screens, their Ctrl+V, Ctrl+C, Alt+R and arrow keys), or
// the listening window's Ctrl+Enter, Ctrl+C and Escape, through the app's
// hotkey operations. Watches the window-features controller, which must
// outlive it.
class ScreenHotkeySets : public QObject {
    Q_OBJECT
public:
    // clock times the wait before a set is registered; it must outlive the
    // registrations this object starts.
    ScreenHotkeySets(platform::Clock& clock, WindowFeaturesController& windowFeatures,
                     std::shared_ptr<HotkeyOperations> hotkeys, QObject* parent = nullptr);

    // The wait between a window coming up and its keys being registered.
    static constexpr int kRegisterDelayMs = 200;

private:
    enum class Set { quick, quickLong, listening };
    struct Held {
        bool wanted = false;
        int generation = 0;  // counts changes, so a late registration of an earlier opening is undone
        QStringList ids;
    };

    void update();
    bool wanted(Set set) const;
    void change(Set set, bool wanted);
    QCoro::Task<QStringList> registerSet(Set set);
    QCoro::Task<> registerLater(Set set, int generation);

    platform::Clock& _clock;
    WindowFeaturesController& _windowFeatures;
    std::shared_ptr<HotkeyOperations> _hotkeys;
    Held _held[3];
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

}  // namespace orvina
