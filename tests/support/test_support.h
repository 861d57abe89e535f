// Helpers shared by the test suites.
#pragma once

#include <string>

namespace qvtest {

// Makes a fresh temporary folder the current directory for the test's
// lifetime; the previous directory comes back afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// The log text with every line's "<ms>:" stamp replaced by "T:".
std::string MaskTimeStamps(const std::string& log);

}  // namespace qvtest
