#include "src/screen/query/query_screens/settings/settings_screens/about/feedback_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedLayout>
#include <QSysInfo>
#include <QVBoxLayout>

#include "platform/updater/updater.h"
#include "src/components/boxes/type_box.h"
#include "src/components/buttons/button_chip.h"
#include "src/components/kit_icon.h"
#include "src/components/layout_pieces.h"
#include "src/model/orvi_user/orvi_user_controller.h"
#include "src/model/window_features/window_features_controller.h"
#include "src/services/firebase_services/auth/settings_configuration_requests.h"
#include "src/base/error_guard.h"
#include "src/screen/window_parts.h"

namespace orvina {

namespace {

const QString kFailureLine = QStringLiteral("Your feedback could not be sent. Please try again.");

QLabel* textLabel(const QString& text, int size) {
    auto* label = makeKitLabel(text, kit::TextRole::brightBody);
    label->setFont(kit::font(kit::FontFace::sfpro400, size));
    return label;
}

// Draws a FormBox-like frame around the message field.
// The whole box is the field: a click anywhere in it puts the caret at the
// end of the text (the one-line field itself covers only the top line).
class FieldFrame : public QWidget {
public:
    using QWidget::QWidget;
    void setField(MacosTextField* field) {
        _field = field;
        setCursor(Qt::IBeamCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintKitBox(p, rect(), kit::kClear, kit::kLight, kit::kRowRadius);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (!_field || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
        QTextCursor end = _field->editor()->textCursor();
        end.movePosition(QTextCursor::End);
        _field->editor()->setTextCursor(end);
        _field->requestFocus();
        event->accept();
    }

private:
    MacosTextField* _field = nullptr;
};

}  // namespace

FeedbackScreen::FeedbackScreen(const MainWindowParts& parts, QWidget* parent)
    : QWidget(parent), _clock(parts.clock), _idTokens(parts.idTokens), _users(parts.users) {
    setObjectName(QStringLiteral("FeedbackScreen"));
    _pages = new QStackedLayout(this);

    // The form.
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(20, 20, 20, 12);
    column->setSpacing(8);
    column->addWidget(textLabel(QStringLiteral("Your Feedback Matters: Help Us Improve and Make a\nDifference!"), 15));
    column->addSpacing(8);
    column->addWidget(makeKitLabel(QStringLiteral("Message"), kit::TextRole::dimBody));
    auto* frame = new FieldFrame;
    frame->setFixedSize(444, 112);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    _field = new MacosTextField(
        parts.clock, {.padding = QMargins(8, 8, 8, 8),
                      .placeholder = QStringLiteral("Found a bug or missing a feature you really want to see?"),
                      .verticalAlignment = Qt::AlignTop,
                      .maxLines = 1,
                      .inputFormatters = {formatters::denyDoubleBlank()}});
    _field->setAccessibleName(QStringLiteral("Message"));
    _field->setFieldName(QStringLiteral("Feedback"));
    frameLayout->addWidget(_field, 0, Qt::AlignTop);
    frame->setField(_field);
    column->addWidget(frame);
    column->addWidget(
        textLabel(QStringLiteral("Orvina and Linux versions are automatically submitted with your\nfeedback."), 13));
    _failure = makeKitLabel({}, kit::TextRole::brightBody);
    QPalette pal = _failure->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(0xFFFF6961));
    _failure->setPalette(pal);
    _failure->hide();
    column->addWidget(_failure);
    column->addStretch();
    column->addWidget(new LineWidget(4));
    auto* sendRow = new QHBoxLayout;
    sendRow->addStretch();
    _send = new ButtonChip({.onTap = [this] { runDetached(send()); },
                            .label = QStringLiteral("Send"),
                            .highlight = true,
                            .theme = ButtonChipTheme::light});
    sendRow->addWidget(_send);
    column->addLayout(sendRow);
    _pages->addWidget(form);

    // The thanks.
    auto* sent = new QWidget;
    auto* sentColumn = new QVBoxLayout(sent);
    sentColumn->setContentsMargins(20, 40, 20, 12);
    sentColumn->setSpacing(12);
    sentColumn->addWidget(new KitIcon(QStringLiteral("check_circle"), 100, kit::kBright), 0, Qt::AlignHCenter);
    sentColumn->addWidget(textLabel(QStringLiteral("Thanks for your feedback"), 15), 0, Qt::AlignHCenter);
    sentColumn->addStretch();
    sentColumn->addWidget(new LineWidget(4));
    auto* backRow = new QHBoxLayout;
    backRow->addStretch();
    _goBack = new ButtonChip({.onTap =
                                  [windows = parts.windowFeatures] {
                                      windows->updateSettingIndex({3, false});
                                  },
                              .label = QStringLiteral("Go back"),
                              .highlight = true,
                              .theme = ButtonChipTheme::light});
    backRow->addWidget(_goBack);
    sentColumn->addLayout(backRow);
    _pages->addWidget(sent);
}

QString FeedbackScreen::failureText() const { return _failure->isHidden() ? QString() : _failure->text(); }

QString FeedbackScreen::feedbackText(const QString& message) {
    return message + QStringLiteral("\n\nOrvina ") + platform::programVersion() + QStringLiteral(", ") +
           QSysInfo::prettyProductName();
}

QCoro::Task<> FeedbackScreen::send() {
    if (_sending) co_return;
    _sending = true;
    QPointer<FeedbackScreen> self(this);
    const QString message = _field->text();
    _failure->hide();
    bool ok = false;
    std::exception_ptr error;
    try {
        const QString userNo = _users->getOrviUserNo();
        ok = co_await SettingsConfigurationRequests::sendFeedbackRequest(_clock, _idTokens, feedbackText(message),
                                                                         userNo);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) reportUnhandled(error);
    if (!self) co_return;
    _sending = false;
    if (ok) {
        _field->controller().clear();
        _sent = true;
        _pages->setCurrentIndex(1);
    } else {
        // The message stays for another try.
        _failure->setText(kFailureLine);
        _failure->show();
    }
}

}  // namespace orvina
