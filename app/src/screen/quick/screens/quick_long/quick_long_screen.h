#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

#include "src/model/enums/enums.h"
#include "src/model/orvi_user/orvi_user.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace orvina {

class AccessesController;
class AnswerNotice;
struct QuickWindowParts;
class ButtonChip;
class HostChannels;
class InlineWriterController;
class ListMenuButton;
class ChatState;
class QuickChatActions;
class QuickChatElementController;
class RecorderController;
class WrappingText;
class WindowFeaturesController;

// What the answer box shows for a state of the quick chat.
struct QuickAnswerView {
    bool showsText = false;    // the answer has a non-blank character (else the typing cursor)
    bool keepsEnd = false;     // 140 or more characters: the latest text stays in view
    bool stopChip = false;     // streaming with some answer
    bool rewriteRow = false;   // the answer is an error message
    bool actionChips = false;  // Copy / Retry / Paste
    bool resultRows = false;   // Continue in Chat / Ask new question / New voice chat

    bool operator==(const QuickAnswerView&) const = default;
};
QuickAnswerView quickAnswerView(const QString& answer, bool streaming, bool isVoice, MessageType answerType,
                                WindowType windowType);

// The key caps of the user's hotkey of that type: one per modifier, then one
// for the key, with their Linux names; none without a hotkey.
QStringList quickKeyCapTexts(HotkeyType type, const QList<UserHotkey>& hotkeys);

// The long and the result quick windows (360 x 192 and 360 x 314): the
// question bar, the answer box with its chips and, for the result type, the
// three follow-up rows. Follows every change of the quick chat and the
// window type; made anew when the user record changes.
class QuickLongScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kKeepEndLength = 140;

    QuickLongScreen(const QuickWindowParts& parts, OrviUserPtr user, QWidget* parent = nullptr);
    ~QuickLongScreen() override;

    QuickAnswerView view() const { return _view; }
    WrappingText* questionLabel() const { return _question; }
    WrappingText* answerLabel() const { return _answer; }
    QList<ListMenuButton*> resultRows() const { return _rows; }
    // Over the answer box; shown once when the answer has come in whole.
    QWidget* answerNotice() const;

    // The controls' and the window keys' actions.
    void copyAnswer();
    void retry();
    void paste();
    void rewrite();
    void stop();
    void continueInChat();
    void askNewQuestion();
    void newVoiceChat();
    // Return in the result window: the selected row's action.
    void runSelectedRow();

private:
    void rebuild();
    QWidget* makeChipRow();
    QWidget* makeResultRows();

    OrviUserPtr _user;
    std::shared_ptr<HostChannels> _host;
    std::shared_ptr<AccessesController> _accesses;
    std::shared_ptr<RecorderController> _recorder;
    std::shared_ptr<QuickChatElementController> _quickChat;
    std::shared_ptr<const ChatState> _chatState;
    std::shared_ptr<WindowFeaturesController> _windowFeatures;
    std::shared_ptr<InlineWriterController> _inlineWriter;
    std::shared_ptr<QuickChatActions> _actions;
    QuickAnswerView _view;

    WrappingText* _question = nullptr;
    QScrollArea* _answerArea = nullptr;
    WrappingText* _answer = nullptr;
    QWidget* _cursor = nullptr;
    QWidget* _answerGap = nullptr;
    QWidget* _stopRow = nullptr;
    QWidget* _rewriteRow = nullptr;
    QWidget* _chipRow = nullptr;
    QWidget* _resultBox = nullptr;
    QList<ListMenuButton*> _rows;
    AnswerNotice* _notice = nullptr;
    // Whether the answer shown had come in whole at the last rebuild.
    bool _answerWhole = false;
};

}  // namespace orvina
