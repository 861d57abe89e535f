// Ogg Vorbis to 16-bit PCM through libvorbisfile, which reads the stream
// through callbacks onto the engine's stream operations. No other file
// includes its header.
#include <algorithm>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "core/memory.h"
#include "sound/sound_codec.h"

namespace qv {

namespace {
constexpr char kModule[] = "QvUseCLibOgg";

// What one call asks the library for.
constexpr size_t kVorbisBlockBytes = 4096;
// The most samples (per channel) a byte of a stream can hold: a packet of
// one byte per block of 8192 samples, page framing included, stays well
// below it. A stream that claims more has a damaged last page, and whole-
// sound decoding would allocate what it claims.
constexpr int64_t kMaxSamplesPerByte = 4096;

struct StreamSource {
    const StreamOperations* ops;
    void* stream;
};

size_t VorbisRead(void* out, size_t size, size_t count, void* source) {
    auto* s = static_cast<StreamSource*>(source);
    return s->ops->read(out, size, count, s->stream);
}
int VorbisSeek(void* source, ogg_int64_t offset, int whence) {
    auto* s = static_cast<StreamSource*>(source);
    return s->ops->seek(s->stream, offset, whence);
}
long VorbisTell(void* source) {
    auto* s = static_cast<StreamSource*>(source);
    return long(s->ops->tell(s->stream));
}
// The stream belongs to whoever opened the decoder.
int VorbisClose(void*) { return 0; }

struct VorbisCodec final : SoundCodec {
    StreamSource source;
    OggVorbis_File file{};
    bool opened = false;
    bool atEnd = false;

    VorbisCodec(const StreamOperations* ops, void* stream) : source{ops, stream} {}
    ~VorbisCodec() override {
        if (opened) ov_clear(&file);
    }

    size_t Decode(uint8_t* out, size_t capacity) override {
        const int request = int(std::min(capacity, kVorbisBlockBytes));
        // A hole in the data is reported once and reading goes on after it;
        // it is never a byte count. Anything else negative ends the sound.
        for (int attempt = 0; attempt < 64 && !atEnd; ++attempt) {
            int link = 0;
            const long got = ov_read(&file, reinterpret_cast<char*>(out), request, 0, 2, 1, &link);
            if (got == OV_HOLE) continue;
            if (got <= 0) break;
            // A chained stream whose later part has another layout ends
            // where that part begins.
            const vorbis_info* info = ov_info(&file, link);
            if (!info || info->channels != format.channels || info->rate != long(format.samplesPerSec)) break;
            return size_t(got) - size_t(got) % format.blockAlign;
        }
        atEnd = true;
        return 0;
    }
    int64_t Seek(int64_t sample) override {
        atEnd = ov_pcm_seek(&file, ogg_int64_t(sample)) != 0;
        return atEnd ? -1 : sample;
    }
};

}  // namespace

SoundCodec* OpenVorbis(const StreamOperations* ops, void* stream) {
    auto* codec = NewSoundCodec<VorbisCodec>(kModule, __LINE__, ops, stream);
    if (!codec) return nullptr;
    const ov_callbacks callbacks = {VorbisRead, VorbisSeek, VorbisClose, VorbisTell};
    codec->opened = ov_open_callbacks(&codec->source, &codec->file, nullptr, 0, callbacks) == 0;
    const vorbis_info* info = codec->opened ? ov_info(&codec->file, -1) : nullptr;
    const ogg_int64_t samples = codec->opened ? ov_pcm_total(&codec->file, -1) : -1;
    const int64_t size = StreamSize(ops, stream);
    if (!info || info->channels < 1 || info->rate < 1 || info->rate > long(kMaxSoundRate) || samples < 0 ||
        size < 0 || samples > size * kMaxSamplesPerByte) {
        DeleteSoundCodec(codec);
        return nullptr;
    }
    codec->kind = kVorbisDecoder;
    codec->format = Pcm16Format(info->channels, uint32_t(info->rate));
    // The whole-sound decoding allocates this much: one second more than the
    // stream's own count, which the real length may exceed a little.
    codec->totalBytes = uint64_t(samples + 44100) * codec->format.blockAlign;
    codec->bufferSize = std::max<size_t>(kVorbisBlockBytes, codec->format.blockAlign);
    return codec;
}

}  // namespace qv
