#include "src/base/login_validation_mixin.h"

namespace orvina {

std::optional<QString> LoginValidationMixin::validateEmail(const QString& text) {
    if (text.size() < 7 || text.size() > 150) return QStringLiteral("Must be 7-150 characters");
    if (text.contains(QLatin1Char(' '))) return QStringLiteral(" Dont Use Space !");
    if (text == QLatin1String("alreadyexist")) return QStringLiteral("Name Alread Exist !");
    return std::nullopt;
}

}  // namespace orvina
