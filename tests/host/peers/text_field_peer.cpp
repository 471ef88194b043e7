// A second program for the accessibility tests: one focused text field.
// Usage: text_field_peer line|lines|password|readonly TEXT
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString kind = args.value(1, QStringLiteral("line"));
    const QString text = args.value(2);
    QWidget window;
    window.setWindowTitle(QStringLiteral("peer"));
    auto* layout = new QVBoxLayout(&window);
    QWidget* field = nullptr;
    if (kind == QLatin1String("lines")) {
        auto* edit = new QPlainTextEdit(text);
        field = edit;
    } else {
        auto* edit = new QLineEdit(text);
        if (kind == QLatin1String("password")) edit->setEchoMode(QLineEdit::Password);
        if (kind == QLatin1String("readonly")) edit->setReadOnly(true);
        field = edit;
    }
    field->setAccessibleName(QStringLiteral("peer field"));
    layout->addWidget(field);
    window.setGeometry(100, 100, 500, 120);
    window.show();
    window.activateWindow();
    field->setFocus();
    QTimer::singleShot(0, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return app.exec();
}
