// Low-level files: the record behind every disk file the engine reads. In
// direct mode the caller's thread reads; in threaded mode a read thread per
// file reads ahead and serves asynchronous reads, one request at a time,
// handed over through a request flag and a done flag (a mutex and condition
// variables play the two events), so that an asynchronous caller can start a
// read and poll for its end. A read or seek whose caller waits for it anyway
// is done on the caller's thread once the read thread is idle: handing it
// over would only add a thread's wake-up to every read. The flags change
// only under the mutex but are atomic, so that polling and the brief
// look-outs for the other side never contend for the mutex (a contended mutex
// puts a thread to sleep). The position, size and end flag belong to the
// caller's side alone.
#include "file/low_level_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "QvLib.h"
#include "core/memory.h"
#include "file/host_path.h"

namespace qv {

namespace {
constexpr char kModule[] = "QvFile";

// How long an idle read thread waits before it reads ahead.
constexpr auto kReadAheadIdle = std::chrono::milliseconds(100);
// Waking a sleeping thread costs tens of microseconds, more than reading a
// megabyte from the page cache; so each side looks out for the other briefly
// before it sleeps. A caller reading in a loop hands over its next request
// within microseconds; a read of up to a megabyte or so is done within this.
constexpr auto kNextRequestLookOut = std::chrono::microseconds(50);
constexpr auto kDoneLookOut = std::chrono::microseconds(250);

enum Command { kRead, kEnd };
}  // namespace

struct LowLevelFile {
    // Caller's side.
    int fd = -1;  // direct mode
    bool threaded = false;
    bool async = false;
    bool atEnd = false;
    long long position = 0;
    long long size = 0;

    // Shared with the read thread; request fields change only while done is set.
    std::thread thread;
    std::mutex mutex;
    std::condition_variable requestSignal;
    std::condition_variable doneSignal;
    std::atomic<bool> request{false};
    std::atomic<bool> done{true};
    bool readingAhead = false;   // the thread reads ahead with the mutex let go
    bool callerReading = false;  // the caller reads with the mutex let go
    Command command = kRead;
    bool lastReadShort = false;  // the thread read fewer bytes than asked
    char* readDestination = nullptr;
    long long readPosition = 0;
    size_t readLength = 0;
    size_t readDone = 0;

