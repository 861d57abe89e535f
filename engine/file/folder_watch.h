// Watching folders for entries that come, go or are renamed, so that what
// was found missing in them can be trusted without looking again: one check
// per lookup instead of a look at every folder on the path.
#pragma once

namespace qv {

// Starts watching the folder hostFolder (already watched folders cost only
// the call). False when it cannot be watched: no watch instance could be
// had, the watch limit is reached, it is no folder, it is reached through a
// link, or it lies on a network or user-space file system, where others
// change folders unseen by watches.
// The caller then checks the folder by other means.
bool WatchFolder(const char* hostFolder);

// True when some watched folder may have changed since the last call
// (entries added, removed or renamed, its own attributes, the folder itself
// moved or removed, or events lost); the news is taken, so the next call
// tells only of what happens after this one.
bool TakeFolderChanges();

// Drops every watch (engine end); the next TakeFolderChanges tells of a change.
void StopWatchingFolders();

// Tests: with watching off, WatchFolder always fails.
void SetFolderWatchingForTests(bool on);

}  // namespace qv
