#pragma once

#include <QString>

#include <stdexcept>
#include <system_error>

namespace vorn {

// The engine's own error. Its text form is "VornError: " + the message.
class VornError : public std::exception {
public:
    explicit VornError(QString message);
    const QString& message() const { return _message; }
    QString toString() const { return QStringLiteral("VornError: ") + _message; }
    const char* what() const noexcept override { return _what.constData(); }

private:
    QString _message;
    QByteArray _what;
};

// A read that needs bytes past the reader's limit ("Not enough bytes available.").
class RangeError : public std::out_of_range {
public:
    RangeError() : std::out_of_range("Not enough bytes available.") {}
};

// Stored bytes that are not what their type says (malformed UTF-8, a stored
// integer that is not a finite number, a big integer that is not decimal).
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value of the wrong kind handed to the codec.
class TypeError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A failed file-system call: the operation, the path and the errno text.
class FileSystemError : public std::system_error {
public:
    FileSystemError(int err, const QString& operation, const QString& path);
    const QString& path() const { return _path; }

private:
    QString _path;
};

}  // namespace vorn
