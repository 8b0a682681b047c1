// A small, fast, seedable generator (splitmix64): the walk must replay the
// same sequence from the same seed on every machine, which the standard
// library's distributions do not promise.
#ifndef KORVANE_RELIABILITY_RNG_H
#define KORVANE_RELIABILITY_RNG_H

#include <cstdint>
#include <vector>

namespace testhost {
namespace model {

class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}

    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n); n > 0.
    std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }
    // True with probability percent/100.
    bool Percent(unsigned percent) { return Below(100) < percent; }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Next()); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Next()); }

    template <typename T>
    const T& Pick(const std::vector<T>& items) {
        return items[Below(static_cast<std::uint32_t>(items.size()))];
    }
    template <typename T, std::size_t N>
    const T& Pick(const T (&items)[N]) {
        return items[Below(static_cast<std::uint32_t>(N))];
    }

private:
    std::uint64_t state_;
};

// Independent seeds for the parts of a run.
inline std::uint64_t MixSeed(std::uint64_t a, std::uint64_t b) {
    Rng r(a * 0x100000001B3ull ^ (b + 0x632BE59BD9B4E019ull));
    r.Next();
    return r.Next();
}

}  // namespace model
}  // namespace testhost

#endif  // KORVANE_RELIABILITY_RNG_H
