#include <gtest/gtest.h>

#include <random>

#include "tests/vorn/read_frame_fuzz_input.h"

// Random bytes, and good frames with random damage, through the frame
// decoder. It must end in a frame, nothing, or one of the codec's errors;
// never a crash or a read out of bounds (this program runs under ASan).
TEST(ReadFrameFuzz, RandomBytesNeverCrash) {
    std::mt19937 rng(20261215);
    const std::vector<QByteArray> seeds = vorn::test::fuzzSeeds();
    for (int round = 0; round < 60000; ++round) {
        QByteArray data;
        if (round % 3 == 0) {
            data.resize(static_cast<qsizetype>(rng() % 64));
            for (char& c : data) c = static_cast<char>(rng());
        } else {
            data = seeds[rng() % seeds.size()];
            const int edits = 1 + static_cast<int>(rng() % 4);
            for (int e = 0; e < edits && !data.isEmpty(); ++e) {
                switch (rng() % 3) {
                case 0: data[rng() % data.size()] = static_cast<char>(rng()); break;
                case 1: data.truncate(static_cast<qsizetype>(rng() % data.size())); break;
                default: data.insert(static_cast<qsizetype>(rng() % data.size()), static_cast<char>(rng())); break;
                }
            }
            if (round % 2 == 0) vorn::test::fixChecksums(data);
        }
        vorn::test::decodeAll(data);
    }
}
