#pragma once

#include <QString>

#include <optional>

namespace orvina {

class LoginValidationMixin {
public:
    // The message for the e-mail field, or nothing when the text is
    // acceptable: 7 to 150 UTF-16 units, no blank, not "alreadyexist".
    static std::optional<QString> validateEmail(const QString& text);
};

}  // namespace orvina
