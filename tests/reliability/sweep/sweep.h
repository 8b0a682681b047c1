// The failure sweep: end-to-end scenarios run once for every fallible call
// they make, with that call failing, each run checked step by step against
// the model (results, status, calls, state), for leaks, and for a manager
// that can still be closed and destroyed.
#ifndef KORVANE_RELIABILITY_SWEEP_H
#define KORVANE_RELIABILITY_SWEEP_H

#include <string>
#include <vector>

#include "model.h"

namespace testhost {
namespace sweep {

// What fails.
enum class Point {
    None,           // the counting run
    DsmCall,        // the Nth call of the Data Source Manager, any triplet
    GlobalAlloc,    // the Nth GlobalAlloc, the library's or the source's
    Heap,           // the Nth allocation the library makes on the heap
    HeapFrom,       // every allocation of the library from the Nth on
    CreateWindow,   // the Nth CreateWindowExA
    SetWindowLong,  // the Nth SetWindowLongA
    LoadLibrary,    // the Nth LoadLibraryA (a fresh process)
    RegisterClass,  // the Nth RegisterClassA (a fresh process)
    // The Nth call of the Data Source Manager answered with another code
    // than TWRC_FAILURE: the library tells these apart, or must not.
    DsmCancel,       // TWRC_CANCEL
    DsmCheckStatus,  // TWRC_CHECKSTATUS
    DsmUnknown,      // a code TWAIN 1.6 does not have
    kCount
};
const char* PointName(Point p);
bool NeedsFreshProcess(Point p);

struct Scenario {
    std::string name;
    std::vector<testhost::model::Op> ops;
    // What the notification procedure runs when a transfer is ready.
    std::vector<testhost::model::Op> onReady;
    // Pages the source holds after the ready event (a feeder batch: its
    // MSG_ENDXFERs count down to 0); 0 for a source that always reports
    // one more, which EndImage discards.
    int batchPages = 0;
    // The first call of this triplet (MSG_ENABLEDS or DAT_IMAGEMEMXFER)
    // dispatches an event to the event window while the source has it;
    // DG 0: none.
    testhost::Triplet reenterDuring{0, 0, 0};
    // Strips of each image, the last answered TWRC_XFERDONE.
    int strips = 3;
    // The manager is made by the C interface, and a C host's recovery
    // (its functions) ends the scenario.
    bool cHost = false;
};
const std::vector<Scenario>& Scenarios();

struct Outcome {
    bool ok = true;
    std::string what;
    // Fallible calls of each kind the library made (real), and the model's.
    int realCounts[static_cast<int>(Point::kCount)] = {};
    int modelCounts[static_cast<int>(Point::kCount)] = {};
};

// One run of a scenario with the Nth call of `point` failing.
Outcome Run(const Scenario& scenario, Point point, int n, bool freshProcess);
// One run with two calls failing: the Nth of `point` and the N2th of
// `point2` (different points, neither needing a fresh process).
Outcome RunDouble(const Scenario& scenario, Point point, int n, Point point2, int n2);

}  // namespace sweep
}  // namespace testhost

#endif  // KORVANE_RELIABILITY_SWEEP_H
