#pragma once

#include <QWidget>

#include <memory>

namespace orvina {

struct QuickWindowParts;
class MacosTextField;
class QuickChatActions;
class QuickChatElementController;
class RecorderController;
class SingleIconButton;

// The short quick window (360 x 60): a one-line ask box with the quick
// input and the send arrow. Sets the result section back to 0 when made.
// While a recording is in the field (the recorder's record-area flag) the
// field is read-only and its placeholder says Escape discards it; the send
// arrow then sends the recording as a voice question.
class QuickShortScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kPlaceholder = "  Type, paste or speak";
    static constexpr const char* kRecordingPlaceholder = "  Esc to discard";

    explicit QuickShortScreen(const QuickWindowParts& parts, QWidget* parent = nullptr);
    ~QuickShortScreen() override;

    MacosTextField* field() const { return _field; }
    SingleIconButton* sendButton() const { return _send; }
    // What the send arrow and the window's Return key do.
    void send();

private:
    void followRecordArea();

    std::shared_ptr<QuickChatElementController> _quickChat;
    std::shared_ptr<RecorderController> _recorder;
    // Shared with the send in flight, which outlives the screen when the
    // window switches to the long type.
    std::shared_ptr<QuickChatActions> _actions;
    MacosTextField* _field = nullptr;
    SingleIconButton* _send = nullptr;
};

}  // namespace orvina
