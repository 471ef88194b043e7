// A second program for the accessibility tests: one focused text field.
// Prints "ready" once shown, "key" for every key press it receives and, in
// a password field, "password changed" at each change of its text.
// A line "blink" on its input takes the focus from the field for 60 ms, as a
// hotkey's key grab does; "blinked" says the focus is gone. (A line field
// drops its selection with the focus; a "lines" field keeps it.) A line
// "stall MS" makes the program slow from then on: its window thread sleeps
// MS at a time and answers anything (accessibility calls included) only in
// between; "stalling" says it has begun.
// Usage: text_field_peer line|lines|password|readonly|upper|upper-on-removal|huge|tree TEXT
//   upper: a line field that stores what it is given in capitals;
//   upper-on-removal: one that turns its text to capitals when text is removed
//   huge: a 50 MB plain-text field, five characters selected in its middle
//         (TEXT is ignored): "02500" of line 250000, at 25,000,005.
//   tree: TEXT in a line field placed after 5,000 other widgets, all shown.
//   crowd TEXT N: TEXT in a line field after N labels (at least 100), the
//         labels in groups of 100 (the last group takes the rest and then
//         the field): the field is accessible 1 + N / 100 + N + 1 of the
//         window's tree, counting the window.
#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>

namespace {

// Tells the test of every key that reaches the program.
struct KeyReporter : QObject {
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && target->isWidgetType()) {
            std::puts("key");
            std::fflush(stdout);
        }
        return false;
    }
};

// 50 MB of numbered 100-character lines.
QString hugeText() {
    constexpr int kLines = 500000;
    QString out;
    out.reserve(kLines * 100);
    for (int i = 0; i < kLines; ++i) {
        QString line = QStringLiteral("line %1 ").arg(i, 7, 10, QLatin1Char('0'));
        line += QString(99 - line.size(), QLatin1Char('.'));
        out += line;
        out += QLatin1Char('\n');
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    KeyReporter keys;
    app.installEventFilter(&keys);
    const QStringList args = app.arguments();
    const QString kind = args.value(1, QStringLiteral("line"));
    const QString text = args.value(2);
    QWidget window;
    window.setWindowTitle(QStringLiteral("peer"));
    auto* layout = new QVBoxLayout(&window);
    QWidget* field = nullptr;
    QRect geometry(100, 100, 500, 120);
    if (kind == QLatin1String("lines") || kind == QLatin1String("huge")) {
        auto* edit = new QPlainTextEdit(kind == QLatin1String("huge") ? hugeText() : text);
        if (kind == QLatin1String("huge")) {
            // "line 0250000 ....": the first five digits of its number.
            const int start = 250000 * 100 + 5;
            QTextCursor cursor(edit->document());
            cursor.setPosition(start);
            cursor.setPosition(start + 5, QTextCursor::KeepAnchor);
            edit->setTextCursor(cursor);
        }
        field = edit;
    } else {
        auto* edit = new QLineEdit(text);
        if (kind == QLatin1String("password")) {
            edit->setEchoMode(QLineEdit::Password);
            // Its text is not read over the bus: the program tells of any change.
            QObject::connect(edit, &QLineEdit::textChanged, [] {
                std::puts("password changed");
                std::fflush(stdout);
            });
        }
        if (kind == QLatin1String("readonly")) edit->setReadOnly(true);
        // Capitals at once, or only once text is removed (so an insertion
        // reads back as given and the field changes afterwards).
        if (kind == QLatin1String("upper") || kind == QLatin1String("upper-on-removal"))
            QObject::connect(edit, &QLineEdit::textChanged, edit,
                             [edit, atOnce = kind == QLatin1String("upper"), length = text.size()](
                                 const QString& now) mutable {
                                 const bool removed = now.size() < length;
                                 length = now.size();
                                 if ((atOnce || removed) && now != now.toUpper()) edit->setText(now.toUpper());
                             });
        field = edit;
    }
    if (kind == QLatin1String("tree")) {
        // 5,000 small labels in a grid, all on screen, before the field.
        auto* grid = new QGridLayout;
        grid->setSpacing(0);
        for (int i = 0; i < 5000; ++i) {
            auto* label = new QLabel(QStringLiteral("·"));
            label->setFixedSize(8, 8);
            grid->addWidget(label, i / 100, i % 100);
        }
        layout->addLayout(grid);
        geometry = QRect(20, 20, 820, 480);
    }
    field->setAccessibleName(QStringLiteral("peer field"));
    if (kind == QLatin1String("crowd")) {
        // Groups of 10 x 10 labels of 2 px, 20 groups to a row, all on screen.
        const int labels = std::max(100, args.value(3).toInt());
        const int groups = labels / 100;
        auto* grid = new QGridLayout;
        grid->setSpacing(1);
        QGridLayout* last = nullptr;
        for (int g = 0; g < groups; ++g) {
            auto* group = new QWidget;
            auto* cells = new QGridLayout(group);
            cells->setContentsMargins(0, 0, 0, 0);
            cells->setSpacing(0);
            const int count = g + 1 < groups ? 100 : labels - 100 * (groups - 1);
            for (int i = 0; i < count; ++i) {
                auto* label = new QLabel;
                label->setFixedSize(2, 2);
                cells->addWidget(label, i / 10, i % 10);
            }
            grid->addWidget(group, g / 20, g % 20);
            last = cells;
        }
        last->addWidget(field, last->rowCount(), 0, 1, 10);
        layout->addLayout(grid);
        geometry = QRect(20, 20, 900, 600);
    } else {
        layout->addWidget(field);
    }
    window.setGeometry(geometry);
    window.show();
    window.activateWindow();
    field->setFocus();
    QSocketNotifier input(0, QSocketNotifier::Read);
    QTimer stall;
    QObject::connect(&stall, &QTimer::timeout, [&stall] {
        // Said from the first sleep itself, so no call is answered between
        // the word and the stall, however late this process runs.
        if (!stall.property("said").toBool()) {
            stall.setProperty("said", true);
            std::puts("stalling");
            std::fflush(stdout);
        }
        QThread::msleep(stall.property("ms").toULongLong());
    });
    QObject::connect(&input, &QSocketNotifier::activated, [field, &stall] {
        char line[64] = {};
        if (!std::fgets(line, sizeof line, stdin)) return;
        const QByteArray command = QByteArray(line).trimmed();
        if (command.startsWith("stall ")) {
            stall.setProperty("ms", command.mid(6).toULongLong());
            stall.start(1);
            return;
        }
        if (command != "blink") return;
        field->clearFocus();
        std::puts("blinked");
        std::fflush(stdout);
        QTimer::singleShot(60, field, [field] { field->setFocus(); });
    });
    QTimer::singleShot(0, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return app.exec();
}
