// The sound decoder: the chain of formats tried on a stream, and the reading,
// seeking and whole-sound decoding every format shares. Each format's codec
// hands out blocks of PCM; this file keeps one block and serves any byte
// count and any sample from it.
#include "sound/sound_decoder.h"

#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "sound/sound_codec.h"

namespace qv {

namespace {
constexpr char kModule[] = "QvSound";

// Beyond this a sample number means nothing to any sound (and would
// overflow as bytes).
constexpr int64_t kMaxSample = int64_t(1) << 40;

using Opener = SoundCodec* (*)(const StreamOperations*, void*);
constexpr Opener kOpeners[] = {OpenPcmWave, OpenConvertedWave, OpenVorbis, OpenMp3};

// Refills the output block from the codec: false at the end of the sound.
bool DecodeBlock(SoundDecoder* d) {
    d->validBytes = d->codec->Decode(d->buffer, d->bufferSize);
    d->readOffset = 0;
    return d->validBytes > 0;
}

// Makes the next byte read the first of sample (within the limits).
void MoveToSample(SoundDecoder* d, int64_t sample) {
    const uint64_t align = d->format.blockAlign;
    const uint64_t target = uint64_t(sample) * align;
    const uint64_t here = d->outputPosition;
    // Forward within the decoded block: only the read offset moves.
    if (target >= here && target - here < d->validBytes - d->readOffset) {
        d->readOffset += size_t(target - here);
        d->outputPosition = target;
        return;
    }
    d->validBytes = 0;
    d->readOffset = 0;
    d->outputPosition = target;
    const int64_t start = d->codec->Seek(sample);
    if (start < 0) return;
    // The codec starts at a block boundary at or before the sample: decode
    // and drop up to it.
    uint64_t skip = uint64_t(sample - std::min(start, sample)) * align;
    while (DecodeBlock(d)) {
        if (skip < d->validBytes) {
            d->readOffset = size_t(skip);
            return;
        }
        skip -= d->validBytes;
        d->validBytes = 0;
    }
}

}  // namespace

int OpenSoundDecoder(const StreamOperations* ops, void* stream, SoundDecoder* decoder, int movie) {
    *decoder = SoundDecoder{};
    if (!ops || !stream) return -1;
    SoundCodec* codec = nullptr;
    for (Opener open : kOpeners) {
        if (ops->seek(stream, 0, 0) != 0) return -1;
        codec = open(ops, stream);
        if (codec) break;
    }
    if (!codec) return -1;
    decoder->buffer = static_cast<uint8_t*>(QV_ALLOC(codec->bufferSize));
    if (!decoder->buffer) {
        DeleteSoundCodec(codec);
        return -1;
    }
    decoder->codec = codec;
    decoder->kind = codec->kind;
    decoder->ops = ops;
    decoder->stream = stream;
    decoder->format = codec->format;
    decoder->bufferSize = codec->bufferSize;
    decoder->totalBytes = codec->totalBytes;
    decoder->movie = movie;
    decoder->open = 1;
    return 0;
}

size_t ReadSoundDecoder(SoundDecoder* decoder, void* destination, size_t bytes) {
    if (!decoder || !decoder->open || decoder->endReached) return 0;
    auto* out = static_cast<uint8_t*>(destination);
    size_t delivered = 0;
    while (delivered < bytes) {
        if (decoder->readOffset >= decoder->validBytes && !DecodeBlock(decoder)) break;
        const size_t n = std::min(bytes - delivered, decoder->validBytes - decoder->readOffset);
        std::memcpy(out + delivered, decoder->buffer + decoder->readOffset, n);
        delivered += n;
        decoder->readOffset += n;
        decoder->outputPosition += n;
    }
    if (delivered < bytes) decoder->endReached = 1;
    return delivered;
}

int SeekSoundDecoder(SoundDecoder* decoder, int64_t sample) {
    if (!decoder || !decoder->open) return -1;
    // Every seek clears the end flag, even one too small to move: a stream
    // that loops back to a point just before the end must read again.
    decoder->endReached = 0;
    sample = std::clamp<int64_t>(sample, 0, kMaxSample);
    const uint64_t target = uint64_t(sample) * decoder->format.blockAlign;
    const uint64_t here = decoder->outputPosition;
    if ((target > here ? target - here : here - target) < 16) return 0;
    MoveToSample(decoder, sample);
    return 0;
}

int SetSoundDecoderLookAhead(SoundDecoder* decoder, int64_t sample) {
    if (decoder) decoder->lookAhead = sample;
    return 0;
}

const SoundFormat& GetSoundDecoderFormat(const SoundDecoder* decoder) { return decoder->format; }

uint64_t GetSoundDecoderTotalBytes(const SoundDecoder* decoder) { return decoder->open ? decoder->totalBytes : 0; }

int CloseSoundDecoder(SoundDecoder* decoder) {
    if (!decoder) return 0;
    DeleteSoundCodec(decoder->codec);
    FreeMemory(decoder->buffer);
    *decoder = SoundDecoder{};
    return 0;
}

int DecodeWholeSound(SoundDecoder* decoder, uint8_t** pcm, size_t* pcmBytes) {
    *pcm = nullptr;
    *pcmBytes = 0;
    if (!decoder || !decoder->open) return -1;
    const uint64_t total = decoder->totalBytes;
    if (total > kMaxWholeSoundBytes) return -1;
    // At least one byte, so an empty sound still gets a block to own.
    auto* block = static_cast<uint8_t*>(QV_ALLOC(size_t(std::max<uint64_t>(total, 1))));
    if (!block) return -1;
    // From the very start, also when the decoder stands a few bytes into it.
    decoder->endReached = 0;
    MoveToSample(decoder, 0);
    *pcmBytes = ReadSoundDecoder(decoder, block, size_t(total));
    *pcm = block;
    return 0;
}

}  // namespace qv
