// The layer's side of the test controls: every operation that tests can
// make fail asks here first.
#ifndef KORVANE_WIN32_FAILURE_INJECTION_H
#define KORVANE_WIN32_FAILURE_INJECTION_H

#include <win32_test.h>

namespace win32layer {

// Counts one call of `op`; true when the tests asked that this call fail.
bool ShouldFail(win32layer::test::Op op);

}  // namespace win32layer

#endif  // KORVANE_WIN32_FAILURE_INJECTION_H
