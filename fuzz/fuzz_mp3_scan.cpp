// libFuzzer target: the MPEG audio frame scan and the ID3 tag skip, then the
// whole MP3 decoder on inputs whose frames chain. The scan's answer must lie
// inside the data and count whole frames.
#include "fuzz_sound.h"
#include "sound/sound_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint64_t skip = qv::Id3v2TagBytes(data, size);
    if (skip < 10 && skip != 0) __builtin_trap();
    qv::MpegScan scan;
    if (qv::ScanMpegFrames(data, 0, size, &scan)) {
        if (scan.firstFrame >= scan.audioEnd || scan.audioEnd > size || scan.frames == 0) __builtin_trap();
        if (scan.samples < scan.frames * 384 || scan.samples > scan.frames * 1152) __builtin_trap();
        if (scan.first.frameBytes < 4) __builtin_trap();
        qvfuzz::DecodeSound(data, size, false);
    }
    return 0;
}
