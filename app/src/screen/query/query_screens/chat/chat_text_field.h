#pragma once

#include <QWidget>

#include <memory>

#include "src/model/text_editing_controller.h"

namespace orvina {

struct MainWindowParts;
class ChatSwipableGridViewController;
class MacosTextField;
class MessageMenuActions;
class QueryChatActions;
class QueryChatElementController;
class RecorderController;
class SingleIconButton;
class WindowFeaturesController;

// What the paste rule makes of one user edit of the chat input.
struct PasteDecision {
    enum class Kind {
        accept,      // the text stays; lastChatText becomes it
        reassign,    // a large insertion: the text is set again as a whole
        attachment,  // a very large insertion: it becomes a clipboard attachment
    };
    Kind kind;
    // The inserted part (for an attachment), and where it was inserted.
    QString pasted;
    qsizetype position = 0;
};

// The paste rule, given the text last accepted, the new text and the edit the
// editor reported: more than 10 UTF-16 units added at once is assigned again;
// more than 500 becomes an attachment, cut out where the editor inserted it.
PasteDecision pasteRule(const QString& lastChatText, const QString& text, const TextChange& change);

// The chat page's input row: a rounded box holding the multi-line field
// (bound to the chat controller's text) and the sparkles button. While a
// recording stands in the field it is read-only and says "Esc to discard". Return
// sends, Shift+Return breaks the line. The field's height is limited to 240
// on a stored thread's tab, else 188, or 130 with attachments.
class ChatTextField : public QWidget {
    Q_OBJECT
public:
    static constexpr int kReassignThreshold = 10;
    static constexpr int kAttachmentThreshold = 500;

    explicit ChatTextField(const MainWindowParts& parts, QWidget* parent = nullptr);
    ~ChatTextField() override;

    int chatTextFieldHeightReturn() const;
    // Recomputes the height limit, placeholder and pointer from the state.
    void update();

    MacosTextField* field() const { return _field; }
    SingleIconButton* sparklesButton() const { return _sparkles; }
    // Whether a recording stands in the field (the recorder's record area).
    bool isRecordAreaActive() const;
    bool hasInputFocus() const;
    void requestInputFocus();
    void dropInputFocus();

    // The paste rule run on a user edit that produced text.
    void onUserEdit(const QString& text);
    // Return in the field: the chat actions send (sendFromChatField), as for
    // the in-app Return key, which takes the press first when installed.
    void send();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QueryChatElementController& _chat;
    WindowFeaturesController& _windowFeatures;
    ChatSwipableGridViewController& _attachments;
    std::shared_ptr<RecorderController> _recorder;
    std::shared_ptr<QueryChatActions> _actions;
    std::shared_ptr<MessageMenuActions> _menuActions;
    MacosTextField* _field = nullptr;
    SingleIconButton* _sparkles = nullptr;
    int _heightLimit = 188;
};

}  // namespace orvina
