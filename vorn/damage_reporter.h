#pragma once

#include <QString>

#include <cstdint>

namespace vorn {

// Damage found in a box file while opening it: bytes that held no frame the
// box could use. They were skipped, every usable frame around them loaded,
// and the original file kept as copyPath before the box was rewritten.
struct DamageReport {
    QString box;                    // the lower-cased box name
    QString path;                   // the box's data file
    std::int64_t offset = 0;        // where the damaged bytes start
    std::int64_t bytesSkipped = 0;  // how many bytes were skipped
    QString copyPath;               // the untouched original; empty if it could not be copied
    QString reason;                 // why the bytes could not be used
};

// A compaction that failed. It ran behind the writes, so no write failed
// with it: the box works on in its old, longer file.
struct CompactionFailure {
    QString box;    // the lower-cased box name
    QString path;   // the box's data file
    QString error;  // what failed
};

// Told of each damage once, on the event loop, when the box opens, and of
// each failed compaction when it fails.
class DamageReporter {
public:
    virtual ~DamageReporter() = default;
    virtual void boxDamaged(const DamageReport& report) = 0;
    virtual void compactionFailed(const CompactionFailure& failure) = 0;
};

}  // namespace vorn
