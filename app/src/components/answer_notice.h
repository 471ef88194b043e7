#pragma once

#include <QString>
#include <QWidget>

namespace orvina {

// What a reader is told when an answer has come in whole. Qt's AT-SPI
// bridge forwards no announcement, but it tells a reader when a notification
// starts showing, which a screen reader speaks: the notice is a notification
// named kText over the whole of the view it is made on (so it is on screen
// where the answer is), shown once at the answer's end and hidden while the
// next one streams. It paints nothing and lets the pointer through.
class AnswerNotice : public QWidget {
    Q_OBJECT
public:
    static inline const QString kText = QStringLiteral("Answer complete");

    // Made hidden, covering over.
    explicit AnswerNotice(QWidget* over);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace orvina