    // Read thread's side; the caller's too while it holds the mutex and the
    // thread is idle.
    int threadFd = -1;
    unsigned char* aheadBuffer = nullptr;
    long long aheadPosition = 0;  // file position of the first buffered byte
    size_t aheadStart = 0;        // where that byte sits in the buffer
    size_t aheadFill = 0;
};

namespace {

// Opens a regular file for reading. A FIFO must not block the open, and a
// folder must not open at all, as on systems where folders are no files.
int OpenRegularFile(const char* hostPath, long long* size) {
    int fd = open(hostPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    if (size) *size = st.st_size;
    return fd;
}

// Reads up to length bytes at offset; fewer only at the end of the file or
// when the system reports an error.
size_t ReadAt(int fd, void* buffer, size_t length, long long offset) {
    size_t total = 0;
    while (total < length) {
        ssize_t n = pread(fd, static_cast<char*>(buffer) + total, length - total, offset + total);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<size_t>(n);
    }
    return total;
}

LowLevelFile* NewRecord() {
    void* memory = QV_ALLOC_ZEROED(sizeof(LowLevelFile));
    return memory ? new (memory) LowLevelFile : nullptr;
}

void DeleteRecord(LowLevelFile* file) {
    if (file->aheadBuffer) FreeMemory(file->aheadBuffer);
    file->~LowLevelFile();
    FreeMemory(file);
}

// The thread's read: first what the read-ahead buffer holds for this
// position, then the rest straight from the file.
void ServeRead(LowLevelFile* f) {
    char* destination = f->readDestination;
    long long position = f->readPosition;
    size_t wanted = f->readLength;
    size_t done = 0;
    if (f->aheadBuffer && position == f->aheadPosition && f->aheadFill > 0) {
        const size_t n = std::min(wanted, f->aheadFill);
        std::memcpy(destination, f->aheadBuffer + f->aheadStart, n);
        destination += n;
        position += n;
        wanted -= n;
        done += n;
        f->aheadPosition += n;
        f->aheadStart += n;
        f->aheadFill -= n;
        if (f->aheadFill == 0) f->aheadStart = 0;
    }
    if (wanted > 0) {
        const size_t n = f->threadFd >= 0 ? ReadAt(f->threadFd, destination, wanted, position) : 0;
        done += n;
        if (f->aheadBuffer) {
            f->aheadPosition = position + n;
            f->aheadStart = 0;
            f->aheadFill = 0;
        }
    }
    f->readDone = done;
    f->lastReadShort = done < f->readLength;
}

// Fills the read-ahead buffer behind the bytes it holds. Called with the lock
// held; the lock is let go for the read so the caller can poll meanwhile.
void ReadAhead(LowLevelFile* f, std::unique_lock<std::mutex>& lock) {
    if (f->threadFd < 0 || f->aheadFill >= kReadAheadSize) return;
    if (f->aheadStart > 0) {
        std::memmove(f->aheadBuffer, f->aheadBuffer + f->aheadStart, f->aheadFill);
        f->aheadStart = 0;
    }
    const size_t at = f->aheadFill;
    f->readingAhead = true;
    lock.unlock();
    const size_t n = ReadAt(f->threadFd, f->aheadBuffer + at, kReadAheadSize - at, f->aheadPosition + at);
    lock.lock();
    f->aheadFill += n;
    f->readingAhead = false;
    f->doneSignal.notify_all();
}

// Forgets what was read ahead; the next read-ahead starts at position.
void RestartReadAhead(LowLevelFile* f, long long position) {
    f->aheadPosition = position;
    f->aheadStart = 0;
    f->aheadFill = 0;
}

// Watches flag for a short while with the mutex let go, before the caller
// sleeps on a condition variable.
void LookOutBriefly(const std::atomic<bool>& flag, std::unique_lock<std::mutex>& lock,
                    std::chrono::microseconds span) {
    if (flag) return;
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + span;
    while (!flag && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    lock.lock();
}

void ReadThread(LowLevelFile* f) {
    std::unique_lock<std::mutex> lock(f->mutex);
    for (;;) {
        LookOutBriefly(f->request, lock, kNextRequestLookOut);
        if (f->aheadBuffer) {
            if (!f->requestSignal.wait_for(lock, kReadAheadIdle, [f] { return f->request.load(); })) {
                if (!f->callerReading) ReadAhead(f, lock);
                continue;
            }
        } else {
            f->requestSignal.wait(lock, [f] { return f->request.load(); });
        }
        f->request = false;
        const Command command = f->command;
        lock.unlock();
        bool exit = false;
        switch (command) {
            case kRead:
                ServeRead(f);
                break;
            case kEnd:
                if (f->threadFd >= 0) close(f->threadFd);
                f->threadFd = -1;
                exit = true;
                break;
        }
        lock.lock();
        f->done = true;
        f->doneSignal.notify_all();
        if (exit) return;
    }
}

// After done is seen: a read that came up short shows as the end of the file
// from here on.
void NoteFinishedRequest(LowLevelFile* f) {
    if (f->lastReadShort) {
        f->lastReadShort = false;
        f->atEnd = true;
    }
}

// Waits until the thread has finished the request in hand.
void WaitDone(LowLevelFile* f, std::unique_lock<std::mutex>& lock) {
    LookOutBriefly(f->done, lock, kDoneLookOut);
    f->doneSignal.wait(lock, [f] { return f->done.load(); });
    NoteFinishedRequest(f);
}

// Waits until the thread has nothing in hand and is not reading ahead: then
// the caller may use the thread's side itself for as long as it holds the lock.
void WaitIdle(LowLevelFile* f, std::unique_lock<std::mutex>& lock) {
    WaitDone(f, lock);
    f->doneSignal.wait(lock, [f] { return !f->readingAhead; });
}

// A read the caller waits for, done on its own thread: the bytes the
// read-ahead buffer holds, then the file. The mutex is let go for the read,
// so that the read thread, should it wake meanwhile, goes back to sleep at
// once instead of waiting for the mutex through every read of a loop.
size_t ReadNow(LowLevelFile* f, void* buffer, size_t length, long long position) {
    std::unique_lock<std::mutex> lock(f->mutex);
    WaitIdle(f, lock);
    f->callerReading = true;
    lock.unlock();
    f->readDestination = static_cast<char*>(buffer);
    f->readPosition = position;
    f->readLength = length;
    ServeRead(f);
    f->lastReadShort = false;
    const size_t done = f->readDone;
    lock.lock();
    f->callerReading = false;
    return done;
}

// Hands the thread a request whose fields the caller has just filled in.
void PostRequest(LowLevelFile* f, std::unique_lock<std::mutex>&) {
    f->done = false;
    f->request = true;
    f->requestSignal.notify_one();
}

void StopThread(LowLevelFile* f) {
    {
        std::unique_lock<std::mutex> lock(f->mutex);
        WaitDone(f, lock);
        f->command = kEnd;
        PostRequest(f, lock);
        WaitDone(f, lock);
    }
    f->thread.join();
}

// The thread starts idle with the file the caller opened.
LowLevelFile* OpenThreaded(LowLevelFile* f, int fd, bool readAhead) {
    if (readAhead) {
        f->aheadBuffer = static_cast<unsigned char*>(QV_ALLOC(kReadAheadSize));
        if (!f->aheadBuffer) {
            AddLogText("ファイル読み込みキャッシュ用メモリの確保に失敗しました\n");
            close(fd);
            DeleteRecord(f);
            return nullptr;
        }
    }
    f->threadFd = fd;
    try {
        f->thread = std::thread(ReadThread, f);
    } catch (const std::system_error&) {
        AddLogText("ファイルアクセス専用スレッドの作成に失敗しました\n");
        close(fd);
        DeleteRecord(f);
        return nullptr;
    }
    return f;
}

// The target of a seek, or -1 when it lies before the start (or cannot be
// expressed at all).
long long SeekTarget(const LowLevelFile* f, long long offset, int origin) {
    long long base;
    switch (origin) {
        case 0: base = 0; break;
        case 1: base = f->position; break;
        case 2: base = f->size; break;
        default: return -1;
    }
    long long target;
    if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
    return target;
}

}  // namespace

LowLevelFile* OpenLowLevelFile(const char* path, bool readAhead, bool async) {
    std::string hostPath;
    if (!ToHostPath(path, hostPath)) return nullptr;
    LowLevelFile* f = NewRecord();
    if (!f) return nullptr;
    f->threaded = readAhead || async;
    f->async = async;
    const int fd = OpenRegularFile(hostPath.c_str(), &f->size);
    if (fd < 0) {
        DeleteRecord(f);
        return nullptr;
    }
    if (!f->threaded) {
        f->fd = fd;
        return f;
    }
    return OpenThreaded(f, fd, readAhead);
}

int CloseLowLevelFile(LowLevelFile* f) {
    if (!f) return -1;
    if (f->threaded) StopThread(f);
    else close(f->fd);
    DeleteRecord(f);
    return 0;
}

long long TellLowLevelFile(const LowLevelFile* f) { return f ? f->position : -1; }

int SeekLowLevelFile(LowLevelFile* f, long long offset, int origin) {
    if (!f) return -1;
    const long long target = SeekTarget(f, offset, origin);
    if (target < 0) return -1;
    if (f->threaded) {
        std::unique_lock<std::mutex> lock(f->mutex);
        WaitIdle(f, lock);
        RestartReadAhead(f, target);
    }
    f->position = target;
    f->atEnd = false;
    return 0;
}

size_t ReadLowLevelFile(void* buffer, size_t size, size_t count, LowLevelFile* f) {
    if (!f || size == 0 || !buffer) return 0;
    // A position at or past the size is the end; no element fits there.
    if (f->position >= f->size) {
        f->atEnd = true;
        return 0;
    }
    count = std::min(count, static_cast<size_t>(f->size - f->position) / size);
    if (count == 0) {
        f->atEnd = true;
        return 0;
    }
    const size_t length = count * size;
    size_t result = count;
    if (!f->threaded || !f->async) {
        const size_t n = f->threaded ? ReadNow(f, buffer, length, f->position) : ReadAt(f->fd, buffer, length, f->position);
        if (n < length) f->atEnd = true;
        result = n / size;
    } else {
        std::unique_lock<std::mutex> lock(f->mutex);
        WaitDone(f, lock);
        f->command = kRead;
        f->readDestination = static_cast<char*>(buffer);
        f->readPosition = f->position;
        f->readLength = length;
        f->readDone = 0;
        PostRequest(f, lock);
    }
    f->position += static_cast<long long>(length);
    return result;
}

bool ReadLowLevelFileAt(LowLevelFile* f, long long offset, void* buffer, size_t length) {
    if (!f || offset < 0) return false;
    const size_t n = f->threaded ? ReadNow(f, buffer, length, offset) : ReadAt(f->fd, buffer, length, offset);
    f->position = offset + static_cast<long long>(n);
    f->atEnd = false;
    return n == length;
}

int IsLowLevelFileAtEnd(LowLevelFile* f) {
    if (!f) return -1;
    // A finished asynchronous read that came up short counts as the end.
    if (f->threaded && f->done) NoteFinishedRequest(f);
    return f->atEnd ? -1 : 0;
}

int IsLowLevelFileReady(LowLevelFile* f) {
    if (!f) return -1;
    if (!f->threaded) return 1;
    if (!f->done) return 0;
    NoteFinishedRequest(f);
    return 1;
}

void WaitLowLevelFile(LowLevelFile* f) {
    if (!f || !f->threaded || f->done) return;
    std::unique_lock<std::mutex> lock(f->mutex);
    WaitDone(f, lock);
}

bool GetFileStamp(const char* path, FileStamp& stamp) {
    std::string hostPath;
    struct stat st;
    if (!ToHostPath(path, hostPath) || stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    stamp = FileStamp{st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
    return true;
}

size_t ReadAheadFillForTests(LowLevelFile* f) {
    if (!f || !f->threaded) return 0;
    std::unique_lock<std::mutex> lock(f->mutex);
    WaitDone(f, lock);
    return f->aheadFill;
}

}  // namespace qv
