#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace orvina::host {

// One entry of the backend's configuration of the selection bar: up to six
// buttons with their titles and actions. Every one of the 31 keys is required.
struct PlatformModelElement {
    std::int64_t id = 0;
    QString platform;
    QString type;
    QString platformId;
    QString websiteURL;
    QString category;
    QString tags;
    QString firstButton;
    QString firstButtonTooltip;
    QString firstButtonAction;
    QString firstButtonActionType;
    QString secondButton;
    QString secondButtonTooltip;
    QString secondButtonAction;
    QString secondButtonActionType;
    QString thirdButton;
    QString thirdButtonTooltip;
    QString thirdButtonAction;
    QString thirdButtonActionType;
    QString forthButton;
    QString forthButtonTooltip;
    QString forthButtonAction;
    QString forthButtonActionType;
    QString fifthButton;
    QString fifthButtonTooltip;
    QString fifthButtonAction;
    QString fifthButtonActionType;
    QString sixthButton;
    QString sixthButtonTooltip;
    QString sixthButtonAction;
    QString sixthButtonActionType;
};

using PlatformList = std::vector<PlatformModelElement>;

// The list in the order of the JSON array, or nothing when the body is not
// an array of complete entries (a missing key, a null or a value of the
// wrong type anywhere refuses the whole list). Extra keys are ignored.
std::optional<PlatformList> decodePlatformList(const QByteArray& body);

// The marker a default entry's PlatformId holds, in any letter case.
inline constexpr const char* kDefaultPlatformMarker = ">default<";

}  // namespace orvina::host
