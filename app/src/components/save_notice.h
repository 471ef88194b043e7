#pragma once

#include <QLabel>

#include <functional>

namespace orvina {

class SaveStatus;

// A bar that tells the user what is not being saved and why, shown while
// the save status holds a notice and hidden once everything saves again.
class SaveNotice : public QLabel {
    Q_OBJECT
public:
    explicit SaveNotice(QWidget* parent = nullptr);
    // status: the one to follow (the process's own when not given).
    explicit SaveNotice(SaveStatus& status, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    SaveStatus& _status;
};

// Asks over the application's window whether to quit though changes are
// not saved, quitting on "Confirm"; false when there is no window to ask in.
bool askToQuitUnsaved(std::function<void()> quit);

}  // namespace orvina
