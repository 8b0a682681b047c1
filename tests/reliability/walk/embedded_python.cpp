/*
 * Runs an embedded CPython interpreter and drives one Python object per manager through it. The
 * constructor starts the interpreter and imports the steps module, and Create then makes a slot
 * object for a host window. Step calls that object's `step` and turns the returned tuple into
 * numbers, and Destroy closes the object. `steps_` and `slots_` own their references, so both are
 * released before the interpreter is finalized. Python exceptions are fetched or cleared here and
 * reach the caller as text in `problem` or `error_`.
 */
#include "embedded_python.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdlib>

namespace testhost {
namespace walk {
namespace {

using testhost::model::Op;
using testhost::model::OpResult;
using testhost::model::PyStep;

PyObject* Obj(void* p) { return static_cast<PyObject*>(p); }

// The pending exception as text, cleared; `korvaneError` tells whether it
// is the binding's KorvaneError.
std::string TakeError(PyObject* steps = nullptr, bool* korvaneError = nullptr) {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    // Fetching clears the interpreter's error indicator and hands over three references, released
    // at the end; normalizing makes `value` an exception instance whose repr can be taken.
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (korvaneError != nullptr) {
        PyObject* binding = PyObject_GetAttrString(steps, "korvane");
        PyObject* error = binding != nullptr ? PyObject_GetAttrString(binding, "KorvaneError") : nullptr;
        *korvaneError = error != nullptr && type != nullptr && PyErr_GivenExceptionMatches(type, error);
        Py_XDECREF(error);
        Py_XDECREF(binding);
        // A failed attribute lookup above sets an exception of its own; the answer is then false
        // and that exception is dropped.
        PyErr_Clear();
    }
    std::string text = "an exception";
    if (PyObject* r = value != nullptr ? PyObject_Repr(value) : nullptr) {
        if (const char* utf8 = PyUnicode_AsUTF8(r)) {
            // Copied at once, because the UTF-8 buffer belongs to `r`.
            text = utf8;
        }
        Py_DECREF(r);
    }
    PyErr_Clear();
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return text;
}

}  // namespace

EmbeddedPython::EmbeddedPython(const std::string& library, const std::string& bindingDir, const std::string& stepsDir) {
    // The binding loads this library by name: the one already mapped here.
    setenv("KORVANE_LIBRARY", library.c_str(), 1);
    // Zero leaves the process's signal handlers as they are.
    Py_InitializeEx(0);
    PyObject* path = PySys_GetObject("path");  // borrowed
    // Each insertion goes to the front, so stepsDir ends up searched before bindingDir.
    for (const std::string& dir : {bindingDir, stepsDir}) {
        PyObject* item = PyUnicode_FromString(dir.c_str());
        PyList_Insert(path, 0, item);
        // The list took its own reference.
        Py_XDECREF(item);
    }
    steps_ = PyImport_ImportModule("walk_python_steps");
    if (steps_ == nullptr) {
        error_ = "walk_python_steps could not be imported: " + TakeError();
    }
}

EmbeddedPython::~EmbeddedPython() {
    for (auto& slot : slots_) {
        Py_XDECREF(Obj(slot.second));
    }
    Py_XDECREF(Obj(steps_));
    Py_FinalizeEx();
}

// Returns null in two ways: a KorvaneError leaves `problem` untouched, as a refusal the model may
// expect, while another exception or a missing handle fills it in.
korvane_manager* EmbeddedPython::Create(int mgr, HWND host, std::string& problem) {
    PyObject* slot = PyObject_CallMethod(Obj(steps_), "Slot", "n", static_cast<Py_ssize_t>(reinterpret_cast<std::intptr_t>(host)));
    if (slot == nullptr) {
        bool korvaneError = false;
        const std::string text = TakeError(Obj(steps_), &korvaneError);
        if (!korvaneError) {
            problem = text;
        }
        return nullptr;
    }
    PyObject* handle = PyObject_CallMethod(slot, "handle", nullptr);
    void* c = handle != nullptr && handle != Py_None ? PyLong_AsVoidPtr(handle) : nullptr;
    Py_XDECREF(handle);
    if (c == nullptr) {
        problem = "a manager without a handle";
        // PyLong_AsVoidPtr may have set an exception that nothing else would clear.
        PyErr_Clear();
        Py_DECREF(slot);
        return nullptr;
    }
    // The reference passes to the map; Destroy or the destructor releases it.
    slots_[mgr] = slot;
    return static_cast<korvane_manager*>(c);
}

void EmbeddedPython::Destroy(int mgr) {
    const auto found = slots_.find(mgr);
    if (found == slots_.end()) {
        return;
    }
    // An exception from `close` is dropped, and the slot is forgotten either way.
    PyObject* done = PyObject_CallMethod(Obj(found->second), "close", nullptr);
    if (done == nullptr) {
        PyErr_Clear();
    }
    Py_XDECREF(done);
    Py_DECREF(Obj(found->second));
    slots_.erase(found);
}

OpResult EmbeddedPython::Step(const Op& op, StripCheck isSourcesStrip, const void* context, std::string& problem) {
    const auto found = slots_.find(op.mgr);
    if (found == slots_.end()) {
        problem = "no korvane.Manager for this manager";
        return {};
    }
    // Both branches yield an owned reference, so one release after the call serves for None too.
    PyObject* name = op.nullName ? Py_NewRef(Py_None) : PyUnicode_FromString(op.name.c_str());
    PyObject* outcome = PyObject_CallMethod(Obj(found->second), "step", "iOOiii", op.which, op.otherThread ? Py_True : Py_False,
                                            name, op.showUI, static_cast<int>(op.timeout), op.page);
    Py_XDECREF(name);
    if (outcome == nullptr || !PyTuple_Check(outcome)) {
        problem = outcome == nullptr ? TakeError() : "a step's outcome that is not a tuple";
        Py_XDECREF(outcome);
        return {};
    }
    OpResult result;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(outcome); ++i) {
        // Borrowed from the tuple, as is the byte data below, so `outcome` is released only after
        // the loop.
        PyObject* item = PyTuple_GET_ITEM(outcome, i);
        if (PyBytes_Check(item)) {
            const auto* data = reinterpret_cast<const unsigned char*>(PyBytes_AS_STRING(item));
            const auto size = static_cast<std::size_t>(PyBytes_GET_SIZE(item));
            // A page's information is compared as its bytes, a strip's data
            // with what the source wrote.
            result.values.push_back(static_cast<PyStep>(op.which) == PyStep::NextStrip
                                        ? (isSourcesStrip(context, op.mgr, data, size) ? 1u : 0u)
                                        : testhost::model::HashBytes(data, size));
        } else {
            // Reduces modulo 2^64 without an overflow error: -1 becomes 0xFFFFFFFFFFFFFFFF and
            // True becomes 1.
            result.values.push_back(PyLong_AsUnsignedLongLongMask(item));
        }
    }
    Py_DECREF(outcome);
    return result;
}

}  // namespace walk
}  // namespace testhost
