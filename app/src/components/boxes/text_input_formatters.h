#pragma once

#include <functional>

#include "src/components/boxes/text_editing_controller.h"

namespace orvina {

// Rewrites an edit: given the value before and after it, returns the value to keep.
using TextInputFormatter = std::function<TextEditValue(const TextEditValue& oldValue, const TextEditValue& newValue)>;

namespace formatters {

// Removes every occurrence of two consecutive blanks (left to right, so
// three blanks leave one), keeping the caret on the same character.
TextInputFormatter denyDoubleBlank();
// Removes line breaks; single-line fields apply it before their own formatters.
TextInputFormatter singleLine();
// Keeps at most maxUnits UTF-16 units, never splitting a surrogate pair.
TextInputFormatter lengthLimit(int maxUnits);

}  // namespace formatters
}  // namespace orvina
