// The Theora player. The decoding thread alone touches the Ogg and Theora
// state and the planes of free stock entries; the engine's thread writes only
// the requests and the display frame, and moves the display frame backwards
// only while the thread is paused. A stock entry is handed back, and read for
// conversion, under the stock lock, so that an entry being converted is never
// refilled.
#include "movie/theora_player.h"

#include <cstring>
#include <new>
#include <system_error>

#include "core/log.h"
#include "core/memory.h"
#include "graphics/base_image.h"
#include "movie/yuv_to_rgb.h"
#include "render/pixel_format.h"

namespace qv {

namespace {

constexpr char kModule[] = "QvUseCLibOgg";
// The longest the engine's thread waits for an answer of the decoding thread.
constexpr auto kWaitLimit = std::chrono::seconds(10);

void Nap() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// Polls until the condition holds or the wait limit passes; true when it held.
template <class Condition>
bool WaitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

int Wrap(int64_t frame, int count) {
    const int64_t r = frame % count;
    return int(r < 0 ? r + count : r);
}

// ---- the decoding thread ----

void DecodePacket(TheoraPlayer* p, ogg_packet* packet) {
    // A damaged packet leaves the previous picture standing, as a player would show it.
    th_decode_packetin(p->decoder, packet, nullptr);
}

bool CopyPicture(TheoraPlayer* p, TheoraStockEntry* entry) {
    th_ycbcr_buffer picture;
    if (th_decode_ycbcr_out(p->decoder, picture) != 0) return false;
    for (int i = 0; i < 3; ++i) {
        const int w = picture[i].width, h = picture[i].height;
        if (!entry->planes[i] || entry->widths[i] != w || entry->heights[i] != h) {
            if (entry->planes[i]) FreeMemory(entry->planes[i]);
            entry->planes[i] = static_cast<uint8_t*>(QV_ALLOC(size_t(w) * size_t(h)));
            entry->widths[i] = entry->planes[i] ? w : 0;
            entry->heights[i] = entry->planes[i] ? h : 0;
            if (!entry->planes[i]) return false;
        }
        // The decoder's rows may run upwards in memory (a negative stride).
        for (int y = 0; y < h; ++y)
            std::memcpy(entry->planes[i] + size_t(y) * w, picture[i].data + ptrdiff_t(y) * picture[i].stride, size_t(w));
    }
    return true;
}

void Stock(TheoraPlayer* p, TheoraStockEntry* entry) {
    if (!CopyPicture(p, entry)) return;
    entry->frame = p->lastDecoded;
    entry->inUse.store(1, std::memory_order_release);
}

TheoraStockEntry* FreeEntry(TheoraPlayer* p) {
    for (TheoraStockEntry& entry : p->stock)
        if (!entry.inUse.load(std::memory_order_acquire)) return &entry;
    return nullptr;
}

bool StockHolds(TheoraPlayer* p, int frame) {
    for (TheoraStockEntry& entry : p->stock)
        if (entry.inUse.load(std::memory_order_acquire) && entry.frame == frame) return true;
    return false;
}

// Hands back the entries that lie behind the display frame: those that are
// not among the stock's worth of frames from it onwards, counted across the
// wrap at the end.
void ReleaseBehind(TheoraPlayer* p) {
    std::lock_guard<std::mutex> hold(p->stockLock);
    const int display = p->displayFrame.load();
    const int count = p->scan.frameCount;
    for (TheoraStockEntry& entry : p->stock) {
        if (entry.inUse.load(std::memory_order_relaxed) && Wrap(int64_t(entry.frame) - display, count) >= kTheoraStockSize)
            entry.inUse.store(0, std::memory_order_release);
    }
}

bool ReadPacket(TheoraPlayer* p, ogg_packet* packet) {
    if (ReadTheoraFramePacket(&p->reader, packet)) return true;
    p->endReached.store(1);
    return false;
}

// Decodes the next n frames, restarting at the first page when the end is
// passed. Frames before the last keyframe among them are read, not decoded.
bool DecodeFrames(TheoraPlayer* p, int n) {
    const int count = p->scan.frameCount;
    int lastKey = 0;
    for (int i = 0; i < n; ++i)
        if (p->scan.keyframes[Wrap(int64_t(p->lastDecoded) + 1 + i, count)]) lastKey = i;
    for (int i = 0; i < n; ++i) {
        if (p->lastDecoded + 1 >= count) {
            RestartTheoraReader(&p->reader, 0);
            p->lastDecoded = -1;
        }
        ogg_packet packet;
        if (!ReadPacket(p, &packet)) return false;
        ++p->lastDecoded;
        if (i >= lastKey) DecodePacket(p, &packet);
    }
    return true;
}

// The page on which the keyframe's packet begins: a seek reads from there.
int PageOfFrame(const TheoraScan& scan, int frame) {
    for (int i = 0; i < scan.pageCount; ++i) {
        const TheoraPage& page = scan.pages[i];
        if (page.frameCount > 0 && frame >= page.firstFrame && frame < page.firstFrame + page.frameCount) return i;
    }
    return 0;
}

void Seek(TheoraPlayer* p, int target) {
    const TheoraScan& scan = p->scan;
    target = target < 0 ? 0 : target >= scan.frameCount ? scan.frameCount - 1 : target;
    int key = target;
    while (key > 0 && !scan.keyframes[key]) --key;
    const int page = PageOfFrame(scan, key);
    // The first page is read from the file's start, so its first frame is frame 0.
    const int first = page == 0 ? 0 : scan.pages[page].firstFrame;
    RestartTheoraReader(&p->reader, scan.pages[page].offset);
    {
        std::lock_guard<std::mutex> hold(p->stockLock);
        for (TheoraStockEntry& entry : p->stock) entry.inUse.store(0, std::memory_order_release);
    }
    p->endReached.store(0);
    p->lastDecoded = first - 1;
    for (int frame = first; frame <= target; ++frame) {
        ogg_packet packet;
        if (!ReadPacket(p, &packet)) return;
        p->lastDecoded = frame;
        if (frame >= key) DecodePacket(p, &packet);
    }
    Stock(p, &p->stock[0]);
}

// One step of decoding ahead into a free entry: straight to the display
// frame when the thread has fallen behind it, else the next frame.
void DecodeAhead(TheoraPlayer* p, TheoraStockEntry* entry) {
    const int display = p->displayFrame.load();
    int n = 1;
    if (display >= 0 && !StockHolds(p, display)) {
        const int ahead = Wrap(int64_t(display) - p->lastDecoded, p->scan.frameCount);
        if (ahead > 0) n = ahead;
    }
    if (DecodeFrames(p, n)) Stock(p, entry);
}

void DecodingLoop(TheoraPlayer* p) {
    while (!p->endRequest.load()) {
        if (p->pauseRequest.load()) {
            p->pauseAcknowledged.store(p->pauseGeneration.load());
            p->state.store(kPaused);
            Nap();
            continue;
        }
        if (p->seekRequest.load()) {
            p->state.store(kSeeking);
            Seek(p, p->seekTarget.load());
            p->seekRequest.store(0);
            continue;
        }
        bool worked = false;
        if (!p->endReached.load()) {
            ReleaseBehind(p);
            TheoraStockEntry* entry = FreeEntry(p);
            if (!entry) {
                p->state.store(kStockFull);
            } else {
                p->state.store(kDecoding);
                DecodeAhead(p, entry);
                worked = true;
            }
        }
        if (!worked) Nap();
    }
    p->state.store(kEnded);
}

// ---- the engine's thread ----

bool PauseThread(TheoraPlayer* p) {
    const uint32_t generation = p->pauseGeneration.fetch_add(1) + 1;
    p->pauseRequest.store(1);
    return WaitFor([&] { return p->pauseAcknowledged.load() == generation || p->state.load() == kEnded; }) &&
           p->state.load() != kEnded;
}

void ConvertEntry(TheoraPlayer* p, const TheoraStockEntry& entry) {
    YuvPlane planes[3];
    for (int i = 0; i < 3; ++i) planes[i] = YuvPlane{entry.planes[i], entry.widths[i], entry.heights[i], entry.widths[i]};
    const th_info& info = p->scan.info;
    ConvertYuvPicture(planes, int(info.pic_x), int(info.pic_y), int(info.pic_width), int(info.pic_height),
                      p->frameImage.pixels, int(p->frameImage.pitch));
}

void FreeStock(TheoraPlayer* p) {
    for (TheoraStockEntry& entry : p->stock)
        for (uint8_t*& plane : entry.planes)
            if (plane) FreeMemory(plane), plane = nullptr;
}

void Destroy(TheoraPlayer* p) {
    if (p->thread.joinable()) {
        p->endRequest.store(1);
        WaitFor([&] { return p->state.load() == kEnded; });
        p->thread.join();
    }
    FreeStock(p);
    if (p->frameImage.pixels) ReleaseBaseImage(p->frameImage);
    if (p->decoder) th_decode_free(p->decoder);
    ClearTheoraReader(&p->reader);
    ReleaseTheoraScan(&p->scan);
    p->~TheoraPlayer();
    FreeMemory(p);
}

}  // namespace

TheoraPlayer* OpenTheoraPlayer(const StreamOperations* ops, void* stream) {
    TheoraScan scan;
    if (ScanTheoraStream(ops, stream, &scan) != 0) return nullptr;
    void* memory = QV_ALLOC_ZEROED(sizeof(TheoraPlayer));
    if (!memory) {
        AddLogText("Theora ムービーデコード処理用のメモリ確保に失敗しました\n");
        ReleaseTheoraScan(&scan);
        return nullptr;
    }
    TheoraPlayer* p = new (memory) TheoraPlayer;
    p->scan = scan;
    p->ops = *ops;
    p->stream = stream;
    InitTheoraReader(&p->reader, &p->ops, stream, scan.serial);
    p->decoder = th_decode_alloc(&p->scan.info, p->scan.setup);
    th_setup_free(p->scan.setup);
    p->scan.setup = nullptr;
    if (!p->decoder) {
        Destroy(p);
        return nullptr;
    }
    MakeXRGB8ColorData(&p->frameImage.color);
    if (!AllocateBaseImage(p->frameImage, TheoraWidth(p), TheoraHeight(p))) {
        AddLogText("Theora ムービーデコードフレームストック用画像バッファの確保に失敗しました\n");
        Destroy(p);
        return nullptr;
    }
    try {
        p->thread = std::thread(DecodingLoop, p);
    } catch (const std::system_error&) {
        AddLogText("Theora ムービーデコード用スレッドの作成に失敗しました\n");
        Destroy(p);
        return nullptr;
    }
    if (SeekTheoraPlayer(p, 0) != 0 || !ConvertTheoraFrame(p)) {
        Destroy(p);
        return nullptr;
    }
    return p;
}

void CloseTheoraPlayer(TheoraPlayer* player) {
    if (player) Destroy(player);
}

int SeekTheoraPlayer(TheoraPlayer* p, int frame) {
    const int count = p->scan.frameCount;
    // The last frame is as far as a seek goes: there is no frame at the count.
    frame = frame < 0 ? 0 : frame >= count ? count - 1 : frame;
    if (frame == p->displayFrame.load()) return 0;
    p->imageConverted = false;
    if (!PauseThread(p)) return -1;
    p->displayFrame.store(frame);
    p->seekTarget.store(frame);
    p->seekRequest.store(1);
    p->pauseRequest.store(0);
    return 0;
}

void AdvanceTheoraDisplay(TheoraPlayer* p, int n) {
    if (n == 0) return;
    p->displayFrame.store(Wrap(int64_t(p->displayFrame.load()) + n, p->scan.frameCount));
    p->imageConverted = false;
}

bool ConvertTheoraFrame(TheoraPlayer* p) {
    if (p->imageConverted) return true;
    if (!WaitFor([&] { return !p->seekRequest.load() || p->state.load() == kEnded; })) return false;
    const int display = p->displayFrame.load();
    bool converted = false;
    WaitFor([&] {
        if (p->state.load() == kEnded) return true;
        std::lock_guard<std::mutex> hold(p->stockLock);
        for (const TheoraStockEntry& entry : p->stock) {
            if (entry.inUse.load(std::memory_order_acquire) && entry.frame == display) {
                ConvertEntry(p, entry);
                converted = true;
                return true;
            }
        }
        return p->endReached.load() != 0;
    });
    p->imageConverted = converted;
    return converted;
}

}  // namespace qv
