#include "src/model/orvi_user/components/user_action_stat.h"

#include "src/model/enums/enums.h"

namespace orvina {

OrviStatsData OrviStatsData::fromJson(const Json& object) {
    OrviStatsData d;
    d.apiName = requiredString(object, "apiName");
    d.usedAmount = requiredInt(object, "usedAmount");
    d.actionInputToken = optionalInt(object, "actionInputToken", 0);
    d.actionOutputToken = optionalInt(object, "actionOutputToken", 0);
    return d;
}

Json OrviStatsData::toJson() const {
    Json j = Json::object();
    j["apiName"] = jsonString(apiName);
    j["usedAmount"] = usedAmount;
    j["actionInputToken"] = actionInputToken;
    j["actionOutputToken"] = actionOutputToken;
    return j;
}

namespace {

template <int Depth>
typename StatsLevel<Depth>::type readLevel(const Json& value) {
    if constexpr (Depth == 0) {
        if (!value.is_object()) throw JsonRecordError("a usage leaf is not an object");
        return OrviStatsData::fromJson(value);
    } else {
        if (!value.is_object()) throw JsonRecordError("a usage map is not an object");
        typename StatsLevel<Depth>::type map;
        for (const auto& [key, inner] : value.items()) map.set(fromJsonString(key), readLevel<Depth - 1>(inner));
        return map;
    }
}

template <int Depth>
Json writeLevel(const typename StatsLevel<Depth>::type& level) {
    if constexpr (Depth == 0) {
        return level.toJson();
    } else {
        Json j = Json::object();
        for (const auto& [key, inner] : level) j[jsonString(key)] = writeLevel<Depth - 1>(inner);
        return j;
    }
}

std::int64_t usageOf(const StatsLevel<1>::type& total, const QString& modelName) {
    const OrviStatsData* leaf = total.get(QStringLiteral("OrvinaAssistant-") + modelName);
    return leaf ? leaf->usedAmount : 0;
}

}  // namespace

UserActionStat UserActionStat::fromJson(const Json& object) {
    UserActionStat s;
    s.daily = readLevel<4>(requiredValue(object, "DAILY"));
    s.monthly = readLevel<3>(requiredValue(object, "MONTHLY"));
    s.yearly = readLevel<2>(requiredValue(object, "YEARLY"));
    s.total = readLevel<1>(requiredValue(object, "TOTAL"));
    return s;
}

Json UserActionStat::toJson() const {
    Json j = Json::object();
    j["DAILY"] = writeLevel<4>(daily);
    j["MONTHLY"] = writeLevel<3>(monthly);
    j["YEARLY"] = writeLevel<2>(yearly);
    j["TOTAL"] = writeLevel<1>(total);
    return j;
}

std::int64_t UserActionStat::basicUsage() const {
    std::int64_t sum = 0;
    for (AIModel m : getBasicModels()) sum += usageOf(total, enumName(m));
    return sum;
}

std::int64_t UserActionStat::proUsage() const {
    std::int64_t sum = 0;
    for (AIModel m : getPremiumModels()) sum += usageOf(total, enumName(m));
    return sum;
}

std::int64_t UserActionStat::visionUsage() const {
    std::int64_t sum = 0;
    for (ImageModel m : getVisionModels()) sum += usageOf(total, enumName(m));
    return sum;
}

UserActionStat returnUserActionStat(const Json& value) {
    if (!value.is_object()) return {};
    try {
        return UserActionStat::fromJson(value);
    } catch (const JsonRecordError&) {
        return {};
    }
}

}  // namespace orvina
