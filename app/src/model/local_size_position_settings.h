#pragma once

#include <memory>

#include "src/model/json_text.h"

namespace orvina {

// The saved window geometry: main-window position and size (height before
// width, as stored), quick-window position.
struct LocalSizePositionSettings {
    double queryX;
    double queryY;
    double queryHeight;
    double queryWidth;
    double quickX;
    double quickY;

    Json toJson() const;
};
using LocalSizePositionSettingsPtr = std::shared_ptr<LocalSizePositionSettings>;

}  // namespace orvina
