/*
 * Builds the scenarios as lists of operations and runs one of them on the model and on the real
 * library in step, with the same numbered call failing on both sides. For each operation the model
 * goes first and fills a plan, the real side follows that plan, and the two are compared; the
 * first difference is kept as the outcome. GoodSource fails the model's calls by its own counters
 * while Arm sets the hooks for the real ones, so both counts have to start at the same moment.
 * After the steps come recovery, destruction, the call counts and the leak checks.
 */
#include "sweep.h"

#include <win32_test.h>

#include "compare.h"
#include "good_source.h"
#include "heap_faults.h"
#include "real_side.h"
#include "scripted_dsm.h"

namespace testhost {
namespace sweep {
namespace {

using testhost::model::CFunction;
using testhost::model::Op;
using testhost::model::OpKind;

Op Make(OpKind kind) {
    Op op;
    op.kind = kind;
    return op;
}

Op Open() {
    Op op = Make(OpKind::OpenDS);
    op.name = kSourceName;
    return op;
}

Op SetResolution() {
    Op op = Make(OpKind::SetFix32);
    op.which = 0;  // SetImageXRes
    op.value = 300;
    return op;
}

Op SetPixelType() {
    Op op = Make(OpKind::SetUint16);
    op.which = 0;  // SetImagePixelType
    op.value = TWPT_RGB;
    return op;
}

Op ReadResolution() {
    Op op = Make(OpKind::ReadFix32);
    op.which = 0;  // GetImageXRes
    return op;
}

Op GetPixelType() {
    Op op = Make(OpKind::GetCapability);
    op.cap = ICAP_PIXELTYPE;
    op.msg = MSG_GETCURRENT;
    return op;
}

Op ImageInfo() {
    Op op = Make(OpKind::ImageRecord);
    op.which = 0;
    op.record.assign(sizeof(TW_IMAGEINFO), 0);
    return op;
}

// Enabled without the source's dialog, the ready event posted and waited
// for (WM_QUIT behind it, so a lost event cannot block), the image started.
std::vector<Op> EnableAndAwait(const Op& wait) {
    Op enable = Make(OpKind::StartTransfer);
    enable.showUI = 0;
    Op event = Make(OpKind::PostEvent);
    // The same message GoodSource sends when it reenters. Its MSG_PROCESSEVENT answer turns an
    // event into MSG_XFERREADY.
    event.message = WM_USER + 0x100;
    // The caller chooses the kind of wait and its limit; the flag is set on a copy, so every wait
    // built here has the quit behind it.
    Op quitFirst = wait;
    quitFirst.postQuitFirst = true;
    return {enable, event, quitFirst};
}

// The common start of the scenarios that take an image outside a notification. It stops right
// after StartImage, with no strip fetched, so that each caller adds its own fetches and its own
// way to end.
std::vector<Op> UpToTheImage() {
    std::vector<Op> ops = {Open(), SetResolution()};
    for (const Op& op : EnableAndAwait(Make(OpKind::WaitTillDSReady))) {
        ops.push_back(op);
    }
    ops.push_back(ImageInfo());
    ops.push_back(Make(OpKind::StartImage));
    return ops;
}

// The value is unsigned, so a count of -1 is passed as 0xFFFF, its 16-bit form.
Op Feeder(int which, TW_UINT32 value) {
    Op op = Make(OpKind::FeederSetting);
    op.which = which;
    op.value = value;
    return op;
}

// A C function, and the condition code a C host reads after it (asked
// only after a failure).
std::vector<Op> C(CFunction f, bool quitFirst = false) {
    // The quit flag goes on the function's own operation and not on the condition code's, so a
    // wait has one quit posted behind it, not two.
    Op op = Make(OpKind::CCall);
    op.which = static_cast<int>(f);
    op.postQuitFirst = quitFirst;
    op.limit = INFINITE;
    if (f == CFunction::OpenSource) {
        op.name = kSourceName;
    }
    Op condition = Make(OpKind::CCall);
    condition.which = static_cast<int>(CFunction::ConditionCode);
    return {op, condition};
}

void Append(std::vector<Op>& ops, const std::vector<Op>& more) { ops.insert(ops.end(), more.begin(), more.end()); }

// The C host's road (examples/scan_page.c): one page, or a feeder batch
// of `pages` (0: one page ended with korvane_end_image).
Scenario CHost(int pages, const std::string& name) {
    Scenario s{name, {}, {}, pages};
    s.cHost = true;
    Append(s.ops, C(CFunction::OpenSource));
    if (pages > 0) {
        // The feeder's settings through the members of the handle's class.
        Append(s.ops, {Feeder(1, TRUE), Feeder(6, 0xFFFF)});
    }
    Append(s.ops, C(CFunction::Enable));
    Op event = Make(OpKind::PostEvent);
    event.message = WM_USER + 0x100;
    s.ops.push_back(event);
    Append(s.ops, C(pages > 0 ? CFunction::WaitReadyFor : CFunction::WaitReady, true));
    Append(s.ops, C(CFunction::GetImageInfo));
    // With pages at 0 the loop still runs once, for the single page that EndImage finishes.
    for (int page = 0; page < (pages > 0 ? pages : 1); ++page) {
        Append(s.ops, C(CFunction::StartImage));
        // One read more than there are strips: for 3 strips i runs from 0 to 3, so the read after
        // the last strip is checked too.
        for (int i = 0; i <= s.strips; ++i) {
            Append(s.ops, C(CFunction::ReadStrip));
        }
        Append(s.ops, C(pages > 0 ? CFunction::NextImage : CFunction::EndImage));
    }
    Append(s.ops, C(CFunction::Disable));
    Append(s.ops, C(CFunction::CloseSource));
    return s;
}

// Sheets from the feeder after one ready event, each taken whole in
// `strips` strips and ended with NextImage, the last one ending the batch.
Scenario FeederBatch(int pages, int strips, const std::string& name) {
    // The page count also goes into the scenario as batchPages, so that the source's countdown
    // reaches 0 at the last NextImage. For 3 pages of 3 strips the list has 4 operations to set
    // up, 3 to enable and wait, 6 for each page and 2 to close, 27 in all.
    Op wait = Make(OpKind::WaitTillDSReadyFor);
    wait.limit = INFINITE;
    Scenario s{name, {}, {}, pages};
    s.strips = strips;
    // SetFeederEnabled(TRUE), SetXferCount(-1), GetFeederLoaded().
    s.ops = {Open(), Feeder(1, TRUE), Feeder(6, 0xFFFF), Feeder(4, 0)};
    for (const Op& op : EnableAndAwait(wait)) {
        s.ops.push_back(op);
    }
    for (int page = 0; page < pages; ++page) {
        s.ops.push_back(Make(OpKind::StartImage));
        for (int i = 0; i <= strips; ++i) {
            s.ops.push_back(Make(OpKind::FetchData));
        }
        s.ops.push_back(Make(OpKind::NextImage));
    }
    s.ops.push_back(Make(OpKind::EndTransfer));
    s.ops.push_back(Make(OpKind::CloseDS));
    return s;
}

std::vector<Scenario> MakeScenarios() {
    std::vector<Scenario> s;
    // With no operations of its own, this one still runs construction, both rounds of Recovery and
    // destruction.
    s.push_back({"construct and destroy", {}, {}});
    s.push_back({"open, negotiate, close",
                 {Open(), SetResolution(), SetPixelType(), ReadResolution(), GetPixelType(),
                  Make(OpKind::IsDSUIControllable), Make(OpKind::CloseDS)},
                 {}});
    {
        std::vector<Op> ops = UpToTheImage();
        // Three strips and one fetch beyond them.
        for (int i = 0; i < 4; ++i) {
            ops.push_back(Make(OpKind::FetchData));
        }
        for (OpKind k : {OpKind::EndImage, OpKind::EndTransfer, OpKind::CloseDS}) {
            ops.push_back(Make(k));
        }
        s.push_back({"one whole acquisition", ops, {}});
    }
    {
        std::vector<Op> ops = UpToTheImage();
        // One strip of three is taken, so EndTransfer meets an image that is still under way.
        ops.push_back(Make(OpKind::FetchData));
        ops.push_back(Make(OpKind::EndTransfer));
        ops.push_back(Make(OpKind::CloseDS));
        s.push_back({"an acquisition ended by EndTransfer", ops, {}});
    }
    {
        std::vector<Op> ops = UpToTheImage();
        // As above, but CloseDS comes with both the image and the transfer still open.
        ops.push_back(Make(OpKind::FetchData));
        ops.push_back(Make(OpKind::CloseDS));
        s.push_back({"an acquisition ended by CloseDS", ops, {}});
    }
    {
        // The image taken inside the notification procedure while the host
        // waits, the wait ended from there.
        Op enable = Make(OpKind::StartTransfer);
        Op notify = Make(OpKind::SetNotification);
        notify.on = true;
        Op event = Make(OpKind::PostEvent);
        event.message = WM_USER + 0x100;
        Op wait = Make(OpKind::Wait);
        // A failure can keep the reaction list from reaching EndWait; the quit behind the event
        // then ends the wait.
        wait.postQuitFirst = true;
        Scenario in{"an acquisition inside the notification procedure",
                    {Open(), notify, enable, event, wait, Make(OpKind::EndTransfer), Make(OpKind::CloseDS)},
                    {Make(OpKind::StartImage)}};
        for (int i = 0; i < 4; ++i) {
            in.onReady.push_back(Make(OpKind::FetchData));
        }
        in.onReady.push_back(Make(OpKind::EndImage));
        // EndWait has to be the last of the seven reactions, since the image is to be complete
        // before the host's wait returns.
        in.onReady.push_back(Make(OpKind::EndWait));
        s.push_back(in);
    }
    s.push_back(FeederBatch(3, 3, "a feeder batch of three pages"));
    // More pending transfers, and pages of more strips each.
    s.push_back(FeederBatch(5, 7, "a feeder batch of five pages of seven strips"));
    {
        // The source's dialog pumps inside MSG_ENABLEDS and the ready event
        // comes there: the whole image is taken before enabling returns.
        Op notify = Make(OpKind::SetNotification);
        notify.on = true;
        Scenario in{"an acquisition inside MSG_ENABLEDS",
                    {Open(), notify, Make(OpKind::StartTransfer), Make(OpKind::EndTransfer), Make(OpKind::CloseDS)},
                    {Make(OpKind::StartImage)}};
        for (int i = 0; i < 4; ++i) {
            in.onReady.push_back(Make(OpKind::FetchData));
        }
        in.onReady.push_back(Make(OpKind::EndImage));
        in.reenterDuring = testhost::kEnableDs;
        s.push_back(in);
    }
    // The source pumps inside DAT_IMAGEMEMXFER, and the handler ends the
    // image there, or starts it again.
    for (const OpKind reaction : {OpKind::EndImage, OpKind::StartImage}) {
        Op notify = Make(OpKind::SetNotification);
        notify.on = true;
        std::vector<Op> ops = UpToTheImage();
        // Notification is switched on only after the image has started. Earlier, the awaited ready
        // event could already run the reaction, and it is meant for the event that arrives inside
        // the first DAT_IMAGEMEMXFER.
        ops.push_back(notify);
        for (int i = 0; i < 4; ++i) {
            ops.push_back(Make(OpKind::FetchData));
        }
        Scenario in{reaction == OpKind::EndImage ? "an image ended inside DAT_IMAGEMEMXFER"
                                                 : "an image started again inside DAT_IMAGEMEMXFER",
                    ops, {Make(reaction)}};
        in.reenterDuring = testhost::kImageMemXfer;
        s.push_back(in);
    }
    {
        // The host's main window closes while it waits: the quit ends the
        // wait and is still there for the next loop, which it ends too.
        Op notify = Make(OpKind::SetNotification);
        notify.on = true;
        Op event = Make(OpKind::PostEvent);
        event.message = WM_USER + 0x100;
        Op quit = Make(OpKind::QuitMessage);
        quit.value = 9;
        s.push_back({"a quit during a wait",
                     {Open(), notify, Make(OpKind::StartTransfer), event, event, Make(OpKind::PostQuit),
                      Make(OpKind::Wait), Make(OpKind::WaitTillDSClose), Make(OpKind::Pump),
                      Make(OpKind::EndTransfer), Make(OpKind::CloseDS)},
                     {quit}});
    }
    s.push_back(CHost(0, "the C host's page"));
    s.push_back(CHost(3, "the C host's feeder batch of three pages"));
    return s;
}

// What a host does to end its work whatever state the failure left.
std::vector<Op> Recovery(bool cHost) {
    // The order is from the inside out: image, transfer, source. The C host goes the same way
    // through its own functions, each followed by its condition code.
    if (!cHost) {
        return {Make(OpKind::EndImage), Make(OpKind::EndTransfer), Make(OpKind::CloseDS)};
    }
    std::vector<Op> ops;
    for (CFunction f : {CFunction::EndImage, CFunction::Disable, CFunction::CloseSource}) {
        Append(ops, C(f));
    }
    return ops;
}

void ArmOne(Point point, int n) {
    switch (point) {
    case Point::GlobalAlloc: win32layer::test::FailNth(win32layer::test::Op::GlobalAlloc, n); break;
    case Point::CreateWindow: win32layer::test::FailNth(win32layer::test::Op::CreateWindowExA, n); break;
    case Point::SetWindowLong: win32layer::test::FailNth(win32layer::test::Op::SetWindowLongA, n); break;
    case Point::LoadLibrary: win32layer::test::FailNth(win32layer::test::Op::LoadLibraryA, n); break;
    case Point::RegisterClass: win32layer::test::FailNth(win32layer::test::Op::RegisterClassA, n); break;
    case Point::Heap: testhost::heap::FailNth(n); break;
    case Point::HeapFrom: testhost::heap::FailFrom(n); break;
    // Point::None and the Dsm points have no hook to set: GoodSource gives those answers itself,
    // and the real side receives them through the plan.
    default: break;
    }
}

void Arm(Point point, int n, Point point2, int n2) {
    // Clearing comes before both failures are set, or it would wipe the first. It covers the Win32
    // layer only; Go resets the heap hook just before it calls this.
    win32layer::test::ClearFailures();
    ArmOne(point, n);
    ArmOne(point2, n2);
}

// One run of one scenario. The counters in source_ are never set back, so an object is good for a
// single Go, and the point and n given to Go must be those given to the constructor: the
// constructor's fail the model's calls, Go's fail the real ones.
class Runner {
public:
    Runner(const Scenario& scenario, Point point, int n, bool fresh)
        : scenario_(scenario), source_(point, n, scenario), model_(source_, plan_) {
        // Loading the Manager and registering the class happen once in a process. A run that is
        // not fresh tells the model both are done, so it relies on an earlier run having done
        // them; otherwise the two sides would disagree about those calls.
        model_.dsmLoaded = model_.classRegistered = !fresh;
    }

