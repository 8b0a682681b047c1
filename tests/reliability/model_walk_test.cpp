// The library against the model of its state tables, over random walks of
// public operations with a scripted source giving every answer.
//
// Environment (for long runs and replays):
//   KORVANE_MODEL_STEPS   steps to run (default 100000)
//   KORVANE_MODEL_SEED    seed of the walk (default 20261222)
//   KORVANE_MODEL_REPLAY  one episode, as a divergence report prints it
//   KORVANE_MODEL_TRACE   print the trace of the walk's first episode
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "walk.h"

namespace {

std::uint64_t EnvNumber(const char* name, std::uint64_t otherwise) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : otherwise;
}

TEST(ModelWalk, LibraryFollowsTheStateTables) {
    if (const char* replay = std::getenv("KORVANE_MODEL_REPLAY")) {
        testhost::walk::EpisodeRecipe recipe;
        ASSERT_TRUE(testhost::walk::EpisodeRecipe::Parse(replay, recipe)) << "KORVANE_MODEL_REPLAY is seed:step,step,...";
        std::string trace;
        const testhost::walk::Divergence d = testhost::walk::RunEpisode(recipe, &trace);
        std::printf("%s", trace.c_str());
        EXPECT_FALSE(d.found) << "step " << d.step + 1 << ": " << d.what;
        return;
    }
    const std::uint64_t steps = EnvNumber("KORVANE_MODEL_STEPS", 100000);
    const std::uint64_t seed = EnvNumber("KORVANE_MODEL_SEED", 20261222);
    if (std::getenv("KORVANE_MODEL_TRACE") != nullptr) {
        std::string trace;
        testhost::walk::RunEpisode(testhost::walk::DrawRecipe(seed, 0), &trace);
        std::printf("%s", trace.c_str());
    }
    const testhost::walk::WalkFigures f = testhost::walk::RunWalk(seed, steps);
    std::printf("KORVANE-FIGURES model: seed %" PRIu64 ", %" PRIu64 " steps in %" PRIu64 " episodes (%" PRIu64
                " through the C interface), %" PRIu64 " divergences\n",
                seed, f.steps, f.episodes, f.cSteps, f.divergences);
    for (const std::string& report : f.reports) {
        ADD_FAILURE() << report;
    }
    EXPECT_EQ(f.divergences, 0u);
    EXPECT_GE(f.steps, steps);
}

}  // namespace
