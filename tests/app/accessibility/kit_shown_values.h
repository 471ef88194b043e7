#pragma once

#include <QList>
#include <QWidget>

#include "tests/app/accessibility/window_audit.h"

namespace orvina::test {

// The values and placeholders of the kit controls under `root`: pop-up
// buttons' chosen items, text fields' placeholders and texts.
QList<ShownValue> kitShownValues(const QWidget* root);

}  // namespace orvina::test
