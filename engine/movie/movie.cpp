// The movie table and its calls. A movie opened on an Ogg Theora file is
// served by the Theora player, with the file's sound track loaded as a stream
// sound; every other file would go to the platform's video player, which this
// platform does not have, so such files are refused with its log lines.
#include "movie/movie.h"

#include <cstdint>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "core/pump.h"
#include "core/test_reset.h"
#include "file/file_access.h"
#include "file/stream.h"
#include "graphics/handle_tables.h"
#include "movie/theora_player.h"
#include "movie/yuv_to_rgb.h"

namespace qv {

namespace {

struct MovieRecord {
    HandleHeader header;
    int playType;        // 0 normal, 1 background, 3 loop (bit 1)
    int theora;
    TheoraPlayer* player;
    void* stream;        // the stream the player reads: the file's, or one over a copy in memory
    const StreamOperations* streamOps;
    void* copy;          // the file's bytes when they are read from memory, else null
    int soundTrack;      // stream sound of the file's sound, -1 when none
    uint64_t startTime;  // microsecond clock at which frame 0 would have been shown
    int width, height;
    int stopped;
    int wasPlaying;      // halted with the keep flag while playing
    int overlay;
    int frameReady;
    int deliveredFrame;  // the display frame last delivered, -1 when none
    MovieFrameDelivery delivery;
    void* deliveryArgument;
    int setting;         // the module-wide movie flag at opening
};

constexpr char kModule[] = "QvMovie";

HandleTable<MovieRecord, kMovieKind> g_movies;
int g_defaultFlag = 0;
bool g_started = false;

constexpr uint64_t kMicrosecondsPerSecond = 1000000;

MovieRecord* Movie(int handle) { return g_movies.Get(handle); }
uint64_t Now() { return GetMicrosecondCount(0); }
bool Loops(const MovieRecord* m) { return (m->playType & 2) != 0; }

// frame × 1 000 000 × denominator / numerator: when the frame is due after frame 0.
uint64_t FrameTime(const TheoraPlayer* p, int frame) {
    return uint64_t((unsigned __int128)uint64_t(frame) * kMicrosecondsPerSecond * TheoraRateDenominator(p) /
                    TheoraRateNumerator(p));
}

// The frame due at a time since frame 0, in microseconds.
int64_t FrameAt(const TheoraPlayer* p, uint64_t elapsed) {
    const unsigned __int128 frame =
        (unsigned __int128)elapsed * TheoraRateNumerator(p) / (uint64_t(TheoraRateDenominator(p)) * kMicrosecondsPerSecond);
    return frame > INT32_MAX ? INT32_MAX : int64_t(frame);
}

void RestartClock(MovieRecord* m, int frame) {
    const uint64_t now = Now(), due = FrameTime(m->player, frame);
    m->startTime = now >= due ? now - due : 0;
}

// The display frame follows the sound, or the clock when there is none; a
// movie that neither loops nor has sound stops on its last frame.
void FollowTime(MovieRecord* m) {
    if (m->stopped || !m->theora) return;
    TheoraPlayer* p = m->player;
    const int count = TheoraFrameCount(p);
    int64_t current;
    if (m->soundTrack == -1) {
        const uint64_t now = Now();
        current = FrameAt(p, now >= m->startTime ? now - m->startTime : 0);
        if (current >= count) current = Loops(m) ? current % count : count - 1;
    } else if (IsSoundPlaying(m->soundTrack) != 1) {
        current = count - 1;  // the sound has run out, and its position with it
    } else {
        const long long ms = GetSoundTime(m->soundTrack);
        current = ms <= 0 ? 0 : FrameAt(p, uint64_t(ms) * 1000);
        if (current >= count) current = count - 1;
    }
    const int display = p->displayFrame.load();
    if (current != display) {
        int64_t step = current - display;
        if (step < 0) step += count;
        AdvanceTheoraDisplay(p, int(step));
    } else if (current == count - 1 && !Loops(m) && m->soundTrack == -1) {
        m->wasPlaying = 0;
        m->stopped = 1;
    }
}

// Hands a frame the graphic has not had yet to the delivery.
void Deliver(int handle, MovieRecord* m) {
    if (!m->theora) return;
    const int display = m->player->displayFrame.load();
    if (display == m->deliveredFrame) return;
    if (m->delivery) {
        m->deliveredFrame = display;
        m->delivery(handle, m->deliveryArgument);
    }
    m->frameReady = 1;
}

// The sound track: the same file loaded as a stream sound read while it plays.
int LoadSoundTrack(const char* path) {
    const int type = GetCreateSoundType();
    SetCreateSoundType(3);
    const int sound = LoadSound(path, 1);
    SetCreateSoundType(type);
    return sound;
}

void ReleaseMovie(MovieRecord* m) {
    if (m->player) CloseTheoraPlayer(m->player);
    if (m->stream) m->streamOps->close(m->stream);
    if (m->copy) FreeMemory(m->copy);
    if (m->soundTrack != -1) DeleteSound(m->soundTrack);
    m->player = nullptr;
    m->stream = nullptr;
    m->copy = nullptr;
    m->soundTrack = -1;
}

// A file inside an archive is read through the archive's own read thread,
// which only the engine's thread drives, and a program's own file operations
// promise no more: the decoding thread then reads a copy of the file in
// memory. Disk files of the standard sets it reads itself.
bool ReadableFromAnyThread(uint32_t file) {
    const FileOperations& ops = FileOps();
    const bool standard = std::memcmp(&ops, &PlainFileOperations(), sizeof ops) == 0 ||
                          std::memcmp(&ops, &ArchiveFileOperations(), sizeof ops) == 0;
    if (!standard) return false;
    const DataFileSlot* slot = GetDataFileSlot(file);
    return slot && slot->disk && !slot->archiveMember;
}

// The larger copies are refused rather than held.
constexpr int64_t kMaxMovieCopy = int64_t(256) << 20;

// Opens the movie's stream: the file's own, or one over a copy in memory.
bool OpenMovieStream(MovieRecord* m, const char* path) {
    const uint32_t file = OpenDataFile(path, 0);
    if (file == 0) return false;
    const StreamOperations* fileOps = GetFileStreamOps();
    if (ReadableFromAnyThread(file)) {
        m->streamOps = fileOps;
        m->stream = FileStream(file);
        return true;
    }
    const int64_t size = StreamSize(fileOps, FileStream(file));
    if (size > 0 && size <= kMaxMovieCopy) m->copy = QV_ALLOC(size_t(size));
    const bool read = m->copy && ReadExactly(fileOps, FileStream(file), m->copy, size_t(size));
    fileOps->close(FileStream(file));
    if (read) m->stream = OpenMemoryStream(m->copy, size_t(size));
    m->streamOps = GetMemoryStreamOps();
    return m->stream != nullptr;
}

// The pump keeps every playing movie's display frame with the time, so the
// decoding thread works ahead even while nothing draws the movie.
void ServeMovies() {
    for (int slot = 0; slot < g_movies.Watermark(); ++slot)
        if (MovieRecord* m = g_movies.RecordAt(slot)) FollowTime(m);
}

void ResetMoviesForTests() {
    EndMovies();
    g_defaultFlag = 0;
}
const TestReset kTestReset{ResetMoviesForTests};

}  // namespace

void InitMovies() {
    if (g_started) return;
    BuildYuvTables();
    g_movies.Reset();
    AddPumpHook(ServeMovies, true);
    g_started = true;
}

void EndMovies() {
    for (int slot = 0; slot < g_movies.Watermark(); ++slot) {
        const int handle = g_movies.HandleAt(slot);
        if (handle != -1) DiscardMovie(handle);
    }
    if (g_started) RemovePumpHook(ServeMovies);
    g_started = false;
}

int SetMovieFrameDelivery(int handle, MovieFrameDelivery delivery, void* argument) {
    MovieRecord* m = Movie(handle);
    if (!m) return -1;
    m->delivery = delivery;
    m->deliveryArgument = argument;
    m->deliveredFrame = -1;
    return 0;
}

void CloseMovieShownBy(int movie, int graph) {
    MovieRecord* m = Movie(movie);
    if (m && m->delivery && m->deliveryArgument == reinterpret_cast<void*>(intptr_t(graph))) DiscardMovie(movie);
}

int RefreshMovieFrame(int handle, int /*wait*/) {
    MovieRecord* m = Movie(handle);
    if (!m) return -1;
    FollowTime(m);
    Deliver(handle, m);
    return 0;
}

const BaseImage* MovieFrameImage(int handle) {
    MovieRecord* m = Movie(handle);
    if (!m || !m->theora || !ConvertTheoraFrame(m->player)) return nullptr;
    return &m->player->frameImage;
}

int HaltAllMovies() {
    for (int slot = 0; slot < g_movies.Watermark(); ++slot) {
        const int handle = g_movies.HandleAt(slot);
        if (handle != -1) HaltMovie(handle, 1);
    }
    return 0;
}

void ResumeMovieGraphs() {
    for (int slot = 0; slot < g_movies.Watermark(); ++slot) {
        const MovieRecord* m = g_movies.RecordAt(slot);
        if (m && m->delivery) StartMovie(g_movies.HandleAt(slot), -1, 1);
    }
}

void DropMovieStreams() {}
void ReopenMovieStreams() {}

}  // namespace qv