    Outcome Go(Point point, int n, Point point2, int n2) {
        source_.AlsoFail(point2, n2);
        // Taken before the real side exists and compared after its scope has closed, so that what
        // the real side itself holds does not count as a leak.
        const int globalsBefore = win32layer::test::LiveGlobalBlocks();
        const int windowsBefore = win32layer::test::LiveWindows();
        {
            testhost::walk::RealSide real;
            testhost::PumpWatchdog watchdog(30000);
            model_.managers.resize(1);
            model_.managers[0].memBuf = true;
            model_.managers[0].cHandle = scenario_.cHost;
            model_.managers[0].title = "Korvane Sweep";
            real.AddHost(model_.managers[0].title);
            // The model is given the real window handle, so that handles in the expected calls can
            // match the actual ones.
            model_.managers[0].hostWnd = reinterpret_cast<std::uintptr_t>(real.HostWindow(0));
            // Counting starts after the host has been added, so calls made for the host's own
            // window take no number. The failures are armed last, right before the first
            // construction.
            win32layer::test::ResetCounts();
            testhost::heap::Reset();
            Arm(point, n, point2, n2);
            Body(real, point);
            // What the scenario left queued (a WM_QUIT behind a wait that
            // ended early) must not reach the next run.
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            }
            // The real queue has just been drained, so the model's queue and quit flag are emptied
            // to match.
            model_.queue.clear();
            model_.quitFlag = false;
            if (real.Exists(0)) {
                plan_.Clear();
                // The plain Destroy has no status to compare, so the comma expression gives 0 for
                // it; a C handle's destruction is compared by the status it returns. The model
                // goes first here too, as it fills the plan that the real side follows.
                const std::int32_t expected = scenario_.cHost ? model_.DestroyCHandle(0) : (model_.Destroy(0), 0);
                real.Follow(&plan_);
                const std::int32_t status = real.Destroy(0);
                std::string diff = testhost::walk::CompareCalls(plan_);
                if (status != expected) {
                    diff += "korvane_manager_destroy returned " + std::to_string(status) + ", the model says " +
                            std::to_string(expected);
                }
                Check("destruction", diff);
            }
            // Has to come after destruction, whose calls are part of the count, and before the
            // heap hook is reset. The failures are still armed until then, so the Nth call may
            // also fall within destruction.
            Count(real);
            win32layer::test::ClearFailures();
            testhost::heap::Reset();
            real.Follow(nullptr);
            real.Clear();
            if (watchdog.fired()) {
                Check("waiting", "a wait loop hung (the watchdog ended it)");
            }
        }
        // Tests for any difference, so blocks missing at the end are reported as well, as a
        // negative number. With 4 blocks before and 6 after, the text says 2.
        if (win32layer::test::LiveGlobalBlocks() != globalsBefore) {
            Check("the end", std::to_string(win32layer::test::LiveGlobalBlocks() - globalsBefore) + " global memory blocks leaked");
        }
        if (testhost::heap::LiveLibraryBlocks() != 0) {
            Check("the end", std::to_string(testhost::heap::LiveLibraryBlocks()) + " heap blocks of the library leaked");
        }
        if (win32layer::test::LiveWindows() != windowsBefore) {
            Check("the end", std::to_string(win32layer::test::LiveWindows() - windowsBefore) + " windows left behind");
        }
        return outcome_;
    }

private:
    // An empty diff means agreement. Only the first difference is kept, since later ones may be
    // mere consequences of it.
    void Check(const std::string& where, const std::string& diff) {
        if (!diff.empty() && outcome_.ok) {
            outcome_.ok = false;
            outcome_.what = where + ": " + diff;
        }
    }

