#pragma once
// The seeded coin the damage functions toss: the same damage on every run.

#include <random>

namespace velvica::testing {

// True with probability `percent` / 100.
inline bool Chance(std::mt19937& random, double percent) {
    return static_cast<double>(random() % 1000000) < percent * 10000.0;
}

}  // namespace velvica::testing
