#pragma once

#include <QLabel>
#include <QWidget>

#include <functional>

#include "src/model/thread/thread_item.h"

namespace orvina {

class QueryChatElementController;

// A simple row of the message list: the shown message's text, user turns on
// the right, answers on the left, at most 0.6 of the list's width. The
// newest row (isLast) reads the newest turn of the current thread again on
// every "lastMessage" announcement of the chat controller; other rows are
// refreshed only when the page hands them a changed turn.
class PlainMessageRow : public QWidget {
    Q_OBJECT
public:
    PlainMessageRow(ThreadItemPtr item, bool isLast, std::function<void()> updateFocusToMessageEdit,
                    QWidget* parent = nullptr);

    const ThreadItemPtr& item() const { return _item; }
    bool isLast() const { return _isLast; }
    // How many times the row drew its content anew.
    int buildCount() const { return _buildCount; }
    QString shownText() const { return _text->text(); }

    // Hands the row its turn and whether it is the newest; redraws only when
    // the shown text or the owner changed.
    void setItem(ThreadItemPtr item, bool isLast);

    // The text a turn shows: the selected message's "messageContent".
    static QString textOf(const ThreadItemPtr& item);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void rebuild();
    void onLastMessage();

    ThreadItemPtr _item;
    bool _isLast;
    std::function<void()> _updateFocusToMessageEdit;
    QueryChatElementController& _chat;
    QLabel* _text;
    QString _drawnText;
    int _drawnOwner = -1;
    int _buildCount = 0;
};

}  // namespace orvina
