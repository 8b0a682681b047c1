// Environment variables for the scope of a test, removed afterwards: the
// virtual scanner reads its settings from the C runtime's environment each
// time it is opened. Header only, for programs that cannot link the source
// driver (those running under Wine's own manager).
#ifndef KORVANE_TESTS_VIRTUAL_SCANNER_SCOPED_ENV_H
#define KORVANE_TESTS_VIRTUAL_SCANNER_SCOPED_ENV_H

#include <cstdlib>
#include <string>
#include <vector>

namespace testhost {

class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv() {
        for (const std::string& name : names_) {
#if defined(_WIN32)
            _putenv_s(name.c_str(), "");
#else
            unsetenv(name.c_str());
#endif
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void Set(const char* name, const std::string& value) {
#if defined(_WIN32)
        _putenv_s(name, value.c_str());
#else
        setenv(name, value.c_str(), 1);
#endif
        names_.push_back(name);
    }

private:
    std::vector<std::string> names_;
};

}  // namespace testhost

#endif  // KORVANE_TESTS_VIRTUAL_SCANNER_SCOPED_ENV_H