    void Body(testhost::walk::RealSide& real, Point point) {
        bool constructed = false;
        // One attempt more than there are failures, each of which may
        // refuse a construction.
        for (int attempt = 0; attempt < 3 && !constructed; ++attempt) {
            plan_.Clear();
            Check("construction", testhost::walk::ConstructBoth(model_, real, plan_, 0, true, constructed));
        }
        // Only the C host with HeapFrom may end here without a manager. Any other failure has
        // passed by the third attempt, so having no manager then is an error.
        if (!constructed) {
            // The C interface allocates its handle: with every allocation
            // failing no handle can be had, as the model agreed.
            if (!(scenario_.cHost && point == Point::HeapFrom)) {
                Check("construction", "no manager after the failure has passed");
            }
            return;
        }
        std::vector<Op> ops = scenario_.ops;
        // Recovery runs twice because the failure may fall on the first round itself: if the Nth
        // call is the one that closes the source, the second round can still close it.
        for (int round = 0; round < 2; ++round) {
            for (const Op& op : Recovery(scenario_.cHost)) {
                ops.push_back(op);
            }
        }
        for (const Op& op : ops) {
            // After a difference the two sides are no longer in the same state, and further
            // comparisons would mean nothing.
            if (!outcome_.ok) {
                return;
            }
            plan_.Clear();
            try {
                // The model runs before the library, as its calls fill the plan that supplies the
                // answers for the real side. An operation the model throws on is reported and
                // never reaches the library.
                plan_.result = model_.Exec(op);
            } catch (const testhost::model::ModelError& e) {
                Check(op.Describe(), e.what());
                return;
            }
            real.Follow(&plan_);
            const testhost::model::OpResult result = real.Exec(op);
            Check(op.Describe(), testhost::walk::CompareStep(model_, real, plan_, result));
        }
        // After two rounds of recovery the source has to be closed, whatever failed on the way.
        if (outcome_.ok && real.Observe(0).open != 0) {
            Check("the end", "the source could not be closed");
        }
    }