using qv::Movie;
using qv::MovieRecord;

int OpenMovie(const char* path, int* width, int* height, int overlay) {
    if (!path) return -1;
    MovieRecord* m = nullptr;
    const int handle = qv::g_movies.Alloc(&m);
    if (handle == -1) return -1;
    m->setting = qv::g_defaultFlag;
    m->soundTrack = -1;
    m->deliveredFrame = -1;
    m->overlay = overlay ? 1 : 0;
    if (qv::OpenMovieStream(m, path)) m->player = qv::OpenTheoraPlayer(m->streamOps, m->stream);
    if (!m->player) {
        qv::ReleaseMovie(m);
        qv::g_movies.Free(handle);
        // The platform's player would take every other file; there is none here.
        qv::AddLogFormatLine("ファイル:%s が開けませんでした", path);
        qv::AddLogFormatLine("ムービーファイルオープン処理時にエラーが発生しました");
        return -1;
    }
    m->soundTrack = qv::LoadSoundTrack(path);
    m->theora = 1;
    m->width = qv::TheoraWidth(m->player);
    m->height = qv::TheoraHeight(m->player);
    if (width) *width = m->width;
    if (height) *height = m->height;
    m->stopped = 1;
    m->wasPlaying = 0;
    m->playType = 1;
    return handle;
}

