#pragma once

#include <string>

namespace orvina::platform {

// Loads the module `file` from the folder of the program or library this
// code is part of (by its full path, never through the library search
// path) and returns its `symbol`; null, with what failed in *error, when
// either cannot be found. A module once loaded stays loaded.
void* moduleSymbol(const char* file, const char* symbol, std::string* error);

}  // namespace orvina::platform