    void Count(const testhost::walk::RealSide&) {
        using win32layer::test::CallCount;
        using win32layer::test::Op;
        int* r = outcome_.realCounts;
        r[static_cast<int>(Point::GlobalAlloc)] = CallCount(Op::GlobalAlloc);
        r[static_cast<int>(Point::CreateWindow)] = CallCount(Op::CreateWindowExA);
        r[static_cast<int>(Point::SetWindowLong)] = CallCount(Op::SetWindowLongA);
        r[static_cast<int>(Point::LoadLibrary)] = CallCount(Op::LoadLibraryA);
        r[static_cast<int>(Point::RegisterClass)] = CallCount(Op::RegisterClassA);
        r[static_cast<int>(Point::Heap)] = testhost::heap::LibraryAllocations();
        r[static_cast<int>(Point::HeapFrom)] = testhost::heap::LibraryAllocations();
        // Taken from the source, not from a hook, so for the Dsm points the real and the model's
        // figures are the same number.
        r[static_cast<int>(Point::DsmCall)] = source_.Count(Point::DsmCall);
        for (Point p : {Point::DsmCancel, Point::DsmCheckStatus, Point::DsmUnknown}) {
            r[static_cast<int>(p)] = r[static_cast<int>(Point::DsmCall)];
        }
        for (int p = 0; p < static_cast<int>(Point::kCount); ++p) {
            outcome_.modelCounts[p] = source_.Count(static_cast<Point>(p));
        }
        // GoodSource counts allocations under Heap and Manager calls under DsmCall, whatever is to
        // fail. The points that share those numberings are filled in after the loop, which has
        // just written their own unused counters.
        outcome_.modelCounts[static_cast<int>(Point::HeapFrom)] = source_.Count(Point::Heap);
        for (Point p : {Point::DsmCancel, Point::DsmCheckStatus, Point::DsmUnknown}) {
            outcome_.modelCounts[static_cast<int>(p)] = source_.Count(Point::DsmCall);
        }
    }

