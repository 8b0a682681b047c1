// The model walk with the Python binding as a third surface: the managers
// the C interface makes are made by korvane.Manager, and their steps go, at
// random, through a C++ member, a C function or the binding's objects (now
// and then from a second Python thread).
//
// Environment: as the model walk's (KORVANE_MODEL_STEPS, default 100000;
// KORVANE_MODEL_SEED, default 20270103; KORVANE_MODEL_REPLAY;
// KORVANE_MODEL_TRACE).
#include "embedded_python.h"
#include "walk_from_environment.h"

namespace {

TEST(ModelWalkPython, BindingFollowsTheStateTables) {
    testhost::walk::EmbeddedPython python(KORVANE_LIBRARY_FILE, KORVANE_PYTHON_BINDING_DIR, KORVANE_WALK_STEPS_DIR);
    ASSERT_TRUE(python.ready()) << python.error();
    testhost::walk::UsePython(&python);
    struct Uninstall {
        ~Uninstall() { testhost::walk::UsePython(nullptr); }
    } uninstall;

    testhost::walk::WalkFigures f;
    std::uint64_t seed = 0;
    if (testhost::walk::WalkFromEnvironment(20270103, f, seed)) {
        std::printf("KORVANE-FIGURES model: seed %" PRIu64 ", %" PRIu64 " steps in %" PRIu64 " episodes (%" PRIu64
                    " through the C interface, %" PRIu64 " through the Python binding), %" PRIu64 " divergences\n",
                    seed, f.steps, f.episodes, f.cSteps, f.pySteps, f.divergences);
        // A walk that never reached the binding proves nothing about it.
        EXPECT_GT(f.pySteps, 0u);
    }
}

}  // namespace
