#include "src/components/answer_notice.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>

namespace orvina {

namespace {

class AnswerNoticeAccessible : public QAccessibleWidget {
public:
    explicit AnswerNoticeAccessible(AnswerNotice* notice) : QAccessibleWidget(notice, QAccessible::Notification) {}
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? AnswerNotice::kText : QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* answerNoticeFactory(const QString&, QObject* object) {
    if (auto* notice = qobject_cast<AnswerNotice*>(object)) return new AnswerNoticeAccessible(notice);
    return nullptr;
}

}  // namespace

AnswerNotice::AnswerNotice(QWidget* over) : QWidget(over) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(answerNoticeFactory);
        return true;
    }();
    (void)factoryInstalled;
    setObjectName(QStringLiteral("AnswerNotice"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    setGeometry(over->rect());
    lower();
    over->installEventFilter(this);
}

bool AnswerNotice::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return false;
}

}  // namespace orvina
