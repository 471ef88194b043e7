#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "vorn/damage_reporter.h"

namespace vorn {
class VornImpl;
}

namespace orvina {

// Hears the store's damage reports: prints each on the console and tells
// the user once per run, in a dialog naming the folder that keeps the copy.
// A failed compaction loses nothing (the box works on in its longer file),
// so it goes to the console only.
class StoreDamageNotice final : public vorn::DamageReporter {
public:
    using Show = std::function<void(const QString& title, const QString& message)>;
    // show: how the dialog is shown; the kit's confirmation dialog over the
    // application's window when not given.
    explicit StoreDamageNotice(Show show = {});

    void boxDamaged(const vorn::DamageReport& report) override;
    void compactionFailed(const vorn::CompactionFailure& failure) override;
    bool shown() const { return _shown; }

    static QString title();
    static QString message(const QString& folder, bool copied);

private:
    Show _show;
    bool _shown = false;
};

// Makes the engine's damage reports reach the user.
void installStoreDamageNotice(vorn::VornImpl& engine);

}  // namespace orvina
