#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

#include "src/components/markdown/markdown_view.h"

namespace orvina {

class ButtonChip;
class ClipboardController;
struct MessageRowContext;
class MessageActions;
class PopupRoute;
class QueryChatElementController;
class WindowFeaturesController;

struct UserBubbleArgs {
    QString text;
    std::optional<QString> clipboardContent{};
    std::optional<QString> promptContent{};
    std::optional<QString> promptTitle{};
    bool isVoiceGenerating = false;
    std::optional<QString> visionContent{};  // a JSON list of image paths
    std::function<void()> previewToggle{};
};

// The chip of the saved prompt that went with a message; it shows the
// prompt's text in a pop-up next to itself.
class PromptContentButton : public QWidget {
    Q_OBJECT
public:
    PromptContentButton(QString promptText, const QString& label, QWidget* parent = nullptr);
    ButtonChip* chip() const { return _chip; }
    PopupRoute* open();

private:
    QString _promptText;
    ButtonChip* _chip;
};

// The chip of the clipboard text attached to a message; its pop-up shows
// the text as Markdown, and the preview toggle runs when it opens and closes.
class ClipboardContentButton : public QWidget {
    Q_OBJECT
public:
    // The preview is timed on clock, which must outlive the chip.
    ClipboardContentButton(platform::Clock& clock, QString clipboardText, std::function<void()> previewToggle,
                           QWidget* parent = nullptr);
    ButtonChip* chip() const { return _chip; }
    PopupRoute* open();
    markdown::MarkdownView* previewView() const { return _preview; }

private:
    platform::Clock& _clock;
    QString _clipboardText;
    std::function<void()> _previewToggle;
    ButtonChip* _chip;
    QPointer<markdown::MarkdownView> _preview;
};

// The images that went with a message, one at a time (200 high), with a dot
// per image; dragging or a horizontal wheel turns to the next or previous
// one, without wrapping round. Each is read off the window's thread and
// shown from its decoded, scaled copy; a path that is no longer an image
// file shows the broken picture.
class VisionContentWidget : public QWidget {
    Q_OBJECT
public:
    // The files are read with limits on clock, which must outlive the reads.
    VisionContentWidget(platform::Clock& clock, QStringList paths, int maxWidth, QWidget* parent = nullptr);
    int count() const { return int(_images.size()); }
    int current() const { return _current; }
    void showImage(int index);
    const QStringList& paths() const { return _paths; }
    int maxWidth() const { return _maxWidth; }
    // How many images are still being read.
    int pendingLoads() const { return _pending; }
    // Whether image index was refused (shown as the broken picture).
    bool isBroken(int index) const { return _broken.value(index); }
    // The decoded copy shown for image index (null while read or when broken).
    QImage shownImage(int index) const { return _images.value(index); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;

private:
    QStringList _paths;
    int _maxWidth;
    QList<QImage> _images;
    QList<bool> _broken;
    int _pending = 0;
    int _current = 0;
    int _pressX = 0;
};

// "Thinking..." and a Stop chip while a dictated message is turned into text.
class VoiceGeneratingButton : public QWidget {
    Q_OBJECT
public:
    explicit VoiceGeneratingButton(std::function<void()> stop, QWidget* parent = nullptr);
    // The Stop chip ("Stop  " with the key cap "Esc ").
    static ButtonChip* escButton(std::function<void()> stop);
};

// One message the user sent: its Markdown, the images, the prompt and
// clipboard chips, or the dictation state.
class UserMessageBubble : public QWidget {
    Q_OBJECT
public:
    UserMessageBubble(const MessageRowContext& context, UserBubbleArgs args, QWidget* parent = nullptr);
    ~UserMessageBubble() override;
    void setArgs(UserBubbleArgs args);

    // Visible parts in order: "markdown", "gap", "voice", "vision",
    // "prompt", "clipboard".
    QStringList shownParts() const;
    markdown::MarkdownView* markdownView() const { return _markdown; }
    PromptContentButton* promptButton() const { return _prompt; }
    ClipboardContentButton* clipboardButton() const { return _clipboardChip; }

private:
    void rebuild();

    platform::Clock& _clock;
    UserBubbleArgs _args;
    bool _isTextMessageNotEmpty;
    WindowFeaturesController& _window;
    QueryChatElementController& _chat;
    ClipboardController& _clipboard;
    std::shared_ptr<MessageActions> _actions;
    QWidget* _frame;
    QVBoxLayout* _column;
    markdown::MarkdownView* _markdown = nullptr;
    PromptContentButton* _prompt = nullptr;
    ClipboardContentButton* _clipboardChip = nullptr;
    VisionContentWidget* _vision = nullptr;
    QString _clipboardSeen;
};

}  // namespace orvina
