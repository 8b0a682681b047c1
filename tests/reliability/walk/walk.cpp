/*
 * Plays random episodes on a model of the managers and on the real library, and describes the
 * first difference found in each. Within an episode the model goes first and fills the shared
 * StepPlan with calls, answers, notifications and a result; RealSide then follows that same plan
 * and the two outcomes are compared. RunWalk draws recipes until its step budget is used,
 * RunEpisode plays one recipe, and Report shrinks a failing recipe to a shorter one that can be
 * replayed from text. The draws are seeded from the recipe, which is what makes replaying and
 * shrinking possible.
 */
#include "walk.h"

#include <win32_test.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "generator.h"
#include "compare.h"
#include "real_side.h"
#include "record_fields.h"
#include "scripted_dsm.h"

namespace testhost {
namespace walk {

using testhost::model::Model;
using testhost::model::Op;
using testhost::model::OpResult;
using testhost::model::StepPlan;

namespace {

// Bounds the candidate episodes Report reruns for one divergence; its last, traced run is not
// counted.
constexpr unsigned kShrinkTrials = 1500;
constexpr std::size_t kShrunkReports = 3;

std::string Hex(std::uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof(buf), "0x%" PRIx64, v);
    return buf;
}

}  // namespace

namespace {

// Puts a received call into the same field form the plan holds, so the two compare with ==. The
// raw view borrows pointers into call, and an absent identity or an empty record becomes null.
testhost::model::Fields ActualFields(const testhost::Call& call) {
    testhost::model::RawCall raw;
    raw.triplet = call.triplet;
    raw.origin = call.hasOrigin ? &call.origin : nullptr;
    raw.dest = call.hasDest ? &call.dest : nullptr;
    raw.record = call.record.empty() ? nullptr : call.record.data();
    raw.recordSize = call.record.size();
    raw.container = &call.container;
    return testhost::model::Project(raw);
}

std::string FieldDiff(const testhost::model::Fields& actual, const testhost::model::Fields& expected) {
    if (actual == expected) {
        return {};
    }
    return "received " + testhost::model::DescribeFields(actual) + "| the model expects " + testhost::model::DescribeFields(expected);
}

}  // namespace

// Empty when the received calls match the plan. It walks to the longer of the two lists: with 3
// calls received and 5 planned, calls 4 and 5 are reported as not sent. Field differences do not
// stop the walk, a different triplet does.
std::string CompareCalls(const StepPlan& plan) {
    std::string out;
    const std::vector<testhost::Call>& calls = testhost::Dsm::Get().Calls();
    const std::size_t n = std::max(calls.size(), plan.calls.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string index = "call " + std::to_string(i + 1) + ": ";
        if (i >= calls.size()) {
            out += index + "the library did not send " + testhost::Name(plan.calls[i].triplet) + "; ";
            continue;
        }
        if (i >= plan.calls.size()) {
            out += index + "the library sent " + testhost::Name(calls[i].triplet) + ", which the model does not; ";
            continue;
        }
        if (calls[i].triplet != plan.calls[i].triplet) {
            out += index + "the library sent " + testhost::Name(calls[i].triplet) + ", the model expects " +
                   testhost::Name(plan.calls[i].triplet) + "; ";
            // From here on the two lists may be shifted against each other, so comparing further
            // positions would only add noise.
            break;
        }
        const std::string diff = FieldDiff(ActualFields(calls[i]), plan.calls[i].in);
        if (!diff.empty()) {
            out += index + testhost::Name(calls[i].triplet) + " " + diff + "; ";
        }
    }
    return out;
}

// Empty when both sides agree on the step. Call it after the model and then the library have run
// the op, since it reads the plan the one filled and the log the other left.
std::string CompareStep(const Model& model, const RealSide& real, const StepPlan& plan, const OpResult& result) {
    std::string out = CompareCalls(plan);
    const RealSide::Log& log = real.StepLog();
    for (const std::string& p : log.problems) {
        out += p + "; ";
    }
    if (result != plan.result) {
        out += "result " + result.Describe() + ", the model says " + plan.result.Describe() + "; ";
    }
    // The counts are compared first because the loop below indexes both lists with one index.
    if (log.notifications.size() != plan.notifications.size()) {
        out += "the notification procedure ran " + std::to_string(log.notifications.size()) + " times, the model says " +
               std::to_string(plan.notifications.size()) + "; ";
    } else {
        for (std::size_t i = 0; i < log.notifications.size(); ++i) {
            if (log.notifications[i].mgr != plan.notifications[i].mgr ||
                log.notifications[i].code != plan.notifications[i].code) {
                out += "notification " + std::to_string(i + 1) + " got m" + std::to_string(log.notifications[i].mgr) +
                       " code " + Hex(log.notifications[i].code) + ", the model says m" +
                       std::to_string(plan.notifications[i].mgr) + " code " + Hex(plan.notifications[i].code) + "; ";
            }
        }
    }
    if (log.nestedResults != plan.nestedResults) {
        out += "results inside the notification procedure:";
        for (const OpResult& r : log.nestedResults) {
            out += " " + r.Describe();
        }
        out += ", the model says:";
        for (const OpResult& r : plan.nestedResults) {
            out += " " + r.Describe();
        }
        out += "; ";
    }
    // Looks at every manager, not just the one the op addressed, so a side effect on another
    // manager shows up in the step that caused it.
    for (std::size_t i = 0; i < model.managers.size(); ++i) {
        const std::string diff = real.Observe(static_cast<int>(i)).Diff(Expected(model.managers[i]));
        if (!diff.empty()) {
            out += "m" + std::to_string(i) + ": " + diff;
        }
    }
    const int queued = win32layer::test::QueuedMessages();
    if (queued != model.QueuedCount()) {
        out += std::to_string(queued) + " messages queued, the model says " + std::to_string(model.QueuedCount()) + "; ";
    }
    return out;
}

// Constructs manager mgr on both sides and returns the differences. The plan must be the one the
// model writes to, because the model's construction fills it and the library is then answered from
// it. A failure on both sides counts as agreement: the text is empty and constructed is false.
std::string ConstructBoth(Model& model, RealSide& real, StepPlan& plan, int mgr, bool memBuf, bool& constructed) {
    const bool modelOk = model.Construct(mgr);
    real.Follow(&plan);
    const testhost::model::ManagerState& made = model.managers[static_cast<std::size_t>(mgr)];
    const bool realOk = real.Construct(mgr, memBuf, made.cHandle, made.python);
    constructed = realOk;
    // The event window's handle is known only now.
    const auto& calls = testhost::Dsm::Get().Calls();
    // After a failed construction there is no manager to ask for its window, so the handle is read
    // from the first recorded call, or is null when no call was made.
    const HWND shown = realOk ? real.EventWindow(mgr) : calls.empty() ? nullptr : calls[0].RecordAs<HWND>();
    if (!plan.calls.empty()) {
        // The model could not know the handle when it planned this call. After a successful
        // construction the filled-in value makes CompareCalls check that the call carried the
        // manager's own event window.
        for (auto& field : plan.calls[0].in) {
            if (std::string(field.first) == "hwnd") {
                field.second = reinterpret_cast<std::uintptr_t>(shown);
            }
        }
    }
    std::string diff = CompareCalls(plan);
    for (const std::string& p : real.StepLog().problems) {
        diff += p + "; ";
    }
    if (realOk != modelOk) {
        diff += std::string("the constructor ") + (realOk ? "succeeded" : "threw") + ", the model says it " +
                (modelOk ? "succeeds" : "throws") + "; ";
    }
    testhost::model::ManagerState& m = model.managers[static_cast<std::size_t>(mgr)];
    if (realOk && modelOk) {
        // Must be stored before the comparison on the next line, and stays in the model for the
        // comparisons of later steps.
        m.eventWnd = reinterpret_cast<std::uintptr_t>(shown);
        diff += real.Observe(mgr).Diff(Expected(m));
    }
    return diff;
}

void Trace(std::string& out, const std::string& title, const StepPlan& plan) {
    out += title + " -> " + plan.result.Describe() + "\n";
    for (const testhost::model::PlannedCall& c : plan.calls) {
        out += "      m" + std::to_string(c.mgr) + " " + testhost::Name(c.triplet) + ": " + c.answer.Describe(c.triplet) + "\n";
    }
    std::size_t nested = 0;
    for (const testhost::model::Notification& n : plan.notifications) {
        out += "      notification m" + std::to_string(n.mgr) + " " + Hex(n.code) + " runs:";
        for (const Op& op : n.ops) {
            out += " [" + op.Describe() + "]";
            ++nested;
        }
        out += "\n";
    }
    (void)nested;
}

namespace {


// One run of one recipe, holding the model, its generator, the plan both sides share and the first
// divergence. It keeps a reference to the recipe, which must outlive it. Null trace or counter
// pointers switch those outputs off.
class Episode {
public:
    Episode(const EpisodeRecipe& recipe, std::string* trace, std::uint64_t* cSteps, std::uint64_t* pySteps)
        : recipe_(recipe), trace_(trace), cSteps_(cSteps), pySteps_(pySteps), config_(DrawEpisode(recipe.seed)), gen_(config_), model_(gen_, plan_) {}

