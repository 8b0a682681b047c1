// SANE for the whole process: sane_init at the first use, sane_exit once,
// when the process ends (the module stays loaded until then), and the
// devices SANE knows, with their product names.
//
// Devices are the local ones: asking SANE for network devices as well waits
// seconds for answers at every listing. KORVANE_SANE_NETWORK=1 asks for them.
#ifndef KORVANE_SANE_BRIDGE_SANE_RUNTIME_H
#define KORVANE_SANE_BRIDGE_SANE_RUNTIME_H

#include <sane/sane.h>

#include <string>
#include <vector>

#include "product_names.h"

namespace sanebridge {

struct ListedDevice {
    DeviceDescription description;
    std::string productName;
};

class SaneRuntime {
public:
    SaneRuntime() = default;
    ~SaneRuntime();
    SaneRuntime(const SaneRuntime&) = delete;
    SaneRuntime& operator=(const SaneRuntime&) = delete;

    // Initialises SANE once; false when sane_init failed or SANE has ended.
    bool Ready();
    // sane_exit, once, waiting a few seconds at most; SANE is not started again.
    void Exit();
    // "SANE 1.2.1", the version sane_init reported.
    std::string VersionText() const;

    // Asks SANE afresh; empty when SANE is not ready or knows no device.
    std::vector<ListedDevice> Devices();

    // SANE's backends keep memory in statics of their own (their
    // configuration paths) that an unload at sane_exit would lose; marked
    // to stay loaded until the process ends, they lose nothing.
    static void KeepBackendsLoaded();

private:
    enum class Init { NotYet, Done, Failed, Ended };
    Init init_ = Init::NotYet;
    SANE_Int version_ = 0;
};

}  // namespace sanebridge

#endif  // KORVANE_SANE_BRIDGE_SANE_RUNTIME_H
