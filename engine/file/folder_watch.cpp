// Folder watches on inotify. One instance holds every watch; any event on it
// counts as a change, since an entry added, removed or renamed anywhere on a
// path can change which name a path maps to. Most folders watched (those on
// the paths of the program's data) rarely change; where one is busy, the
// lookups only look again more often. The instance is asked through an epoll
// set: with nothing pending, that is the cheapest call that tells (every open
// of a plain file asks).
#include "file/folder_watch.h"

#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace qv {

namespace {

// Everything done in the folder that can make a missing name appear in it or
// change where a name under it leads. Entry writes are not watched: rewriting
// a file in place changes no name. Not seen: a file system mounted over the
// folder.
constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                             IN_MOVE_SELF | IN_ONLYDIR;
// Watches are never removed one by one (a folder watched once is likely
// looked at again); past this many the instance starts afresh.
constexpr int kMaxWatches = 4096;

// File systems whose folders can change without this machine's kernel
// seeing it (network and user-space file systems): watches there would miss
// changes made by other machines, so their folders are checked by stamps.
constexpr unsigned long kRemoteFileSystems[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x65735546,  // FUSE
    0x01021997,  // 9P
    0x00C36400,  // Ceph
    0x5346414F,  // AFS
    0x73757245,  // Coda
    0x01161970,  // GFS2
    0x0BD00BD0,  // Lustre
    0x47504653,  // GPFS
    0x7461636F,  // OCFS2
    0x786F4256,  // VirtualBox shared folders
};

bool OnRemoteFileSystem(const char* hostFolder) {
    struct statfs info;
    if (statfs(hostFolder, &info) != 0) return true;  // unknown: do not trust a watch
    const auto type = static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFu;
    return std::find(std::begin(kRemoteFileSystems), std::end(kRemoteFileSystems), type) !=
           std::end(kRemoteFileSystems);
}

// A folder reached through a link: the watch follows the link to the folder
// it leads to now, and nothing watched sees the link or a link above it
// changed to lead elsewhere.
bool ReachedThroughALink(const char* hostFolder) {
    char real[PATH_MAX];
    return !realpath(hostFolder, real) || std::strcmp(real, hostFolder) != 0;
}

int g_instance = -1;
int g_poller = -1;  // an epoll set holding the instance
bool g_changed = false;  // news the events cannot carry: the watches were dropped
bool g_watchingOn = true;

void CloseInstance() {
    if (g_instance >= 0) close(g_instance);
    if (g_poller >= 0) close(g_poller);
    g_instance = g_poller = -1;
}

bool OpenInstance() {
    if (g_instance >= 0) return true;
    g_instance = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    g_poller = epoll_create1(EPOLL_CLOEXEC);
    epoll_event interest{};
    interest.events = EPOLLIN;
    if (g_instance < 0 || g_poller < 0 || epoll_ctl(g_poller, EPOLL_CTL_ADD, g_instance, &interest) != 0) {
        CloseInstance();  // nothing was watched by it
        return false;
    }
    return true;
}

}  // namespace

bool WatchFolder(const char* hostFolder) {
    if (!g_watchingOn || ReachedThroughALink(hostFolder) || OnRemoteFileSystem(hostFolder) || !OpenInstance()) {
        return false;
    }
    const int watch = inotify_add_watch(g_instance, hostFolder, kEvents);
    if (watch < 0) return false;
    if (watch > kMaxWatches) {
        // Watch numbers only grow, so the number bounds the watches held.
        StopWatchingFolders();
        return OpenInstance() && inotify_add_watch(g_instance, hostFolder, kEvents) >= 0;
    }
    return true;
}

bool TakeFolderChanges() {
    bool changed = g_changed;
    g_changed = false;
    if (g_instance < 0) return changed;
    epoll_event ready;
    if (epoll_wait(g_poller, &ready, 1, 0) == 0) return changed;
    // Events (or a failed wait, taken as news too); which ones does not
    // matter, only that the instance is emptied.
    alignas(inotify_event) char events[4096];
    while (read(g_instance, events, sizeof events) > 0) {
    }
    return true;
}

void StopWatchingFolders() {
    CloseInstance();
    // What the watches vouched for is news to the next taker.
    g_changed = true;
}

void SetFolderWatchingForTests(bool on) {
    g_watchingOn = on;
    StopWatchingFolders();
}

}  // namespace qv
