// Files the engine writes (saved images, screen recordings): each is written
// under a temporary name in its own folder and takes its name only once it is
// complete, so a failure never leaves part of a file behind and never spoils
// an older file of that name.
#pragma once

#include <cstdio>
#include <string>

namespace qv {

struct SavedFile {
    FILE* file = nullptr;
    std::string tempPath;   // host path written to
    std::string finalPath;  // host path it becomes
};

// Opens a new temporary file beside the engine path fileName, created
// exclusively so that nothing already there is ever written through. False
// when the name is not valid or the folder does not take a new file.
bool OpenSavedFile(const char* fileName, SavedFile& out);

// Closes the file and gives it its name: false, and the file gone, when any
// write failed (a full disk shows at the latest when the file is closed).
bool CommitSavedFile(SavedFile& saved);

// Closes and removes the temporary file; nothing to do when none is open.
void DiscardSavedFile(SavedFile& saved);

}  // namespace qv
