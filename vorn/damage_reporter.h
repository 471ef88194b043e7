#pragma once

#include <QString>

#include <cstdint>

namespace vorn {

// Damage found in a box file while opening it: bytes that held no intact
// frame, with intact frames after them. The bytes were skipped, the frames
// after them loaded, and the original file kept as copyPath before the box
// was rewritten.
struct DamageReport {
    QString box;            // the lower-cased box name
    QString path;           // the box's data file
    std::int64_t offset = 0;        // where the damaged bytes start
    std::int64_t bytesSkipped = 0;  // how many bytes were skipped
    QString copyPath;       // the untouched original; empty if it could not be copied
};

// Told of each damage once, on the event loop, when the box opens.
class DamageReporter {
public:
    virtual ~DamageReporter() = default;
    virtual void boxDamaged(const DamageReport& report) = 0;
};

}  // namespace vorn
