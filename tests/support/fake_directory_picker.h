#pragma once

#include <QString>

#include <optional>

#include "platform/directory_picker/directory_picker.h"

namespace orvina::test {

// Answers every pick with `answer` (nothing = the user cancelled) and keeps
// what it was asked. Installs itself for its lifetime.
class FakeDirectoryPicker final : public platform::DirectoryPicker {
public:
    FakeDirectoryPicker() { platform::setDirectoryPicker(this); }
    ~FakeDirectoryPicker() override { platform::setDirectoryPicker(nullptr); }

    QCoro::Task<std::optional<QString>> pickDirectory(QString title, QString startDirectory) override {
        ++calls;
        lastTitle = title;
        lastStartDirectory = startDirectory;
        // A copy: co_return of a member would move it out of the fake.
        std::optional<QString> result = answer;
        co_return result;
    }

    std::optional<QString> answer;
    int calls = 0;
    QString lastTitle;
    QString lastStartDirectory;
};

}  // namespace orvina::test
