/*
 * Makes up names for temporary files, recognises them again, and retries creation until a name is
 * free. CreateTemporaryFile joins a fresh random name to the folder and leaves the exclusive
 * create to the platform's CreateNewFile. The platform's cleaning deletes only what
 * IsTemporaryFileName accepts, so generator and recogniser must agree on prefix, length, alphabet
 * and suffix.
 */
#include "temporary_file.h"

#include <cctype>
#include <cstring>

namespace scan {

namespace {

const char kPrefix[] = ".korvane-scan-";
const char kSuffix[] = ".part";
constexpr std::size_t kRandomChars = 12;

}  // namespace

bool IsTemporaryFileName(const std::string& name) {
    const std::size_t prefix = std::strlen(kPrefix);
    const std::size_t suffix = std::strlen(kSuffix);
    // The length is tested first, 14 + 12 + 5 = 31 characters, so the compares and the loop below
    // stay inside the name.
    if (name.size() != prefix + kRandomChars + suffix || name.compare(0, prefix, kPrefix) != 0 ||
        name.compare(prefix + kRandomChars, suffix, kSuffix) != 0) {
        return false;
    }
    for (std::size_t i = prefix; i < prefix + kRandomChars; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!std::islower(c) && !std::isdigit(c)) {
            return false;
        }
    }
    return true;
}

namespace {

constexpr int kAttempts = 100;

std::string RandomTemporaryName() {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = kPrefix;
    for (std::size_t i = 0; i < kRandomChars; ++i) {
        name += kAlphabet[RandomNameBits() % (sizeof(kAlphabet) - 1)];
    }
    return name + kSuffix;
}

}  // namespace

bool CreateTemporaryFile(const std::string& folder, TemporaryFile* file, std::string* why) {
    NewFile created = NewFile::kExists;
    // Only a name already taken earns another draw; kFailed ends the loop at once, since a new
    // name would not help.
    for (int attempt = 0; attempt < kAttempts && created == NewFile::kExists; ++attempt) {
        created = CreateNewFile(folder + RandomTemporaryName(), file, why);
    }
    return created == NewFile::kCreated;
}

}  // namespace scan
