#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "src/components/kit_icon.h"
#include "src/model/chat/chat_swipable_grid_view_controller.h"

class QHBoxLayout;
class QScrollArea;

namespace orvina {

namespace platform {
class Clock;
}

class KitIcon;
class PopupRoute;
class ChatSwipableGridViewController;
class QueryChatElementController;

// One attachment chip, 195 x 32: the kind's icon (a document for a
// clipboard text, which moves the text back into the input when tapped;
// a photo for an image), the label "Clipboard Content" or "Vision
// Content", and the x that removes it. A tap elsewhere opens a preview
// above the chip; the chat page's focus rule pauses while it is open.
class AttachmentButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kChipWidth = 195;
    static constexpr int kChipHeight = 32;

    // clock (which times the preview) and chat must outlive the chip.
    AttachmentButton(platform::Clock& clock, QueryChatElementController& chat, ChatSwipableGridViewItem item,
                     std::function<void()> deleteAction, std::function<void()> updateFocusToMessageEdit,
                     QWidget* parent = nullptr);
    ~AttachmentButton() override;

    const ChatSwipableGridViewItem& item() const { return _item; }
    QString label() const;
    bool isPreviewOpen() const { return _preview != nullptr; }
    PopupRoute* preview() const { return _preview; }

    // The three taps: the left icon, the x, anywhere else.
    void tapLeftIcon();
    void tapClear();
    void openPreview();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void setHover(QPoint at);
    void refreshIcons();

    ChatSwipableGridViewItem _item;
    std::function<void()> _deleteAction;
    std::function<void()> _updateFocusToMessageEdit;
    platform::Clock& _clock;
    QueryChatElementController& _chat;
    KitIcon* _leftIcon;
    KitIcon* _clear;
    bool _isChipHovered = false;
    bool _isLeftIconHovered = false;
    bool _isClearHovered = false;
    QPointer<PopupRoute> _preview;
};

// The one-line strip of the current thread's attachments between the
// message list and the input; it takes no space without attachments.
// Chips are made anew on every update of the attachment controller.
class ChatSwipableGridView : public QWidget {
    Q_OBJECT
public:
    // clock, chat and attachments must outlive the strip.
    ChatSwipableGridView(platform::Clock& clock, QueryChatElementController& chat,
                         ChatSwipableGridViewController& attachments, std::function<void()> updateFocusToMessageEdit,
                         QWidget* parent = nullptr);

    void update();
    QList<AttachmentButton*> chips() const { return _chips; }

private:
    std::function<void()> _updateFocusToMessageEdit;
    platform::Clock& _clock;
    QueryChatElementController& _chat;
    ChatSwipableGridViewController& _controller;
    QScrollArea* _scroll;
    QHBoxLayout* _row;
    QList<AttachmentButton*> _chips;
    QList<ChatSwipableGridViewItem> _shown;
    bool _built = false;
};

}  // namespace orvina
