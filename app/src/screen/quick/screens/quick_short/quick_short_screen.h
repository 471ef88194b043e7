#pragma once

#include <QWidget>

#include <memory>

namespace orvina {

class MacosTextField;
class QuickChatActions;
class QuickChatElementController;
class SingleIconButton;

// The short quick window (360 x 60): a one-line ask box with the quick
// input and the send arrow. Sets the result section back to 0 when made.
class QuickShortScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kPlaceholder = "  Type, paste or speak";
    static constexpr const char* kRecordingPlaceholder = "  esc to discard";

    explicit QuickShortScreen(QWidget* parent = nullptr);
    ~QuickShortScreen() override;

    MacosTextField* field() const { return _field; }
    SingleIconButton* sendButton() const { return _send; }
    // What the send arrow and the window's Return key do.
    void send();

private:
    std::shared_ptr<QuickChatElementController> _quickChat;
    // Shared with the send in flight, which outlives the screen when the
    // window switches to the long type.
    std::shared_ptr<QuickChatActions> _actions;
    MacosTextField* _field = nullptr;
    SingleIconButton* _send = nullptr;
};

}  // namespace orvina
