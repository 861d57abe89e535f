// Ogg Theora files: the scan at opening that finds the video stream, its
// headers, every page and every frame with its keyframe flag; and the reading
// and decoding of frames that the decoding thread does.
#pragma once

#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <cstdint>

#include "QvLib.h"

namespace qv {

// One Ogg page of the video stream. Frames are counted where their packet
// begins, so a seek can start reading at the page holding the beginning of
// its keyframe even when that packet runs over several pages.
struct TheoraPage {
    int64_t offset;       // file offset of the page
    int32_t firstFrame;   // first frame whose packet begins on the page, -1 when none does
    uint16_t frameCount;  // frames whose packet begins on the page (a page has at most 255 segments)
    uint8_t keyframe;     // a keyframe's packet begins on the page
    uint8_t unused;
};
static_assert(sizeof(TheoraPage) == 16);

// What the scan learns; the tables come from the tracked allocator.
struct TheoraScan {
    th_info info;
    th_comment comment;
    th_setup_info* setup;
    int serial;                // the video stream's serial number
    TheoraPage* pages;
    int pageCount;
    int pageCapacity;
    uint8_t* keyframes;        // one byte per frame, 1 for a keyframe
    int frameCount;
    int keyframeCapacity;
};

// Reads the headers and every page of the stream from its start. 0, or -1
// with the log line for a failure the player reports; the scan then holds
// nothing. A stream that is no Ogg Theora fails without a log line.
int ScanTheoraStream(const StreamOperations* ops, void* stream, TheoraScan* scan);
void ReleaseTheoraScan(TheoraScan* scan);
int CountKeyframes(const TheoraScan& scan);

// The reading side: the Ogg state of one reader of the video stream.
struct TheoraReader {
    const StreamOperations* ops;
    void* stream;
    int serial;
    ogg_sync_state sync;
    ogg_stream_state video;
};

void InitTheoraReader(TheoraReader* reader, const StreamOperations* ops, void* stream, int serial);
void ClearTheoraReader(TheoraReader* reader);
// Starts reading again at a page's file offset.
void RestartTheoraReader(TheoraReader* reader, int64_t offset);
// The next packet of the video stream that carries a frame; false at the end of the data.
bool ReadTheoraFramePacket(TheoraReader* reader, ogg_packet* packet);

}  // namespace qv
