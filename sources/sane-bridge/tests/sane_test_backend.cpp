/*
 * Writes a private SANE configuration, runs scanimage against it as a child process and loads the
 * binary PNM it leaves, so that two pictures can be compared by sample. TestBackend lays the
 * caller's changes over the defaults and writes both configuration files; Scanimage then names
 * their folder in a copy of the environment, so this process's own variables stay as they were.
 * ReadPnm serves twice: it decides whether a run that timed out still left a whole image, and it
 * loads the pictures for SamePixels. Failures to run or to parse come back in `ok`, `why` or
 * `error`, which the caller must look at before it uses the rest.
 */
#include "sane_test_backend.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cctype>
#include <fstream>
#include <sstream>

extern char** environ;

namespace testhost {
namespace {

// The backend's defaults as Debian ships them, but for the geometry.
const std::map<std::string, std::string>& DefaultSettings() {
    // Built once, on first use, and shared; the constructor changes a copy. Values are written to
    // test.conf as they stand, so the string settings carry their own double quotes.
    static const std::map<std::string, std::string> settings = {
        {"number_of_devices", "2"},
        {"mode", "Gray"},
        {"depth", "8"},
        {"hand-scanner", "false"},
        {"three-pass", "false"},
        {"three-pass-order", "RGB"},
        {"resolution_min", "1.0"},
        {"resolution_max", "1200.0"},
        {"resolution_quant", "1.0"},
        {"resolution", "50.0"},
        {"test-picture", "\"Color pattern\""},
        {"invert-endianess", "false"},
        {"read-limit", "false"},
        {"read-limit-size", "1"},
        {"read-delay", "false"},
        {"read-delay-duration", "1000"},
        {"read-status-code", "\"Default\""},
        {"fuzzy-parameters", "false"},
        {"ppl-loss", "0"},
        {"non-blocking", "false"},
        {"select-fd", "false"},
        {"enable-test-options", "false"},
        {"geometry_min", "0.0"},
        {"geometry_max", "300.0"},
        {"geometry_quant", "0.0"},
        {"tl_x", "0.0"},
        {"tl_y", "0.0"},
        {"br_x", "80.0"},
        {"br_y", "100.0"},
    };
    return settings;
}

constexpr const char* kScanimageTimeoutSeconds = "30";

int RunScanimage(const std::string& configDir, const std::vector<std::string>& args, const std::string& out) {
    // `timeout` ends scanimage after 30 seconds and kills it 5 seconds later if it is still there,
    // so the wait below comes to an end even when scanimage hangs.
    std::vector<std::string> argv = {"timeout", "-k", "5", kScanimageTimeoutSeconds, "scanimage", "-d", "test:0"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("--format=pnm");
    std::vector<char*> pointers;
    // The pointers lead into argv's own strings, so argv must not grow or change from here until
    // the spawn.
    for (std::string& arg : argv) {
        pointers.push_back(&arg[0]);
    }
    pointers.push_back(nullptr);
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // An inherited SANE_CONFIG_DIR is dropped before ours is added: with two entries of one
        // name, which of them the child reads would be left to its lookup.
        if (std::string(*entry).rfind("SANE_CONFIG_DIR=", 0) != 0) {
            env.emplace_back(*entry);
        }
    }
    env.push_back("SANE_CONFIG_DIR=" + configDir);
    std::vector<char*> envp;
    for (std::string& entry : env) {
        envp.push_back(&entry[0]);
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The image goes straight into `out`; O_TRUNC clears what an earlier attempt left, so old
    // bytes cannot pass for new ones.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "timeout", &actions, nullptr, pointers.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error instead of setting errno. The -1 here, and below for a child
    // ended by a signal, lies outside the exit codes 0 to 255.
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Reads one decimal header field and leaves `at` on the character after its last digit, so the
// caller can step over the single separator itself. On failure `value` is unchanged, though `at`
// may have moved.
bool ReadNumber(const std::string& text, std::size_t& at, std::uint32_t& value) {
    // Whitespace and comments come between the header's fields.
    while (at < text.size() && (std::isspace(static_cast<unsigned char>(text[at])) || text[at] == '#')) {
        if (text[at] == '#') {
            while (at < text.size() && text[at] != '\n') {
                ++at;
            }
        } else {
            ++at;
        }
    }
    const std::size_t start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    // Nine digits reach 999999999 at most, which fits 32 bits, so neither stoul nor the cast can
    // overflow.
    if (at == start || at - start > 9) {
        return false;
    }
    value = static_cast<std::uint32_t>(std::stoul(text.substr(start, at - start)));
    return true;
}

}  // namespace

// Keys in `changes` that the defaults lack are added too. Both files are closed by the time the
// constructor returns, so a scan started afterwards reads them complete.
TestBackend::TestBackend(const Settings& changes) {
    std::ofstream(config_.File("dll.conf")) << "test\n";
    std::map<std::string, std::string> settings = DefaultSettings();
    for (const auto& change : changes) {
        settings[change.first] = change.second;
    }
    std::ofstream conf(config_.File("test.conf"));
    for (const auto& setting : settings) {
        conf << setting.first << " " << setting.second << "\n";
    }
}

// Replaces a value that is already set, and the variable outlasts this object.
void TestBackend::UseInThisProcess() const { setenv("SANE_CONFIG_DIR", configDir().c_str(), 1); }

// Only a time-out without a whole image leads to the second attempt; another failure ends the loop
// at once. When the second attempt succeeds, `why` still holds the first one's text, so `ok` is
// what decides.
ScanimageRun Scanimage(const TestBackend& backend, const std::vector<std::string>& args, const std::string& out) {
    ScanimageRun run;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int code = RunScanimage(backend.configDir(), args, out);
        if (code == 0 || (code == 124 && ReadPnm(out).error.empty())) {
            run.ok = true;
            return run;
        }
        run.why = "scanimage " + std::string(code == 124 ? "timed out" : "failed") + " (exit " +
                  std::to_string(code) + ")";
        if (code != 124) {
            break;
        }
    }
    return run;
}

// P4 packs eight pixels to a byte and fills up the last one: a width of 10 gives (10 + 7) / 8 = 2
// bytes. In P5 and P6 a sample takes two bytes once maxval is above 255.
std::size_t Pnm::RowBytes() const {
    switch (kind) {
        case '4':
            return (std::size_t{width} + 7) / 8;
        case '5':
            return std::size_t{width} * (maxval > 255 ? 2 : 1);
        default:
            return std::size_t{width} * 3 * (maxval > 255 ? 2 : 1);
    }
}

Pnm ReadPnm(const std::string& path) {
    Pnm pnm;
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    // A file that cannot be opened gives empty text and so ends here as well.
    if (text.size() < 3 || text[0] != 'P' || (text[1] != '4' && text[1] != '5' && text[1] != '6')) {
        pnm.error = path + ": not a binary PNM file";
        return pnm;
    }
    pnm.kind = text[1];
    std::size_t at = 2;
    // P4 has no maxval field, so there it keeps its initial 1.
    if (!ReadNumber(text, at, pnm.width) || !ReadNumber(text, at, pnm.height) ||
        (pnm.kind != '4' && !ReadNumber(text, at, pnm.maxval)) || at >= text.size()) {
        pnm.error = path + ": the header does not parse";
        return pnm;
    }
    ++at;  // the one whitespace before the samples
    const std::size_t bytes = pnm.RowBytes() * pnm.height;
    // Too many bytes are refused like too few: a P5 of 10x2 with maxval 255 needs exactly 20. This
    // is how Scanimage recognises an image that was cut short.
    if (text.size() - at != bytes) {
        pnm.error = path + ": " + std::to_string(text.size() - at) + " bytes of samples, not " + std::to_string(bytes);
        return pnm;
    }
    pnm.data.assign(text.begin() + static_cast<std::ptrdiff_t>(at), text.end());
    return pnm;
}

bool SamePixels(const Pnm& a, const Pnm& b, std::string& why) {
    if (!a.error.empty() || !b.error.empty()) {
        why = a.error + b.error;
        return false;
    }
    if (a.kind != b.kind || a.width != b.width || a.height != b.height || a.maxval != b.maxval) {
        why = "P" + std::string(1, a.kind) + " " + std::to_string(a.width) + "x" + std::to_string(a.height) + " max " +
              std::to_string(a.maxval) + " against P" + std::string(1, b.kind) + " " + std::to_string(b.width) + "x" +
              std::to_string(b.height) + " max " + std::to_string(b.maxval);
        return false;
    }
    // Equal headers and ReadPnm's length check give both pictures the same number of bytes, so one
    // index serves both.
    const std::size_t row = a.RowBytes();
    // For a P4 width of 10, 10 % 8 = 2 pixels use the last byte, 6 bits are spare and the mask
    // becomes 0xC0. The outer % 8 turns the 8 of a full last byte into 0, as for a width of 16.
    const unsigned spare = a.kind == '4' ? (8 - a.width % 8) % 8 : 0;
    const auto lastMask = static_cast<std::uint8_t>(0xFFu << spare);
    for (std::size_t i = 0; i < a.data.size(); ++i) {
        const std::uint8_t mask = (i % row == row - 1) ? lastMask : 0xFF;
        if ((a.data[i] & mask) != (b.data[i] & mask)) {
            why = "first difference in row " + std::to_string(i / row) + ", byte " + std::to_string(i % row);
            return false;
        }
    }
    return true;
}

}  // namespace testhost
