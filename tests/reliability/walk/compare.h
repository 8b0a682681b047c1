// Comparing one step of the library with the model: the calls the Data
// Source Manager received, the notifications, the results, the observable
// state of every manager and the thread's queue.
#ifndef KORVANE_RELIABILITY_COMPARE_H
#define KORVANE_RELIABILITY_COMPARE_H

#include <string>

#include "model.h"
#include "real_side.h"

namespace walk {

// Differences between the calls logged since the last Follow and the plan;
// empty when they agree.
std::string CompareCalls(const model::StepPlan& plan);
std::string CompareStep(const model::Model& model, const RealSide& real, const model::StepPlan& plan,
                        const model::OpResult& result);
// Constructs a manager on both sides (the plan cleared by the caller).
std::string ConstructBoth(model::Model& model, RealSide& real, model::StepPlan& plan, int mgr, bool memBuf,
                          bool& constructed);
// Appends a step with its calls and answers.
void Trace(std::string& out, const std::string& title, const model::StepPlan& plan);

}  // namespace walk

#endif  // KORVANE_RELIABILITY_COMPARE_H
