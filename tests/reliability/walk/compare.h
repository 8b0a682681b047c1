// Comparing one step of the library with the model: the calls the Data
// Source Manager received, the notifications, the results, the observable
// state of every manager and the thread's queue.
#ifndef KORVANE_RELIABILITY_COMPARE_H
#define KORVANE_RELIABILITY_COMPARE_H

#include <string>

#include "model.h"
#include "real_side.h"

namespace testhost {
namespace walk {

// Differences between the calls logged since the last Follow and the plan;
// empty when they agree.
std::string CompareCalls(const testhost::model::StepPlan& plan);
std::string CompareStep(const testhost::model::Model& model, const RealSide& real, const testhost::model::StepPlan& plan,
                        const testhost::model::OpResult& result);
// Constructs a manager on both sides (the plan cleared by the caller).
std::string ConstructBoth(testhost::model::Model& model, RealSide& real, testhost::model::StepPlan& plan, int mgr, bool memBuf,
                          bool& constructed);
// Appends a step with its calls and answers.
void Trace(std::string& out, const std::string& title, const testhost::model::StepPlan& plan);

}  // namespace walk
}  // namespace testhost

#endif  // KORVANE_RELIABILITY_COMPARE_H
