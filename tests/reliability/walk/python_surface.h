// The Python binding as a surface of the walk: a program that embeds the
// interpreter installs one, and the managers the C interface makes are then
// made by korvane.Manager, their steps going now and then through the
// binding's objects. The plain walk installs none.
#ifndef KORVANE_RELIABILITY_PYTHON_SURFACE_H
#define KORVANE_RELIABILITY_PYTHON_SURFACE_H

#include <windows.h>

#include <cstddef>
#include <string>

#include "KorvaneC.h"
#include "model.h"

namespace testhost {
namespace walk {

class PythonSurface {
public:
    virtual ~PythonSurface() = default;
    // A korvane.Manager on the host window: its handle, or null when the
    // binding raised KorvaneError; `problem` gets any other exception.
    virtual korvane_manager* Create(int mgr, HWND host, std::string& problem) = 0;
    // Manager.close(), then its objects (iterations, pages) let go.
    virtual void Destroy(int mgr) = 0;
    // One step through the binding's objects: what it showed, with a strip's
    // data checked by `isSourcesStrip`; `problem` gets any exception the
    // binding must not raise.
    using StripCheck = bool (*)(const void* context, int mgr, const unsigned char* data, std::size_t size);
    virtual testhost::model::OpResult Step(const testhost::model::Op& op, StripCheck isSourcesStrip,
                                           const void* context, std::string& problem) = 0;
};

// Installs the surface for the walks that follow (null: none).
void UsePython(PythonSurface* surface);
PythonSurface* Python();

}  // namespace walk
}  // namespace testhost

#endif  // KORVANE_RELIABILITY_PYTHON_SURFACE_H
