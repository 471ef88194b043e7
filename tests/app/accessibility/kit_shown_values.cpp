#include "tests/app/accessibility/kit_shown_values.h"

#include <QComboBox>

#include "src/components/boxes/type_box.h"
#include "src/components/popup_button/custom_macos_popup_button.h"

namespace orvina::test {

namespace {

QRect globalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

}  // namespace

QList<ShownValue> kitShownValues(const QWidget* root) {
    QList<ShownValue> values;
    for (const auto* popup : root->findChildren<CustomMacosPopupButton*>())
        if (popup->chip()) values.push_back({globalRect(popup->chip()), popup->label()});
    for (const auto* field : root->findChildren<MacosTextField*>()) {
        values.push_back({globalRect(field->editor()), field->placeholderText()});
        values.push_back({globalRect(field->editor()), field->text()});
    }
    for (const auto* combo : root->findChildren<QComboBox*>())
        values.push_back({globalRect(combo), combo->currentText()});
    values.removeIf([](const ShownValue& v) { return v.text.trimmed().isEmpty(); });
    return values;
}

}  // namespace orvina::test
