#pragma once

#include <optional>

#include "src/model/enums/enums.h"
#include "src/model/orvi_user/orvi_user.h"

namespace orvina {

// The creativity and model a new chat of the main window starts with: the
// values of the user's first settings named "aiCreativity" and "aiModel";
// a missing setting (or one holding another kind) stays absent, so the
// chat actions use their defaults.
struct NewChatSettings {
    std::optional<AICreativity> creativity;
    std::optional<AIModel> model;

    static NewChatSettings of(const OrviUserPtr& user);
};

}  // namespace orvina
