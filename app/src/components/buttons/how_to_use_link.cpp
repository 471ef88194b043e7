#include "src/components/buttons/how_to_use_link.h"

#include "src/components/buttons/icon_buttons.h"
#include "src/model/hotkeys/hotkey_labels.h"

namespace orvina {

CustomTextButton* HotkeyTypeGeneralExt::howToUseWidget(HotkeyType type, QWidget* parent) {
    return new CustomTextButton(howToUseLink(type), QStringLiteral("Learn how to use \u2197"), parent);
}

}  // namespace orvina
