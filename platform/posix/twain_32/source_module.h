// One data source module (*.ds), loaded for as long as the object lives.
#ifndef KORVANE_LINUX_DSM_SOURCE_MODULE_H
#define KORVANE_LINUX_DSM_SOURCE_MODULE_H

#include <string>

#include "source_entry.h"

namespace linuxdsm {

class SourceModule {
public:
    // Loads the module; valid() tells whether it loaded and exports DS_Entry.
    explicit SourceModule(const std::string& path);
    ~SourceModule();
    SourceModule(const SourceModule&) = delete;
    SourceModule& operator=(const SourceModule&) = delete;

    bool valid() const { return entry_ != nullptr; }
    SourceEntry entry() const { return entry_; }

private:
    void* handle_ = nullptr;
    SourceEntry entry_ = nullptr;
};

}  // namespace linuxdsm

#endif  // KORVANE_LINUX_DSM_SOURCE_MODULE_H