    Divergence Run() {
        // The leak checks use differences from these counts, so blocks and windows that existed
        // before the episode do not matter.
        const int globalsBefore = win32layer::test::LiveGlobalBlocks();
        const int windowsBefore = win32layer::test::LiveWindows();
        {
            // The inner scope destroys RealSide before the counts are taken again. Teardown runs
            // even after a failed construction or step, so what was built still gets destroyed.
            RealSide real;
            testhost::PumpWatchdog watchdog(60000);
            if (ConstructAll(real)) {
                Steps(real);
            }
            Teardown(real);
            if (watchdog.fired() && !d_.found) {
                Diverge(static_cast<int>(recipe_.steps.size()), "a wait loop hung (the watchdog ended it)");
            }
        }
        if (!d_.found && win32layer::test::LiveGlobalBlocks() != globalsBefore) {
            Diverge(static_cast<int>(recipe_.steps.size()),
                    std::to_string(win32layer::test::LiveGlobalBlocks() - globalsBefore) + " global memory blocks leaked");
        }
        if (!d_.found && win32layer::test::LiveWindows() != windowsBefore) {
            Diverge(static_cast<int>(recipe_.steps.size()),
                    std::to_string(win32layer::test::LiveWindows() - windowsBefore) + " windows left behind");
        }
        return d_;
    }

private:
    // Keeps the first divergence and ignores later ones, which may merely follow from it. The step
    // is -1 for construction, a zero-based index for a step, and the number of steps for teardown,
    // a hang or a leak.
    void Diverge(int step, const std::string& what) {
        if (!d_.found) {
            d_.found = true;
            d_.step = step;
            d_.what = what;
        }
    }

