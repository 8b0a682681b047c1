#include "source_module.h"

#include <dlfcn.h>

namespace linuxdsm {

SourceModule::SourceModule(const std::string& path) {
    // Local binding: two sources may well export the same names.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        return;
    }
    void* symbol = dlsym(handle_, "DS_Entry");
    if (symbol == nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
        return;
    }
    entry_ = reinterpret_cast<SourceEntry>(symbol);
}

SourceModule::~SourceModule() {
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

}  // namespace linuxdsm
