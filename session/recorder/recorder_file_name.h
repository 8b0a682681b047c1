// The session file's name from KORVANE_RECORD_FILE, for both platforms'
// strings (UTF-8 on Linux, UTF-16 on Windows).
#ifndef KORVANE_SESSION_RECORDER_FILE_NAME_H
#define KORVANE_SESSION_RECORDER_FILE_NAME_H

#include <string>

namespace session {

// Each "%p" replaced by the process id.
template <typename Char>
std::basic_string<Char> WithProcessId(std::basic_string<Char> name, const std::basic_string<Char>& pid) {
    const Char pattern[] = {Char('%'), Char('p'), Char(0)};
    for (std::size_t at = name.find(pattern); at != std::basic_string<Char>::npos; at = name.find(pattern, at)) {
        name.replace(at, 2, pid);
        at += pid.size();
    }
    return name;
}

// The n-th session a process records under one name (a host that unloads
// the manager and loads it again starts a new one): "scan-2.korvane-session"
// for the second, so the first is never overwritten.
template <typename Char>
std::basic_string<Char> Numbered(const std::basic_string<Char>& name, unsigned n) {
    if (n <= 1) {
        return name;
    }
    const Char separators[] = {Char('/'), Char('\\'), Char(0)};
    const std::size_t folder = name.find_last_of(separators);
    const std::size_t dot = name.rfind(Char('.'));
    const std::size_t at = dot != std::basic_string<Char>::npos &&
                                   (folder == std::basic_string<Char>::npos || dot > folder + 1)
                               ? dot
                               : name.size();
    std::basic_string<Char> suffix(1, Char('-'));
    for (const char digit : std::to_string(n)) {
        suffix += Char(digit);
    }
    return name.substr(0, at) + suffix + name.substr(at);
}

}  // namespace session

#endif  // KORVANE_SESSION_RECORDER_FILE_NAME_H