    bool ConstructAll(RealSide& real) {
        model_.managers.resize(static_cast<std::size_t>(config_.managers));
        // Host windows are made in a pass of their own, before any manager. Manager 1 can share
        // the host of manager 0 because that one was added in the previous round.
        for (int i = 0; i < config_.managers; ++i) {
            testhost::model::ManagerState& m = model_.managers[static_cast<std::size_t>(i)];
            m.memBuf = config_.memBuf[i];
            m.cHandle = config_.cHandle[i];
            m.python = config_.python[i];
            m.title = config_.titles[i];
            if (i == 1 && config_.sharedHost) {
                real.ShareHost(0);
            } else {
                real.AddHost(m.title);
            }
            m.hostWnd = reinterpret_cast<std::uintptr_t>(real.HostWindow(i));
        }
        for (int i = 0; i < config_.managers; ++i) {
            // Retries while both sides agree that construction failed; success or a divergence
            // ends the loop. Each attempt gets its own seed: manager 1, attempt 2 mixes in 0x10000
            // + 18 = 0x10012. From the fourth attempt on, forceOpenDsm is set.
            for (int attempt = 0;; ++attempt) {
                gen_.BeginStep(testhost::model::MixSeed(recipe_.seed, 0x10000u + static_cast<unsigned>(i * 16 + attempt)));
                gen_.forceOpenDsm = attempt >= 3;
                plan_.Clear();
                bool realOk = false;
                const std::string diff = ConstructBoth(model_, real, plan_, i, config_.memBuf[i], realOk);
                if (trace_ != nullptr) {
                    Trace(*trace_, "  construct m" + std::to_string(i), plan_);
                }
                if (!diff.empty()) {
                    Diverge(-1, "construction of m" + std::to_string(i) + ": " + diff);
                    return false;
                }
                if (realOk) {
                    break;
                }
            }
        }
        return true;
    }

