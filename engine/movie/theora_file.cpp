// The Ogg Theora scan and the reading of video packets. The scan runs once at
// opening over the whole file: a first pass reads the three Theora headers,
// a second lists every page of the video stream with the frames whose
// packets begin on it, and one keyframe byte per frame.
#include "movie/theora_file.h"

#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"

namespace qv {

namespace {

constexpr char kModule[] = "QvUseCLibOgg";
constexpr int kReadSize = 4096;
constexpr int kTableGrowth = 1000;
// Frames larger than this are refused before the decoder allocates for them.
constexpr uint32_t kMaxFrameSide = 4096;

bool IsHeaderPacket(const ogg_packet& packet) { return packet.bytes > 0 && (packet.packet[0] & 0x80); }

// Reads one piece of the stream into the sync layer; false at the end of the data.
bool FeedSync(ogg_sync_state* sync, const StreamOperations* ops, void* stream) {
    char* buffer = ogg_sync_buffer(sync, kReadSize);
    if (!buffer) return false;
    const size_t got = ops->read(buffer, 1, kReadSize, stream);
    if (got == 0 || got > size_t(kReadSize)) return false;
    ogg_sync_wrote(sync, long(got));
    return true;
}

// The next whole page and the file offset where it began, given the offset
// of the first byte the sync layer has not yet passed.
bool NextPage(ogg_sync_state* sync, const StreamOperations* ops, void* stream, int64_t* position, ogg_page* page,
              int64_t* pageOffset) {
    for (;;) {
        const long step = ogg_sync_pageseek(sync, page);
        if (step > 0) {
            *pageOffset = *position;
            *position += step;
            return true;
        }
        if (step < 0) {
            *position -= step;
            continue;
        }
        if (!FeedSync(sync, ops, stream)) return false;
    }
}

bool StartsWithOggS(const StreamOperations* ops, void* stream) {
    char magic[4];
    const bool ok = ops->read(magic, 1, 4, stream) == 4 && std::memcmp(magic, "OggS", 4) == 0;
    ops->seek(stream, 0, SEEK_SET);
    return ok;
}

bool SaneInfo(const th_info& info) {
    return info.frame_width > 0 && info.frame_height > 0 && info.frame_width <= kMaxFrameSide &&
           info.frame_height <= kMaxFrameSide && info.pic_width > 0 && info.pic_height > 0 &&
           info.pic_width <= info.frame_width && info.pic_height <= info.frame_height &&
           info.pic_x <= info.frame_width - info.pic_width && info.pic_y <= info.frame_height - info.pic_height &&
           info.fps_numerator > 0 && info.fps_denominator > 0;
}

// First pass: find the Theora stream among the first pages and read its three headers.
bool ReadHeaders(const StreamOperations* ops, void* stream, TheoraScan* scan) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_stream_state video;
    bool found = false;
    int headers = 0;
    int64_t position = 0, pageOffset = 0;
    ogg_page page;
    while (headers < 3 && NextPage(&sync, ops, stream, &position, &page, &pageOffset)) {
        if (!found) {
            // Only a stream's first page can tell what the stream carries.
            if (!ogg_page_bos(&page)) continue;
            ogg_stream_init(&video, ogg_page_serialno(&page));
            ogg_packet packet;
            if (ogg_stream_pagein(&video, &page) == 0 && ogg_stream_packetpeek(&video, &packet) == 1 &&
                th_decode_headerin(&scan->info, &scan->comment, &scan->setup, &packet) > 0) {
                found = true;
                scan->serial = ogg_page_serialno(&page);
                ogg_stream_packetout(&video, &packet);
                headers = 1;
            } else {
                ogg_stream_clear(&video);
                continue;
            }
        } else if (ogg_page_serialno(&page) == scan->serial) {
            ogg_stream_pagein(&video, &page);
        }
        ogg_packet packet;
        while (headers < 3 && ogg_stream_packetpeek(&video, &packet) == 1) {
            if (th_decode_headerin(&scan->info, &scan->comment, &scan->setup, &packet) <= 0) {
                headers = -1;  // a damaged header, or data before the last header
                break;
            }
            ogg_stream_packetout(&video, &packet);
            ++headers;
        }
        if (headers < 0) break;
    }
    if (found) ogg_stream_clear(&video);
    ogg_sync_clear(&sync);
    return headers == 3 && SaneInfo(scan->info);
}

bool AddPage(TheoraScan* scan, int64_t offset) {
    if (scan->pageCount == scan->pageCapacity) {
        const size_t bytes = size_t(scan->pageCapacity + kTableGrowth) * sizeof(TheoraPage);
        auto* grown = static_cast<TheoraPage*>(QV_REALLOC(scan->pages, bytes));
        if (!grown) {
            AddLogText("Theora ページ情報格納用メモリの確保に失敗しました\n");
            return false;
        }
        scan->pages = grown;
        scan->pageCapacity += kTableGrowth;
    }
    scan->pages[scan->pageCount++] = TheoraPage{offset, -1, 0, 0, 0};
    return true;
}

bool AddFrame(TheoraScan* scan, int beginPage, bool keyframe) {
    if (scan->frameCount == scan->keyframeCapacity) {
        auto* grown = static_cast<uint8_t*>(QV_REALLOC(scan->keyframes, size_t(scan->keyframeCapacity + kTableGrowth)));
        if (!grown) {
            AddLogText("Theora キーフレーム情報格納用メモリの確保に失敗しました\n");
            return false;
        }
        scan->keyframes = grown;
        scan->keyframeCapacity += kTableGrowth;
    }
    const int frame = scan->frameCount++;
    scan->keyframes[frame] = keyframe ? 1 : 0;
    TheoraPage& page = scan->pages[beginPage];
    if (page.frameCount == 0) page.firstFrame = frame;
    ++page.frameCount;
    if (keyframe) page.keyframe = 1;
    return true;
}

// The pages on which the packets still to come out of the stream began, oldest first.
struct BeginQueue {
    int pages[512];
    int head = 0, size = 0;
    void Push(int page) {
        if (size < 512) pages[(head + size++) % 512] = page;
    }
    int Pop(int fallback) {
        if (size == 0) return fallback;
        const int page = pages[head];
        head = (head + 1) % 512;
        --size;
        return page;
    }
};

// Every packet that begins on the page: one at its start unless it continues
// a packet, and one after every segment shorter than 255 bytes but the last.
void NoteBeginnings(const ogg_page& page, int pageIndex, BeginQueue* queue) {
    const int segments = page.header[26];
    bool atStart = !ogg_page_continued(&page);
    for (int i = 0; i < segments; ++i) {
        if (atStart) queue->Push(pageIndex);
        atStart = page.header[27 + i] < 255;
    }
}

// Second pass: every page of the video stream and every frame.
bool ListPagesAndFrames(const StreamOperations* ops, void* stream, TheoraScan* scan) {
    ops->seek(stream, 0, SEEK_SET);
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_stream_state video;
    ogg_stream_init(&video, scan->serial);
    BeginQueue queue;
    bool ok = true;
    int64_t position = 0, pageOffset = 0;
    ogg_page page;
    while (ok && NextPage(&sync, ops, stream, &position, &page, &pageOffset)) {
        if (ogg_page_serialno(&page) != scan->serial) continue;
        if (!AddPage(scan, pageOffset)) {
            ok = false;
            break;
        }
        const int pageIndex = scan->pageCount - 1;
        NoteBeginnings(page, pageIndex, &queue);
        ogg_stream_pagein(&video, &page);
        ogg_packet packet;
        int got;
        while ((got = ogg_stream_packetout(&video, &packet)) != 0) {
            // A gap in the data lost the packet that began there: nothing to count.
            const int beginPage = queue.Pop(pageIndex);
            if (got < 0) continue;
            if (IsHeaderPacket(packet)) continue;
            if (!AddFrame(scan, beginPage, th_packet_iskeyframe(&packet) == 1)) {
                ok = false;
                break;
            }
        }
    }
    ogg_stream_clear(&video);
    ogg_sync_clear(&sync);
    // Every restart reads from the start of the file, headers and all.
    if (scan->pageCount > 0) scan->pages[0].offset = 0;
    return ok;
}

}  // namespace