    const Scenario& scenario_;
    // The order of these members matters: model_ is constructed from source_ and plan_, so both
    // have to be declared before it.
    GoodSource source_;
    testhost::model::StepPlan plan_;
    testhost::model::Model model_;
    Outcome outcome_;
};

}  // namespace

const char* PointName(Point p) {
    switch (p) {
    case Point::None: return "nothing";
    case Point::DsmCall: return "Data Source Manager call";
    case Point::GlobalAlloc: return "GlobalAlloc";
    case Point::Heap: return "heap allocation";
    case Point::HeapFrom: return "heap allocation (and all after it)";
    case Point::CreateWindow: return "CreateWindowExA";
    case Point::SetWindowLong: return "SetWindowLongA";
    case Point::LoadLibrary: return "LoadLibraryA";
    case Point::RegisterClass: return "RegisterClassA";
    case Point::DsmCancel: return "Data Source Manager call answered TWRC_CANCEL";
    case Point::DsmCheckStatus: return "Data Source Manager call answered TWRC_CHECKSTATUS";
    case Point::DsmUnknown: return "Data Source Manager call answered an unknown code";
    case Point::kCount: break;
    }
    // Reached for kCount and for values outside the enumeration.
    return "?";
}

// These calls are made once in a process, so a later run in the same process would never reach the
// one that is to fail.
bool NeedsFreshProcess(Point p) { return p == Point::LoadLibrary || p == Point::RegisterClass; }

const std::vector<Scenario>& Scenarios() {
    // Built on the first call and kept until the program ends, so a Runner may hold a reference to
    // a scenario in it.
    static const std::vector<Scenario> scenarios = MakeScenarios();
    return scenarios;
}

// The second point is None with n 0, which matches no call. The flag only changes what the model
// expects; the caller has to provide a process that really is fresh.
Outcome Run(const Scenario& scenario, Point point, int n, bool freshProcess) {
    return Runner(scenario, point, n, freshProcess).Go(point, n, Point::None, 0);
}

// A Data Source Manager failure has to be given as `point`, because DrawAnswer compares its count
// with the first pair only.
Outcome RunDouble(const Scenario& scenario, Point point, int n, Point point2, int n2) {
    return Runner(scenario, point, n, false).Go(point, n, point2, n2);
}

}  // namespace sweep
}  // namespace testhost