    // The op is drawn from the model's current state, so the same step seed can give a different
    // op once earlier steps are removed. The plan is cleared before the model runs and must be
    // complete before the library follows it.
    void Steps(RealSide& real) {
        for (std::size_t k = 0; k < recipe_.steps.size(); ++k) {
            gen_.BeginStep(recipe_.steps[k]);
            plan_.Clear();
            const Op op = gen_.DrawStep(model_);
            if (cSteps_ != nullptr && op.kind == testhost::model::OpKind::CCall) {
                ++*cSteps_;
            }
            if (pySteps_ != nullptr && op.kind == testhost::model::OpKind::PyCall) {
                ++*pySteps_;
            }
            try {
                // The model's result goes into the plan, where CompareStep looks for it.
                plan_.result = model_.Exec(op);
            } catch (const testhost::model::ModelError& e) {
                Diverge(static_cast<int>(k), std::string("the walk drew a step the model cannot run: ") + e.what());
                return;
            }
            real.Follow(&plan_);
            const OpResult result = real.Exec(op);
            const std::string diff = CompareStep(model_, real, plan_, result);
            if (trace_ != nullptr) {
                Trace(*trace_, "  step " + std::to_string(k + 1) + ": " + op.Describe(), plan_);
            }
            if (!diff.empty()) {
                Diverge(static_cast<int>(k), op.Describe() + ": " + diff);
                return;
            }
        }
    }

    // Ends the episode in step on both sides. Pending messages are removed without being
    // dispatched, and the model's queue and quit flag are reset to match, since PeekMessage also
    // takes out a pending WM_QUIT.
    void Teardown(RealSide& real) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        model_.queue.clear();
        model_.quitFlag = false;
        // A host that destroys its window first takes the event windows
        // with it; the destructors then find them gone, which they ignore.
        if (config_.hostsDestroyedFirst) {
            real.DestroyHosts();
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            }
        }
        for (int i = 0; i < config_.managers; ++i) {
            if (!real.Exists(i)) {
                continue;
            }
            gen_.BeginStep(testhost::model::MixSeed(recipe_.seed, 0x20000u + static_cast<unsigned>(i)));
            plan_.Clear();
            const bool cHandle = model_.managers[static_cast<std::size_t>(i)].cHandle;
            // The model's plain Destroy gives no status, so 0 is expected, which is what
            // RealSide::Destroy returns for a manager without a C handle.
            const std::int32_t expected = cHandle ? model_.DestroyCHandle(i) : (model_.Destroy(i), 0);
            real.Follow(&plan_);
            const bool shown = !real.IsPython(i);
            const std::int32_t status = real.Destroy(i);
            std::string diff = CompareCalls(plan_);
            if (shown && status != expected) {
                diff += "korvane_manager_destroy returned " + std::to_string(status) + ", the model says " +
                        std::to_string(expected) + "; ";
            }
            // There is no early return here: the remaining managers still have to be destroyed
            // after a divergence.
            if (!diff.empty()) {
                Diverge(static_cast<int>(recipe_.steps.size()), "destruction of m" + std::to_string(i) + ": " + diff);
            }
        }
        real.Follow(nullptr);
        real.Clear();
    }

    const EpisodeRecipe& recipe_;
    std::string* trace_;
    std::uint64_t* cSteps_;
    std::uint64_t* pySteps_;
    EpisodeConfig config_;
    Generator gen_;
    StepPlan plan_;
    Model model_;
    Divergence d_;
};

}  // namespace

// Depends on nothing but its two arguments. Each step has a seed of its own, so Report can erase
// steps without changing the seeds of the others.
EpisodeRecipe DrawRecipe(std::uint64_t walkSeed, std::uint64_t episode) {
    EpisodeRecipe recipe;
    recipe.seed = testhost::model::MixSeed(walkSeed, episode);
    testhost::model::Rng r(testhost::model::MixSeed(recipe.seed, 7));
    const unsigned n = 20 + r.Below(380);
    for (unsigned i = 0; i < n; ++i) {
        recipe.steps.push_back(testhost::model::MixSeed(recipe.seed, 100 + i));
    }
    return recipe;
}

std::string EpisodeRecipe::Replay() const {
    std::string out = Hex(seed) + ":";
    for (std::size_t i = 0; i < steps.size(); ++i) {
        out += (i == 0 ? "" : ",") + Hex(steps[i]);
    }
    return out;
}

// Reads what Replay writes; base 0 lets strtoull accept the 0x prefix. "0x1f:0x2,0x3" gives seed
// 31 and steps 2 and 3. Without a colon it returns false and leaves recipe untouched; nothing
// after the colon means no steps.
bool EpisodeRecipe::Parse(const std::string& text, EpisodeRecipe& recipe) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    recipe = EpisodeRecipe{};
    recipe.seed = std::strtoull(text.substr(0, colon).c_str(), nullptr, 0);
    std::size_t at = colon + 1;
    while (at < text.size()) {
        std::size_t comma = text.find(',', at);
        if (comma == std::string::npos) {
            comma = text.size();
        }
        recipe.steps.push_back(std::strtoull(text.substr(at, comma - at).c_str(), nullptr, 0));
        at = comma + 1;
    }
    return true;
}

