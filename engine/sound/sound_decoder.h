// Sound decoders: every sound the engine plays is turned into linear PCM
// here. A decoder reads its input only through a stream (a data file, an
// archive member or a memory block), recognises the format and hands out PCM
// on demand, in blocks, with the ability to jump to any sample.
//
// Formats, tried in this order: PCM WAVE; other WAVE files whose codec we
// convert (IMA ADPCM, MS ADPCM, A-law, µ-law, MPEG audio); Ogg Vorbis; MP3.
// Nothing is logged here: the callers write their own lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "QvLib.h"

namespace qv {

// The PCM format a decoder delivers, field for field the 18-byte wave format
// record of a WAVE file's "fmt " chunk. A decoder's output always has format
// tag 1, 8-bit unsigned or 16-bit signed little-endian samples, channels
// interleaved, and extra size 0.
struct SoundFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};
inline bool operator==(const SoundFormat& a, const SoundFormat& b) {
    return a.formatTag == b.formatTag && a.channels == b.channels && a.samplesPerSec == b.samplesPerSec &&
           a.avgBytesPerSec == b.avgBytesPerSec && a.blockAlign == b.blockAlign &&
           a.bitsPerSample == b.bitsPerSample && a.extraSize == b.extraSize;
}
constexpr size_t kSoundFormatBytes = 18;  // the record's size in a file

// Kind-specific state (codec handles, source buffer, counters); private to
// the decoder's files.
struct SoundCodec;

enum SoundDecoderKind { kPcmDecoder = 0, kConvertedDecoder = 1, kVorbisDecoder = 2 };

// The decoder record. Zero-initialise it before OpenSoundDecoder; treat the
// fields as read-only outside the decoder.
struct SoundDecoder {
    int open;        // 1 while it holds resources
    int endReached;  // a read delivered fewer bytes than asked; cleared by a seek
    int kind;        // SoundDecoderKind
    const StreamOperations* ops;
    void* stream;             // not owned: the caller closes it after CloseSoundDecoder
    SoundFormat format;       // the PCM delivered
    uint8_t* buffer;          // one block of decoded PCM
    size_t bufferSize;
    size_t validBytes;        // decoded bytes in buffer
    size_t readOffset;        // bytes of buffer already handed out
    uint64_t outputPosition;  // byte position of the next byte handed out, from the start of the PCM
    uint64_t totalBytes;      // what GetSoundDecoderTotalBytes reports
    int64_t lookAhead;
    int movie;  // a movie's sound track; read the same way
    SoundCodec* codec;
};

// Opens a decoder on the stream (from its start): 0, or -1 when no decoder
// accepts the data (the record then holds nothing). movie marks a movie's
// sound track.
int OpenSoundDecoder(const StreamOperations* ops, void* stream, SoundDecoder* decoder, int movie = 0);

// Copies up to bytes bytes of PCM to destination: the bytes delivered, fewer
// only at the end of the sound (then the end flag is set, and every further
// call delivers 0 until a seek).
size_t ReadSoundDecoder(SoundDecoder* decoder, void* destination, size_t bytes);

// The next byte delivered is the first of sample sample (a sample is one
// block align of bytes). A move of fewer than 16 bytes keeps the position.
// Clears the end flag. 0, or -1 when the decoder is not open.
int SeekSoundDecoder(SoundDecoder* decoder, int64_t sample);

// Kept for callers that announce where they will seek next; the codecs here
// seek backwards without help, so it changes nothing.
int SetSoundDecoderLookAhead(SoundDecoder* decoder, int64_t sample);

const SoundFormat& GetSoundDecoderFormat(const SoundDecoder* decoder);

// PCM bytes of the whole sound; for Ogg Vorbis an upper bound (one second
// more than the stream claims): what reading delivers is the real length.
uint64_t GetSoundDecoderTotalBytes(const SoundDecoder* decoder);

// Releases everything the decoder holds (not the stream): 0.
int CloseSoundDecoder(SoundDecoder* decoder);

// Decodes the whole sound of an open decoder into one block taken from the
// tracked allocator (free it with FreeMemory): GetSoundDecoderTotalBytes
// bytes, from sample 0; *pcmBytes is what the decoder delivered. -1 when the
// block cannot be allocated (or the total exceeds kMaxWholeSoundBytes).
constexpr uint64_t kMaxWholeSoundBytes = uint64_t(512) << 20;
int DecodeWholeSound(SoundDecoder* decoder, uint8_t** pcm, size_t* pcmBytes);

// The 46-byte header of a WAVE file: "RIFF", size, "WAVE", "fmt " with the
// 18 bytes of format, "data" and its size. Sizes beyond 32 bits are written
// as the largest they hold.
constexpr size_t kWaveHeaderBytes = 28 + kSoundFormatBytes;
void WriteWaveHeader(uint8_t* out, const SoundFormat& format, uint64_t dataBytes);

// A PCM WAVE file image in memory: "RIFF", size, "WAVE", "fmt " with the 18
// bytes of format, "data" and the PCM; pcmBytes + 46 bytes in all. Taken from
// the tracked allocator (free it with FreeMemory); null when it cannot be
// allocated or would not fit a RIFF size.
uint8_t* MakeWaveImage(const SoundFormat& format, const void* pcm, size_t pcmBytes, size_t* imageBytes);

}  // namespace qv
