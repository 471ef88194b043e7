#pragma once

#include <QString>

#include "src/model/json_text.h"
#include "src/model/ordered_map.h"

namespace orvina {

// One usage leaf of the statistics.
struct OrviStatsData {
    QString apiName;
    std::int64_t usedAmount;
    std::int64_t actionInputToken;
    std::int64_t actionOutputToken;

    // "apiName" and "usedAmount" are required; absent or null token counts read as 0.
    static OrviStatsData fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const OrviStatsData&) const = default;
};

// Maps of text keys nested Depth levels deep above the leaves.
template <int Depth>
struct StatsLevel {
    using type = InsertionOrderedMap<QString, typename StatsLevel<Depth - 1>::type>;
};
template <>
struct StatsLevel<0> {
    using type = OrviStatsData;
};

// Usage statistics: TOTAL has one level of keys above the leaves (the usage
// key of an action, "OrvinaAssistant-" and a model name), YEARLY two,
// MONTHLY three, DAILY four.
struct UserActionStat {
    StatsLevel<4>::type daily;
    StatsLevel<3>::type monthly;
    StatsLevel<2>::type yearly;
    StatsLevel<1>::type total;

    // Throws JsonRecordError unless all four maps read.
    static UserActionStat fromJson(const Json& object);
    Json toJson() const;

    std::int64_t basicUsage() const;
    std::int64_t proUsage() const;
    std::int64_t visionUsage() const;
};

// The statistics when the value is an object whose every part reads;
// otherwise statistics with four empty maps.
UserActionStat returnUserActionStat(const Json& value);

}  // namespace orvina
