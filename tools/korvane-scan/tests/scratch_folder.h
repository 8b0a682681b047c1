// A fresh folder for one test's files, removed with everything in it.
#ifndef KORVANE_TESTS_KORVANE_SCAN_SCRATCH_FOLDER_H
#define KORVANE_TESTS_KORVANE_SCAN_SCRATCH_FOLDER_H

#include <string>
#include <vector>

namespace testhost {

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Names of the entries in the folder, sorted.
    std::vector<std::string> Entries() const;

private:
    std::string path_;
};

bool FileExists(const std::string& path);
std::string ReadText(const std::string& path);

}  // namespace testhost

#endif  // KORVANE_TESTS_KORVANE_SCAN_SCRATCH_FOLDER_H
