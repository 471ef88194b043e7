#pragma once

#include <functional>

#include "src/model/text_editing_controller.h"

namespace orvina {

// Rewrites an edit: given the value before and after it and where the editor
// made the change, returns the value to keep.
using TextInputFormatter = std::function<TextEditValue(const TextEditValue& oldValue, const TextEditValue& newValue,
                                                       const TextChange& change)>;

namespace formatters {

// Removes every occurrence of two consecutive blanks (left to right, so
// three blanks leave one), keeping the caret on the same character.
TextInputFormatter denyDoubleBlank();
// Removes line breaks; single-line fields apply it before their own formatters.
TextInputFormatter singleLine();
// Keeps at most maxUnits UTF-16 units: an edit into a full text has no
// effect, and an insertion takes only as much of its start as fits, in its
// place (never splitting a surrogate pair). The rest of the text is kept.
TextInputFormatter lengthLimit(int maxUnits);

}  // namespace formatters
}  // namespace orvina
