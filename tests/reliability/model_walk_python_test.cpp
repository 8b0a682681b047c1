// The model walk with the Python binding as a third surface: the managers
// the C interface makes are made by korvane.Manager, and their steps go, at
// random, through a C++ member, a C function or the binding's objects (now
// and then from a second Python thread).
//
// Environment: as the model walk's (KORVANE_MODEL_STEPS, default 100000
// here; KORVANE_MODEL_SEED; KORVANE_MODEL_REPLAY; KORVANE_MODEL_TRACE).
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "embedded_python.h"
#include "walk.h"

namespace {

std::uint64_t EnvNumber(const char* name, std::uint64_t otherwise) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : otherwise;
}

TEST(ModelWalkPython, BindingFollowsTheStateTables) {
    testhost::walk::EmbeddedPython python(KORVANE_LIBRARY_FILE, KORVANE_PYTHON_BINDING_DIR, KORVANE_WALK_STEPS_DIR);
    ASSERT_TRUE(python.ready()) << python.error();
    testhost::walk::UsePython(&python);
    struct Uninstall {
        ~Uninstall() { testhost::walk::UsePython(nullptr); }
    } uninstall;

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
    const std::uint64_t seed = EnvNumber("KORVANE_MODEL_SEED", 20270103);
    if (std::getenv("KORVANE_MODEL_TRACE") != nullptr) {
        std::string trace;
        testhost::walk::RunEpisode(testhost::walk::DrawRecipe(seed, 0), &trace);
        std::printf("%s", trace.c_str());
    }
    const testhost::walk::WalkFigures f = testhost::walk::RunWalk(seed, steps);
    std::printf("KORVANE-FIGURES model: seed %" PRIu64 ", %" PRIu64 " steps in %" PRIu64 " episodes (%" PRIu64
                " through the C interface, %" PRIu64 " through the Python binding), %" PRIu64 " divergences\n",
                seed, f.steps, f.episodes, f.cSteps, f.pySteps, f.divergences);
    for (const std::string& report : f.reports) {
        ADD_FAILURE() << report;
    }
    EXPECT_EQ(f.divergences, 0u);
    EXPECT_GE(f.steps, steps);
    // A walk that never reached the binding proves nothing about it.
    EXPECT_GT(f.pySteps, 0u);
}

}  // namespace