int ScanTheoraStream(const StreamOperations* ops, void* stream, TheoraScan* scan) {
    std::memset(scan, 0, sizeof *scan);
    if (!StartsWithOggS(ops, stream)) return -1;
    th_info_init(&scan->info);
    th_comment_init(&scan->comment);
    bool ok = ReadHeaders(ops, stream, scan);
    if (ok) {
        scan->pages = static_cast<TheoraPage*>(QV_ALLOC(kTableGrowth * sizeof(TheoraPage)));
        if (!scan->pages) {
            AddLogText("Theora ページ情報格納用メモリの確保に失敗しました\n");
            ok = false;
        } else {
            scan->pageCapacity = kTableGrowth;
        }
    }
    if (ok) {
        scan->keyframes = static_cast<uint8_t*>(QV_ALLOC(kTableGrowth));
        if (!scan->keyframes) {
            AddLogText("Theora キーフレーム情報格納用メモリの確保に失敗しました\n");
            ok = false;
        } else {
            scan->keyframeCapacity = kTableGrowth;
        }
    }
    ok = ok && ListPagesAndFrames(ops, stream, scan) && scan->frameCount > 0;
    ops->seek(stream, 0, SEEK_SET);
    if (!ok) {
        ReleaseTheoraScan(scan);
        return -1;
    }
    return 0;
}

void ReleaseTheoraScan(TheoraScan* scan) {
    if (scan->setup) th_setup_free(scan->setup);
    th_comment_clear(&scan->comment);
    th_info_clear(&scan->info);
    if (scan->pages) FreeMemory(scan->pages);
    if (scan->keyframes) FreeMemory(scan->keyframes);
    std::memset(scan, 0, sizeof *scan);
}

int CountKeyframes(const TheoraScan& scan) {
    int count = 0;
    for (int i = 0; i < scan.frameCount; ++i) count += scan.keyframes[i];
    return count;
}

void InitTheoraReader(TheoraReader* reader, const StreamOperations* ops, void* stream, int serial) {
    reader->ops = ops;
    reader->stream = stream;
    reader->serial = serial;
    ogg_sync_init(&reader->sync);
    ogg_stream_init(&reader->video, serial);
}

void ClearTheoraReader(TheoraReader* reader) {
    ogg_stream_clear(&reader->video);
    ogg_sync_clear(&reader->sync);
}

void RestartTheoraReader(TheoraReader* reader, int64_t offset) {
    ogg_sync_reset(&reader->sync);
    ogg_stream_reset(&reader->video);
    reader->ops->seek(reader->stream, offset, SEEK_SET);
}

bool ReadTheoraFramePacket(TheoraReader* reader, ogg_packet* packet) {
    for (;;) {
        const int got = ogg_stream_packetout(&reader->video, packet);
        if (got == 1) {
            if (IsHeaderPacket(*packet)) continue;
            return true;
        }
        if (got < 0) continue;
        ogg_page page;
        while (ogg_sync_pageout(&reader->sync, &page) != 1) {
            if (!FeedSync(&reader->sync, reader->ops, reader->stream)) return false;
        }
        if (ogg_page_serialno(&page) == reader->serial) ogg_stream_pagein(&reader->video, &page);
    }
}

}  // namespace qv