int DiscardMovie(int handle) {
    MovieRecord* m = Movie(handle);
    if (!m) return -1;
    qv::ReleaseMovie(m);
    qv::g_movies.Free(handle);
    return 0;
}

int StartMovie(int handle, int playType, int resume) {
    MovieRecord* m = Movie(handle);
    if (!m) return -1;
    if (!m->stopped) return 0;
    if (resume && !m->wasPlaying) return 0;
    if (playType == -1) playType = m->playType;
    if (playType == 0) playType = 1;
    if (m->theora) {
        qv::RestartClock(m, m->player->displayFrame.load());
        if (m->soundTrack != -1) PlaySound(m->soundTrack, playType, 0);
    }
    m->stopped = 0;
    m->wasPlaying = 1;
    m->playType = playType;
    return 0;
}

int HaltMovie(int handle, int keep) {
    MovieRecord* m = Movie(handle);
    if (!m) return -1;
    if (m->stopped) return 0;
    if (m->theora) {
        // The frame is taken while the sound still plays: a stopped track means an ended one.
        qv::FollowTime(m);
        if (m->soundTrack != -1) StopSound(m->soundTrack);
    }
    m->stopped = 1;
    if (!keep) m->wasPlaying = 0;
    return 0;
}

int IsMoviePlaying(int handle) {
    MovieRecord* m = Movie(handle);
    if (!m) return -1;
    if (m->theora && !m->stopped && m->soundTrack != -1 && IsSoundPlaying(m->soundTrack) != 1) {
        qv::FollowTime(m);
        m->stopped = 1;
        m->wasPlaying = 0;
    }
    return m->stopped ? 0 : 1;
}

int JumpMovieToFrame(int handle, int frame) {
    MovieRecord* m = Movie(handle);
    if (!m) return -1;
    if (!m->theora) return 0;
    qv::TheoraPlayer* p = m->player;
    const int before = p->displayFrame.load();
    if (qv::SeekTheoraPlayer(p, frame) != 0) return -1;
    const int now = p->displayFrame.load();
    if (now == before) return 0;
    qv::RestartClock(m, now);
    if (m->soundTrack != -1) SetSoundTime((long long)(qv::FrameTime(p, now) / 1000), m->soundTrack);
    return 0;
}

int StepMovieFrames(int handle, int count) {
    MovieRecord* m = Movie(handle);
    if (!m || !m->theora || count < 0) return -1;
    if (IsMoviePlaying(handle) == 1) return -1;
    qv::AdvanceTheoraDisplay(m->player, count % qv::TheoraFrameCount(m->player));
    return 0;
}

long long GetMovieFrameDuration(int handle) {
    MovieRecord* m = Movie(handle);
    if (!m || !m->theora) return -1;
    return (long long)qv::FrameTime(m->player, 1);
}

int CountMovieFrames(int handle) {
    MovieRecord* m = Movie(handle);
    if (!m || !m->theora) return -1;
    return qv::TheoraFrameCount(m->player);
}

int SetMovieSoundVolume(int handle, int volume) {
    MovieRecord* m = Movie(handle);
    if (!m) return -1;
    if (m->theora && m->soundTrack != -1) SetSoundVolume(volume * 255 / 10000, m->soundTrack);
    return 0;
}

int SetMovieDefaultFlag(int flag) {
    qv::g_defaultFlag = flag;
    return 1;
}
