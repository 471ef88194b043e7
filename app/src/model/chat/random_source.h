#pragma once

namespace orvina {

// Uniform random integers, behind an interface so tests can script the draws.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A uniformly drawn integer in [0, bound); bound is at least 1.
    virtual int nextInt(int bound) = 0;
};

// The source in use: the system's generator unless a test installed another.
RandomSource& randomSource();
// Installs a source (not owned); nullptr restores the system's generator.
void setRandomSource(RandomSource* source);

}  // namespace orvina
