// The walk as its tests run it, from the environment: one episode replayed
// (KORVANE_MODEL_REPLAY, its trace printed), or KORVANE_MODEL_STEPS steps
// from KORVANE_MODEL_SEED (the trace of the first episode printed with
// KORVANE_MODEL_TRACE), every divergence a test failure.
#ifndef KORVANE_RELIABILITY_WALK_FROM_ENVIRONMENT_H
#define KORVANE_RELIABILITY_WALK_FROM_ENVIRONMENT_H

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "walk.h"

namespace testhost {
namespace walk {

inline std::uint64_t EnvNumber(const char* name, std::uint64_t otherwise) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : otherwise;
}

// False when an episode was replayed instead of a walk.
inline bool WalkFromEnvironment(std::uint64_t defaultSeed, WalkFigures& f, std::uint64_t& seed) {
    if (const char* replay = std::getenv("KORVANE_MODEL_REPLAY")) {
        EpisodeRecipe recipe;
        EXPECT_TRUE(EpisodeRecipe::Parse(replay, recipe)) << "KORVANE_MODEL_REPLAY is seed:step,step,...";
        std::string trace;
        const Divergence d = RunEpisode(recipe, &trace);
        std::printf("%s", trace.c_str());
        EXPECT_FALSE(d.found) << "step " << d.step + 1 << ": " << d.what;
        return false;
    }
    const std::uint64_t steps = EnvNumber("KORVANE_MODEL_STEPS", 100000);
    seed = EnvNumber("KORVANE_MODEL_SEED", defaultSeed);
    if (std::getenv("KORVANE_MODEL_TRACE") != nullptr) {
        std::string trace;
        RunEpisode(DrawRecipe(seed, 0), &trace);
        std::printf("%s", trace.c_str());
    }
    f = RunWalk(seed, steps);
    for (const std::string& report : f.reports) {
        ADD_FAILURE() << report;
    }
    EXPECT_EQ(f.divergences, 0u);
    EXPECT_GE(f.steps, steps);
    return true;
}

}  // namespace walk
}  // namespace testhost

#endif  // KORVANE_RELIABILITY_WALK_FROM_ENVIRONMENT_H
