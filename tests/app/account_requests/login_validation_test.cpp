#include <gtest/gtest.h>

#include "src/base/login_validation_mixin.h"

using orvina::LoginValidationMixin;

TEST(LoginValidationTest, EmailMessagesInTheirOrder) {
    const std::optional<QString> length = QString("Must be 7-150 characters");
    const std::optional<QString> none;
    const struct {
        QString text;
        std::optional<QString> message;
    } cases[] = {
        {QString(6, 'a'), length},
        {QString(7, 'a'), none},
        {QString(150, 'a'), none},
        {QString(151, 'a'), length},
        {"a b c", length},  // too short wins over the blank
        {"ada lovelace@x.org", QString(" Dont Use Space !")},
        {"alreadyexist", QString("Name Alread Exist !")},
        {"ada@example.org", none},
        // UTF-16 units are counted: three surrogate pairs and one letter are 7 units.
        {QString::fromUtf8("\U0001F600\U0001F600\U0001F600a"), none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(LoginValidationMixin::validateEmail(c.text), c.message);
    }
}
