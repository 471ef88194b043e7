#pragma once

#include <gtest/gtest.h>

#include <QList>

#include "src/model/chat/random_source.h"

namespace orvina::test {

// Gives the scripted values in order and records the bounds asked for.
class ScriptedRandom final : public RandomSource {
public:
    explicit ScriptedRandom(QList<int> values) : _values(std::move(values)) {}
    int nextInt(int bound) override {
        bounds.append(bound);
        EXPECT_FALSE(_values.isEmpty()) << "draw past the script";
        const int v = _values.isEmpty() ? 0 : _values.takeFirst();
        EXPECT_TRUE(v >= 0 && v < bound) << v << " outside [0, " << bound << ")";
        return v;
    }
    QList<int> bounds;

private:
    QList<int> _values;
};

}  // namespace orvina::test
