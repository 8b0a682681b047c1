// Linked into korvane-scan-faults, the tool's test build: before main()
// runs, the Win32 layer is told which of its calls fail, from
// KORVANE_SCAN_FAULTS ("GlobalAlloc:3,DispatchMessageA:12": the third
// GlobalAlloc and the twelfth DispatchMessageA of the run fail); at exit
// the number of calls of each operation goes to the file named by
// KORVANE_SCAN_FAULT_COUNTS, one "name count" a line, so that a sweep
// knows every point a run has.
#include <win32_test.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fault_names.h"

namespace {

struct FaultPlan {
    FaultPlan() {
        const char* plan = std::getenv("KORVANE_SCAN_FAULTS");
        std::string text = plan != nullptr ? plan : "";
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find(',', start);
            if (end == std::string::npos) {
                end = text.size();
            }
            const std::string item = text.substr(start, end - start);
            start = end + 1;
            const std::size_t colon = item.find(':');
            win32layer::test::Op op;
            if (colon == std::string::npos || !testhost::OpByName(item.substr(0, colon), &op)) {
                std::fprintf(stderr, "korvane-scan-faults: cannot read '%s'\n", item.c_str());
                std::exit(99);
            }
            win32layer::test::FailNth(op, std::atoi(item.c_str() + colon + 1));
        }
        win32layer::test::ResetCounts();
    }
    ~FaultPlan() {
        const char* path = std::getenv("KORVANE_SCAN_FAULT_COUNTS");
        if (path == nullptr || *path == '\0') {
            return;
        }
        if (std::FILE* out = std::fopen(path, "w")) {
            for (const testhost::NamedOp& named : testhost::kNamedOps) {
                std::fprintf(out, "%s %d\n", named.name, win32layer::test::CallCount(named.op));
            }
            std::fclose(out);
        }
    }
};

const FaultPlan plan;

}  // namespace
