#pragma once

#include "src/model/enums/enums.h"

class QWidget;

namespace orvina {

class CustomTextButton;

namespace HotkeyTypeGeneralExt {
// A "Learn how to use ↗" link view to the feature's help page (howToUseLink).
CustomTextButton* howToUseWidget(HotkeyType type, QWidget* parent = nullptr);
}  // namespace HotkeyTypeGeneralExt

}  // namespace orvina
