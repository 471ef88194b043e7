// Another program with a real Qt text field, for the host's desktop tests:
// "Hello wonderful world" with "wonderful" selected, in a focused window.
// Prints "ready" once its window is active, then "text:<text>" at each change.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("Text field"));
    field.setText(QStringLiteral("Hello wonderful world"));
    field.setGeometry(40, 40, 420, 36);
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString& text) {
        std::printf("text:%s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });
    field.show();
    field.activateWindow();
    field.setFocus();
    field.setSelection(6, 9);
    QTimer ready;
    QObject::connect(&ready, &QTimer::timeout, [&] {
        if (!field.isActiveWindow()) {
            field.activateWindow();
            return;
        }
        ready.stop();
        std::printf("ready\n");
        std::fflush(stdout);
    });
    ready.start(100);
    return app.exec();
}
