// Draws the walk: the episode's world (managers, host window titles, the
// sources the Data Source Manager lists), each step's operation, the
// source's answer to each call, and what notification procedures do. Every
// draw comes from the step's own seed, so a step replays alike when earlier
// steps are dropped while shrinking.
#ifndef KORVANE_RELIABILITY_GENERATOR_H
#define KORVANE_RELIABILITY_GENERATOR_H

#include <cstdint>
#include <string>
#include <vector>

#include "model.h"
#include "rng.h"

namespace testhost {
namespace walk {

struct EpisodeConfig {
    int managers = 1;
    bool memBuf[2] = {true, true};
    bool cHandle[2] = {false, false};  // made by korvane_manager_create
    bool python[2] = {false, false};   // ... through korvane.Manager (a walk with the Python binding)
    std::string titles[2];
    bool sharedHost = false;        // the second manager on the first one's host window
    bool hostsDestroyedFirst = false;  // the host windows go before the managers
    std::vector<TW_IDENTITY> sources;
};

EpisodeConfig DrawEpisode(std::uint64_t seed);

class Generator : public testhost::model::Drawer {
public:
    explicit Generator(const EpisodeConfig& config) : config_(config) {}

    void BeginStep(std::uint64_t seed) { rng_ = testhost::model::Rng(seed); }
    testhost::model::Op DrawStep(const testhost::model::Model& m);

    testhost::model::Answer DrawAnswer(const testhost::model::Model& m, int mgr, const testhost::Triplet& t,
                             const testhost::model::Fields& in) override;
    bool DrawReaction(const testhost::model::Model& m, int mgr, TW_UINT16 code, int depth, int index,
                      testhost::model::Op& op) override;

    // Constructions that must succeed (the last attempt of an episode).
    bool forceOpenDsm = false;

private:
    testhost::model::Op DrawOp(const testhost::model::Model& m, int mgr, bool nested);
    testhost::model::Op DrawCapabilityOp(int mgr);
    // A C function on a manager the C interface made.
    testhost::model::Op DrawCOp(const testhost::model::Model& m, int mgr, bool nested);
    // A use of the Python binding's objects on a manager it made.
    testhost::model::Op DrawPyOp(const testhost::model::Model& m, int mgr);
    void DrawSentMessage(const testhost::model::Model& m, testhost::model::Op& op);
    // Now and then, a source that dispatches a message to the event window
    // during this call (MSG_ENABLEDS, DAT_IMAGEMEMXFER).
    void DrawReentry(const testhost::model::Model& m, testhost::model::Answer& a);
    std::vector<unsigned char> DrawContainer(TW_UINT16 cap, TW_UINT16 conType);
    std::string DrawName();
    TW_UINT16 DrawCap();

    const EpisodeConfig& config_;
    testhost::model::Rng rng_{0};
    std::size_t cursor_ = static_cast<std::size_t>(-1);
    TW_UINT32 nextAppId_ = 1;
};

}  // namespace walk
}  // namespace testhost

#endif  // KORVANE_RELIABILITY_GENERATOR_H
