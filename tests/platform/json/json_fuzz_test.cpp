#include <gtest/gtest.h>

#include <random>

#include "tests/platform/json/json_fuzz_input.h"

namespace jsonfuzz = orvina::test::jsonfuzz;

// Random bytes, and each input shape with random damage, through the JSON
// reader (this program runs under ASan and UBSan; a failed check aborts).
TEST(JsonReaderFuzz, DamagedInputsOfEveryShapeAreValuesOrClearErrors) {
    std::mt19937 rng(20261216);
    const std::vector<std::string> seeds = jsonfuzz::seeds();
    const std::string alphabet = "{}[]\",:0123456789eE+-.\\u tfnrl\xC3\xA9\xFF";
    int runs = 0;
    for (int round = 0; round < 40000; ++round, ++runs) {
        std::string data;
        if (round % 4 == 0) {
            data.resize(rng() % 48);
            for (char& c : data) c = alphabet[rng() % alphabet.size()];
        } else {
            data = seeds[rng() % seeds.size()];
            const int edits = 1 + static_cast<int>(rng() % 6);
            for (int e = 0; e < edits && !data.empty(); ++e) {
                const std::size_t at = rng() % data.size();
                switch (rng() % 4) {
                case 0: data[at] = alphabet[rng() % alphabet.size()]; break;
                case 1: data.erase(at, 1 + rng() % 8); break;
                case 2: data.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
                default: data.insert(at, data.substr(rng() % data.size(), rng() % 32)); break;
                }
            }
        }
        jsonfuzz::readAll(data);
    }
    for (const std::string& seed : seeds) jsonfuzz::readAll(seed);
    std::printf("[fuzz] %d inputs read with no failed check\n", runs);
}
