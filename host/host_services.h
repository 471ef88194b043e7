#pragma once

#include <QObject>
#include <QWidget>

#include <memory>
#include <optional>

#include "channel_holders.h"
#include "host_platform.h"
#include "host_state.h"
#include "platform_list.h"
#include "prompt_model.h"

namespace orvina::host {

class MainHostWindow;
class StatusBarExtraController;

// What the channel handlers, the selection bar and the prompt menu use of
// the application delegate, which implements it; they include this, never
// the delegate's header. The holders, the state and the prompt list are the
// root's and outlive the delegate; those who keep a QPointer to this skip
// the steps that need the delegate once it is gone.
class HostServices : public QObject {
    Q_OBJECT
public:
    HostServices(HostChannels& channels, HostState& state, PromptListSingleton& prompts)
        : _channels(channels), _state(state), _prompts(prompts) {}

    HostChannels& channels() { return _channels; }
    HostState& state() { return _state; }
    PromptListSingleton& prompts() { return _prompts; }

    virtual HostPlatform& platform() = 0;
    virtual MainHostWindow& window() = 0;
    virtual Activation& activation() = 0;
    virtual StatusBarExtraController* statusBarExtra() const = 0;
    // The selection bar and the prompt menu; nothing where they cannot be made.
    virtual TextActionPanels* textActionPanels() = 0;
    // The platform list decoded at launch; nothing until then, or when the
    // fetch or the decoding failed.
    virtual const std::optional<PlatformList>& platformList() const = 0;

    // The selection bar's panel and the prompt menu's panel, each replaced
    // whole when it opens again.
    virtual QWidget* customPanel() const = 0;
    virtual void setCustomPanel(std::unique_ptr<QWidget> panel) = 0;
    virtual QWidget* textActionPromptPanel() const = 0;
    virtual void setTextActionPromptPanel(std::unique_ptr<QWidget> panel) = 0;

    // Hides the selection bar, then the prompt menu.
    virtual void closeSelectionPanels() = 0;
    // Opens the prompt menu panel near where the selection bar was last placed.
    virtual void openPromptMenu() = 0;
    virtual void restartApplication() = 0;

private:
    HostChannels& _channels;
    HostState& _state;
    PromptListSingleton& _prompts;
};

}  // namespace orvina::host
