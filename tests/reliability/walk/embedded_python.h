// The interpreter in the walk's own process, so that one model, one
// generator and one shrinker drive the C++ classes, the C interface and the
// Python binding alike, and the binding's ctypes calls reach the very
// library (and scripted Data Source Manager) the walk watches.
#ifndef KORVANE_RELIABILITY_EMBEDDED_PYTHON_H
#define KORVANE_RELIABILITY_EMBEDDED_PYTHON_H

#include <map>
#include <string>

#include "python_surface.h"

namespace testhost {
namespace walk {

class EmbeddedPython : public PythonSurface {
public:
    // `library` is the libKorvane.so this program is linked with; the
    // binding and the walk's steps are imported from their folders.
    EmbeddedPython(const std::string& library, const std::string& bindingDir, const std::string& stepsDir);
    ~EmbeddedPython() override;
    EmbeddedPython(const EmbeddedPython&) = delete;
    EmbeddedPython& operator=(const EmbeddedPython&) = delete;

    bool ready() const { return steps_ != nullptr; }
    const std::string& error() const { return error_; }

    korvane_manager* Create(int mgr, HWND host, std::string& problem) override;
    void Destroy(int mgr) override;
    testhost::model::OpResult Step(const testhost::model::Op& op, StripCheck isSourcesStrip, const void* context,
                                   std::string& problem) override;

private:
    void* steps_ = nullptr;              // the module (a PyObject)
    std::map<int, void*> slots_;         // per manager, its Slot
    std::string error_;
};

}  // namespace walk
}  // namespace testhost

#endif  // KORVANE_RELIABILITY_EMBEDDED_PYTHON_H
