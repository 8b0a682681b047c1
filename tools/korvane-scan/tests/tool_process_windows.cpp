/*
 * Runs a program as a child process and returns its output, exit code or start error in a ToolRun.
 * RunTool builds a quoted command line and a merged environment, points the child's standard
 * streams at NUL and two scratch files, waits within a time limit, then reads the files back. With
 * files instead of pipes, a child that writes a lot cannot stall while the parent only waits.
 */
#include <windows.h>

#include <cctype>
#include <cstring>

#include "scratch_folder.h"
#include "tool_process.h"

namespace testhost {

namespace {

constexpr DWORD kGuardMs = 40000;

// Quoting as the C runtime splits a command line.
std::string Quoted(const std::string& arg) {
    // Backslashes alone need no quotes, since they are special only before a quote mark. An empty
    // argument does, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
        return arg;
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Before a quote mark the held backslashes are doubled and one more escapes the mark: a\"b
        // holds one, so 1 * 2 + 1 = 3 are written. Before other characters their number stays the
        // same.
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

// Case is ignored, as Windows does for variable names. The '=' must follow the name at once, so
// PATH matches Path=x but not PATHEXT=x.
bool SameName(const std::string& entry, const std::string& name) {
    if (entry.size() <= name.size() || entry[name.size()] != '=') {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(entry[i])) != std::toupper(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    return true;
}

// Inherited variables named in changes are left out and the new values appended. Each entry ends
// in NUL, and one more NUL ends the block.
std::string EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::string block;
    char* strings = GetEnvironmentStringsA();
    for (const char* entry = strings; *entry != '\0'; entry += std::strlen(entry) + 1) {
        bool replaced = false;
        for (const auto& change : changes) {
            replaced = replaced || SameName(entry, change.first);
        }
        if (!replaced) {
            block.append(entry).push_back('\0');
        }
    }
    FreeEnvironmentStringsA(strings);
    for (const auto& change : changes) {
        block.append(change.first + "=" + change.second).push_back('\0');
    }
    block.push_back('\0');
    return block;
}

// The command line goes as UTF-16, so that arguments outside the ANSI code
// page arrive as they were written.
std::wstring Widened(const std::string& utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(length > 0 ? static_cast<std::size_t>(length) : 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], length);
    return wide;
}

HANDLE InheritableFile(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::string ToolPath() {
    std::string path = KORVANE_SCAN_TOOL;
    // Under Wine the build tree is seen through drive Z:.
    if (!path.empty() && path[0] == '/') {
        path = "Z:" + path;
    }
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

ToolRun RunTool(const ToolCall& call) {
    ToolRun run;
    ScratchFolder streams;
    const std::string outPath = streams.File("stdout");
    const std::string errPath = streams.File("stderr");
    const std::string program = call.program.empty() ? ToolPath() : call.program;
    std::string commandLine = Quoted(program);
    for (const std::string& arg : call.args) {
        commandLine += " " + Quoted(arg);
    }
    std::string environment = EnvironmentBlock(call.environment);

    HANDLE in = InheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = InheritableFile(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = InheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    std::wstring wideCommandLine = Widened(commandLine);
    // CreateProcessW may modify the command line, hence the writable buffer. Without creation
    // flags the environment is read as ANSI, which matches EnvironmentBlock.
    const BOOL started = CreateProcessW(nullptr, &wideCommandLine[0], nullptr, nullptr, TRUE, 0, &environment[0],
                                        nullptr, &startup, &process);
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (!started) {
        run.startError = "cannot start " + program + ": Windows error " + std::to_string(GetLastError());
        return run;
    }
    if (WaitForSingleObject(process.hProcess, kGuardMs) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 255);
        // Termination is asynchronous: this wait lets the process end before its output files are
        // read.
        WaitForSingleObject(process.hProcess, INFINITE);
        run.killed = true;
    } else {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        // Codes above the int range turn negative: 0xC0000005 becomes -1073741819.
        run.exitCode = static_cast<int>(code);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // rawOut takes its copy before the loop below strips the carriage returns from out and err.
    run.out = run.rawOut = ReadText(outPath);
    run.err = ReadText(errPath);
    // The C runtime writes CRLF.
    for (std::string* text : {&run.out, &run.err}) {
        std::string plain;
        for (char c : *text) {
            if (c != '\r') {
                plain += c;
            }
        }
        *text = plain;
    }
    return run;
}

}  // namespace testhost
