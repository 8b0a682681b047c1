// The random walk: episodes of steps drawn from seeds, each run on the
// model and on the library and compared after every step; a divergence is
// shrunk to a short list of steps that still diverges and reported with
// the seeds that replay it.
#ifndef KORVANE_RELIABILITY_WALK_H
#define KORVANE_RELIABILITY_WALK_H

#include <cstdint>
#include <string>
#include <vector>

namespace testhost {
namespace walk {

// An episode: its own seed (managers, windows, sources) and one seed per
// step.
struct EpisodeRecipe {
    std::uint64_t seed = 0;
    std::vector<std::uint64_t> steps;
    std::string Replay() const;  // the KORVANE_MODEL_REPLAY value for it
    static bool Parse(const std::string& text, EpisodeRecipe& recipe);
};

struct Divergence {
    bool found = false;
    int step = -1;  // -1: at construction; steps.size(): at destruction or after
    std::string what;
};

// The episode numbered `index` of the walk drawn from `seed`.
EpisodeRecipe DrawRecipe(std::uint64_t seed, std::uint64_t index);

// Runs one episode on a fresh set of managers; `trace` (optional) receives
// every step with its calls and answers, `cSteps` and `pySteps` (optional)
// count the steps that called the C interface and the Python binding.
Divergence RunEpisode(const EpisodeRecipe& recipe, std::string* trace = nullptr, std::uint64_t* cSteps = nullptr,
                      std::uint64_t* pySteps = nullptr);

struct WalkFigures {
    std::uint64_t steps = 0;
    std::uint64_t episodes = 0;
    std::uint64_t divergences = 0;
    std::uint64_t cSteps = 0;  // through the C interface
    std::uint64_t pySteps = 0;  // through the Python binding
    std::vector<std::string> reports;  // one per divergence (the first few shrunk)
};

// Episodes drawn from `seed` until `steps` steps have run.
WalkFigures RunWalk(std::uint64_t seed, std::uint64_t steps);

// Shrinks a diverging episode and describes it.
std::string Report(const EpisodeRecipe& recipe, const Divergence& d);

}  // namespace walk
}  // namespace testhost

#endif  // KORVANE_RELIABILITY_WALK_H
