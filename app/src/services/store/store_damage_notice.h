#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "vorn/damage_reporter.h"

namespace orvina {

// Hears the store's damage reports: prints each on the console and, once
// per run, hands the user's notice (naming the folder that keeps the copy)
// to show. A failed compaction loses nothing (the box works on in its longer
// file), so it goes to the console only.
class StoreDamageNotice final : public vorn::DamageReporter {
public:
    using Show = std::function<void(const QString& title, const QString& message)>;
    // show: how the notice reaches the user (the application shows it in a
    // dialog over its window: installStoreDamageNotice).
    explicit StoreDamageNotice(Show show);

    void boxDamaged(const vorn::DamageReport& report) override;
    void compactionFailed(const vorn::CompactionFailure& failure) override;
    bool shown() const { return _shown; }

    static QString title();
    static QString message(const QString& folder, bool copied);

private:
    Show _show;
    bool _shown = false;
};

}  // namespace orvina
