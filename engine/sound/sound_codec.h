// What the sound decoder's formats share, private to the decoder's files: a
// codec turns its input into the decoder's PCM block by block and jumps to a
// sample; one opener per format recognises the input and makes the codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "core/memory.h"
#include "file/stream.h"
#include "sound/sound_decoder.h"

namespace qv {

// Limits for what a file claims: rates beyond any real device, and the most
// a decoder reads into memory or decodes at once.
constexpr uint32_t kMaxSoundRate = 384000;
constexpr uint64_t kMaxSoundSourceBytes = kMaxWholeSoundBytes;

struct SoundCodec {
    SoundFormat format{};    // the PCM delivered
    size_t bufferSize = 0;   // the decoder's output block: at least one sample
    uint64_t totalBytes = 0; // PCM bytes of the whole sound (an upper bound for Vorbis)
    int kind = kPcmDecoder;

    virtual ~SoundCodec() = default;
    // The next PCM, whole samples, at most capacity bytes (capacity is at
    // least bufferSize): the bytes written, 0 at the end of the sound or
    // on data that cannot be decoded further.
    virtual size_t Decode(uint8_t* out, size_t capacity) = 0;
    // Makes the next Decode start at sample or before it: the sample it
    // starts at, or -1 when it cannot (Decode then gives 0 until the next
    // seek). A sample beyond the end leaves the codec at its end.
    virtual int64_t Seek(int64_t sample) = 0;
};

// Makes a codec in tracked memory: null when it cannot be allocated.
template <class T, class... Args>
T* NewSoundCodec(const char* module, int line, Args&&... args) {
    void* memory = AllocateMemory(sizeof(T), module, line);
    return memory ? new (memory) T(static_cast<Args&&>(args)...) : nullptr;
}
inline void DeleteSoundCodec(SoundCodec* codec) {
    if (!codec) return;
    codec->~SoundCodec();
    FreeMemory(codec);
}

// The 16-bit PCM format of channels and rate, as every codec but PCM WAVE
// delivers it.
SoundFormat Pcm16Format(int channels, uint32_t rate);
// The output block for a format: numerator / denominator seconds of it
// (at most a megabyte), whole samples, at least one sample and minBytes.
size_t SoundBlockBytes(const SoundFormat& format, uint32_t numerator, uint32_t denominator, size_t minBytes);

// A WAVE file's layout, from the RIFF walk.
struct RiffWave {
    SoundFormat format;  // the first 18 bytes of the "fmt " data (zero-filled when shorter)
    int64_t formatPosition, formatSize;
    int64_t dataPosition, dataSize;  // the size clamped to the input's end
};
// Walks "RIFF", "WAVE", "fmt " and the chunks up to "data" from the
// stream's current position (the start). False when the layout is not
// there or a field is unusable (format data under 16 bytes, no channels,
// no block align, no rate).
bool ReadRiffWave(const StreamOperations* ops, void* stream, RiffWave* wave);
// Reads size bytes at position into tracked memory: null when they are not
// all there or cannot be allocated.
uint8_t* ReadStreamBlock(const StreamOperations* ops, void* stream, int64_t position, int64_t size);

// The openers, each on a stream rewound to 0: a codec, or null when the
// format is not theirs. The converted codecs take the encoded data whole
// (source, from the tracked allocator) and own it from then on, freeing it
// also when they refuse.
SoundCodec* OpenPcmWave(const StreamOperations* ops, void* stream);
SoundCodec* OpenConvertedWave(const StreamOperations* ops, void* stream);
SoundCodec* OpenVorbis(const StreamOperations* ops, void* stream);
SoundCodec* OpenMp3(const StreamOperations* ops, void* stream);

// WAVE codecs (format tags 0x11, 0x02, 0x06, 0x07, 0x55): source is the
// file's format record; MS ADPCM's extra are the format data after its 18
// bytes (samples per block, the coefficient pairs).
SoundCodec* CreateImaAdpcmCodec(const SoundFormat& source, uint8_t* data, size_t size);
SoundCodec* CreateMsAdpcmCodec(const SoundFormat& source, const uint8_t* extra, size_t extraBytes, uint8_t* data,
                               size_t size);
SoundCodec* CreateG711Codec(const SoundFormat& source, uint8_t* data, size_t size);
// MPEG audio frames (the first at data[0]), bufferSize four thirds of a second.
SoundCodec* CreateMpegCodec(uint8_t* data, size_t size);

// The MPEG audio frame scan: the first frame found at or after start and the
// chain of frames from it, each beginning where the one before ends, up to
// end. False when no frame is found or a header in the chain does not
// decode.
struct MpegFrameHeader {
    int version;  // 1 MPEG-1, 2 MPEG-2
    int layer;    // 1, 2, 3
    int kbitRate;
    int sampleRate;
    int padding;
    int channels;
    int frameBytes;
    int samplesPerFrame;
};
bool DecodeMpegFrameHeader(const uint8_t* header, MpegFrameHeader* out);
struct MpegScan {
    size_t firstFrame;  // offset of the first frame
    size_t audioEnd;    // end of the last whole frame
    uint64_t frames;
    uint64_t samples;   // per channel, all frames together
    MpegFrameHeader first;
};
bool ScanMpegFrames(const uint8_t* data, size_t start, size_t end, MpegScan* scan);
// The bytes an MP3 file's leading ID3v2 tag takes (0 without one), from its
// first ten bytes (fewer when the file is shorter).
uint64_t Id3v2TagBytes(const uint8_t* head, size_t size);

}  // namespace qv
