#pragma once

// A window of the program's own whose question field has the keyboard
// focus: where the in-app Return and Shift+Return are the chat's.

#include <QApplication>
#include <QLineEdit>
#include <QWidget>

#include "platform/hotkey_service/in_app_key_area.h"
#include "tests/support/qt_wait.h"

namespace orvina::test {

class QuestionFieldFocus {
public:
    QuestionFieldFocus() {
        platform::markInAppKeyArea(&window, platform::InAppKeyArea::window);
        platform::markInAppKeyArea(field, platform::InAppKeyArea::field);
        window.resize(300, 80);
        other->move(0, 40);
        window.show();
        window.activateWindow();
        field->setFocus();
        // The window's activation arrives through the event loop.
        (void)waitUntil([this] { return QApplication::focusWidget() == field; });
    }
    // Another control of the same window takes the focus.
    void focusOther() { other->setFocus(); }
    void focusField() { field->setFocus(); }

    QWidget window;
    QLineEdit* field = new QLineEdit(&window);
    QLineEdit* other = new QLineEdit(&window);
};

}  // namespace orvina::test
