// The library against the model of its state tables, over random walks of
// public operations with a scripted source giving every answer.
//
// Environment (for long runs and replays):
//   KORVANE_MODEL_STEPS   steps to run (default 100000)
//   KORVANE_MODEL_SEED    seed of the walk (default 20261222)
//   KORVANE_MODEL_REPLAY  one episode, as a divergence report prints it
//   KORVANE_MODEL_TRACE   print the trace of the walk's first episode
#include "walk_from_environment.h"

namespace {

TEST(ModelWalk, LibraryFollowsTheStateTables) {
    testhost::walk::WalkFigures f;
    std::uint64_t seed = 0;
    if (testhost::walk::WalkFromEnvironment(20261222, f, seed)) {
        std::printf("KORVANE-FIGURES model: seed %" PRIu64 ", %" PRIu64 " steps in %" PRIu64 " episodes (%" PRIu64
                    " through the C interface), %" PRIu64 " divergences\n",
                    seed, f.steps, f.episodes, f.cSteps, f.divergences);
    }
}

}  // namespace
