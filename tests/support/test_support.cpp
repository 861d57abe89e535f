/*
 * Helpers for the test suites. TempDir makes a unique folder with mkdtemp and makes it the working
 * directory. Its destructor returns to the old directory and then deletes the folder with
 * everything in it. ReadFile and FileExists wrap the standard streams and std::filesystem.
 * MaskTimeStamps rewrites log lines so that a number and colon at the start of a line no longer
 * vary between runs.
 */
#include "test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qvtest {

TempDir::TempDir() {
    char cwd[4096];
    // If getcwd fails, previous_ stays empty and the destructor does not try to change back.
    if (getcwd(cwd, sizeof cwd)) previous_ = cwd;
    std::string pattern = (std::filesystem::temp_directory_path() / "qvtest-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so the string's own buffer must be writable; on
    // success it names the created folder.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}

TempDir::~TempDir() {
    // A destructor cannot report failure by throwing, so not getting back to the old directory
    // ends the run.
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) std::abort();
    std::error_code ignored;
    // The error_code form reports removal failures instead of throwing, so the destructor never
    // throws here.
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A file that cannot be opened yields an empty string.
    out << in.rdbuf();
    return out.str();
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

std::string MaskTimeStamps(const std::string& log) {
    std::string out;
    size_t i = 0;
    while (i < log.size()) {
        size_t j = i;
        // Only a line's start is examined. For example, "-12:abc\n" becomes "T:abc\n", while "12
        // abc" (no colon) and "-:x" (no digits) are copied unchanged.
        if (j < log.size() && log[j] == '-') ++j;
        size_t digits = j;
        while (j < log.size() && log[j] >= '0' && log[j] <= '9') ++j;
        if (j > digits && j < log.size() && log[j] == ':') {
            out += "T:";
            i = j + 1;
        }
        size_t end = log.find('\n', i);
        // The newline is kept with its line; a last line without one runs to the end of the text.
        end = end == std::string::npos ? log.size() : end + 1;
        out.append(log, i, end - i);
        i = end;
    }
    return out;
}

}  // namespace qvtest
