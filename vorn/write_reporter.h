#pragma once

#include <QString>

namespace vorn {

// A box write that did not reach the disk.
struct WriteFailure {
    enum class Stage {
        Append,      // a batch: it is kept in memory and written again
        Compaction,  // the rewrite behind the writes: the box works on in its old file
    };
    QString box;   // the lower-cased box name
    QString path;  // the box's data file
    Stage stage = Stage::Append;
    int error = 0;  // the errno of the failed call, or 0 when it was not a file call
    QString message;
};

// Told, on the event loop, of each failed box write and of the first write
// after failures that leaves the box with nothing kept back.
class WriteReporter {
public:
    virtual ~WriteReporter() = default;
    virtual void writeFailed(const WriteFailure& failure) = 0;
    virtual void writesRecovered(const QString& box) = 0;
};

}  // namespace vorn