Divergence RunEpisode(const EpisodeRecipe& recipe, std::string* trace, std::uint64_t* cSteps, std::uint64_t* pySteps) {
    return Episode(recipe, trace, cSteps, pySteps).Run();
}

// Shrinks by rerunning the recipe with chunks of steps left out and keeping a candidate that still
// diverges. Steps after the failing one are cut first; a divergence in construction or teardown
// keeps the full list to start from.
std::string Report(const EpisodeRecipe& recipe, const Divergence& d) {
    EpisodeRecipe current = recipe;
    if (d.step >= 0 && static_cast<std::size_t>(d.step) < current.steps.size()) {
        current.steps.resize(static_cast<std::size_t>(d.step) + 1);
    }
    const std::size_t prefix = current.steps.size();
    unsigned trials = 0;
    // Starts at half the steps and is halved when a whole pass removes nothing: 10 steps that all
    // prove necessary are tried in chunks of 5, 2 and 1.
    std::size_t chunk = std::max<std::size_t>(1, current.steps.size() / 2);
    while (trials < kShrinkTrials && !current.steps.empty()) {
        bool removed = false;
        for (std::size_t start = 0; start < current.steps.size() && trials < kShrinkTrials;) {
            EpisodeRecipe candidate = current;
            const std::size_t end = std::min(start + chunk, candidate.steps.size());
            candidate.steps.erase(candidate.steps.begin() + static_cast<std::ptrdiff_t>(start),
                                  candidate.steps.begin() + static_cast<std::ptrdiff_t>(end));
            ++trials;
            const Divergence cd = RunEpisode(candidate);
            // Any divergence counts, not necessarily the one in d, which is why the report prints
            // the text of the shrunk run as well. After a removal start stays put, because the
            // following steps have moved into its place.
            if (cd.found) {
                if (cd.step >= 0 && static_cast<std::size_t>(cd.step) < candidate.steps.size()) {
                    candidate.steps.resize(static_cast<std::size_t>(cd.step) + 1);
                }
                current = candidate;
                removed = true;
            } else {
                start += chunk;
            }
        }
        if (!removed) {
            // A full pass of single steps removed nothing, so no step can be left out on its own.
            if (chunk == 1) {
                break;
            }
            chunk /= 2;
        }
    }
    std::string trace;
    // The trials ran without a trace, so the final recipe is run once more to record one.
    const Divergence last = RunEpisode(current, &trace);
    std::string out = "model walk divergence, episode " + Hex(recipe.seed) + ", step " + std::to_string(d.step + 1) +
                      ": " + d.what + "\n";
    out += "shortest failing prefix: " + std::to_string(prefix) + " steps; shrunk to " +
           std::to_string(current.steps.size()) + " steps, which end with: " + last.what + "\n";
    out += "replay: KORVANE_MODEL_REPLAY=" + current.Replay() + "\n";
    out += "trace of the shrunk run:\n" + trace;
    return out;
}

// Plays episodes until the budget is used, cutting the last recipe to fit: with 100 steps asked
// for and 60 done, an episode of 70 is cut to 40. A diverging episode counts with its full length,
// even though it stopped earlier.
WalkFigures RunWalk(std::uint64_t seed, std::uint64_t steps) {
    WalkFigures figures;
    for (std::uint64_t episode = 0; figures.steps < steps; ++episode) {
        EpisodeRecipe recipe = DrawRecipe(seed, episode);
        if (recipe.steps.size() > steps - figures.steps) {
            recipe.steps.resize(static_cast<std::size_t>(steps - figures.steps));
        }
        const Divergence d = RunEpisode(recipe, nullptr, &figures.cSteps, &figures.pySteps);
        figures.steps += recipe.steps.size();
        ++figures.episodes;
        if (d.found) {
            ++figures.divergences;
            // Shrinking may rerun many episodes, so later divergences get a one-line entry with
            // the unshrunk recipe. Beyond 20 reports they are just counted.
            if (figures.reports.size() < kShrunkReports) {
                figures.reports.push_back(Report(recipe, d));
            } else if (figures.reports.size() < 20) {
                figures.reports.push_back("model walk divergence, episode " + Hex(recipe.seed) + " (replay: KORVANE_MODEL_REPLAY=" +
                                          recipe.Replay() + "), step " + std::to_string(d.step + 1) + ": " + d.what);
            }
        }
    }
    return figures;
}

}  // namespace walk
}  // namespace testhost
