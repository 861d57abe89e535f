// WAVE files: the RIFF walk up to the "data" chunk, PCM WAVE (read straight
// from the stream), the source of the converted WAVE codecs (the data chunk
// read whole), and WAVE images built in memory from PCM.
#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "sound/sound_codec.h"

namespace qv {

namespace {
constexpr char kModule[] = "QvSound";

constexpr uint16_t kPcmTag = 1;

SoundFormat ParseFormat(const uint8_t* p) {
    return SoundFormat{Get16(p), Get16(p + 2), Get32(p + 4), Get32(p + 8), Get16(p + 12), Get16(p + 14), Get16(p + 16)};
}

// PCM data read straight from the stream, one block at a time.
struct PcmWaveCodec final : SoundCodec {
    const StreamOperations* ops;
    void* stream;
    int64_t dataPosition;
    uint64_t dataBytes;  // whole samples
    uint64_t consumed = 0;

    PcmWaveCodec(const StreamOperations* o, void* s, int64_t position, uint64_t bytes)
        : ops(o), stream(s), dataPosition(position), dataBytes(bytes) {}

    size_t Decode(uint8_t* out, size_t capacity) override {
        const size_t align = format.blockAlign;
        const size_t want = size_t(std::min<uint64_t>(dataBytes - consumed, capacity)) / align * align;
        if (want == 0) return 0;
        // Positioned for every block: the stream may be shared with a reader
        // that moved it since.
        if (ops->seek(stream, dataPosition + int64_t(consumed), 0) != 0) return 0;
        const size_t got = ops->read(out, 1, want, stream) / align * align;
        consumed += got;
        return got;
    }
    int64_t Seek(int64_t sample) override {
        consumed = std::min<uint64_t>(uint64_t(sample) * format.blockAlign, dataBytes);
        return sample;
    }
};

}  // namespace

SoundFormat Pcm16Format(int channels, uint32_t rate) {
    const uint16_t align = uint16_t(channels * 2);
    return SoundFormat{kPcmTag, uint16_t(channels), rate, rate * align, align, 16, 0};
}

size_t SoundBlockBytes(const SoundFormat& format, uint32_t numerator, uint32_t denominator, size_t minBytes) {
    const uint64_t align = format.blockAlign;
    uint64_t bytes = uint64_t(format.samplesPerSec) * align * numerator / denominator;
    // A block of over a megabyte buys nothing but memory.
    bytes = std::min<uint64_t>(bytes, uint64_t(1) << 20);
    bytes = std::max<uint64_t>({bytes / align * align, align, minBytes});
    return size_t(bytes);
}

uint8_t* ReadStreamBlock(const StreamOperations* ops, void* stream, int64_t position, int64_t size) {
    if (position < 0 || size < 0 || uint64_t(size) > kMaxSoundSourceBytes) return nullptr;
    if (ops->seek(stream, position, 0) != 0) return nullptr;
    auto* block = static_cast<uint8_t*>(QV_ALLOC(size_t(std::max<int64_t>(size, 1))));
    if (!block) return nullptr;
    if (!ReadExactly(ops, stream, block, size_t(size))) {
        FreeMemory(block);
        return nullptr;
    }
    return block;
}

bool ReadRiffWave(const StreamOperations* ops, void* stream, RiffWave* wave) {
    *wave = RiffWave{};
    uint8_t header[12];
    if (!ReadExactly(ops, stream, header, 8) || std::memcmp(header, "RIFF", 4) != 0) return false;
    if (!ReadExactly(ops, stream, header, 4) || std::memcmp(header, "WAVE", 4) != 0) return false;
    if (!ReadExactly(ops, stream, header, 8) || std::memcmp(header, "fmt ", 4) != 0) return false;
    // The format record is 18 bytes; shorter than the 16 of its fixed part
    // it is not one, and anything beyond 18 is the codec's and read by it.
    const int64_t formatSize = Get32(header + 4);
    if (formatSize < 16) return false;
    const int64_t formatPosition = ops->tell(stream);
    uint8_t record[kSoundFormatBytes] = {};
    if (!ReadExactly(ops, stream, record, size_t(std::min<int64_t>(formatSize, kSoundFormatBytes)))) return false;
    SoundFormat format = ParseFormat(record);
    if (format.channels == 0 || format.blockAlign == 0 || format.samplesPerSec == 0 ||
        format.samplesPerSec > kMaxSoundRate)
        return false;
    if (format.formatTag == kPcmTag && formatSize == 16) {
        format.extraSize = 0;
        format.bitsPerSample = uint16_t(format.blockAlign / format.channels * 8);
    }
    const int64_t size = StreamSize(ops, stream);
    if (size < 0) return false;

    // Chunks up to "data", each followed by a pad byte when its size is odd.
    int64_t next = formatPosition + formatSize + (formatSize & 1);
    for (;;) {
        if (next > size - 8 || ops->seek(stream, next, 0) != 0) return false;
        if (!ReadExactly(ops, stream, header, 8)) return false;
        const int64_t chunkSize = Get32(header + 4);
        if (std::memcmp(header, "data", 4) == 0) {
            wave->format = format;
            wave->formatPosition = formatPosition;
            wave->formatSize = formatSize;
            wave->dataPosition = next + 8;
            // A size beyond the end of the input means the input is cut
            // short: what is there is the data.
            wave->dataSize = std::min(chunkSize, size - wave->dataPosition);
            return true;
        }
        next += 8 + chunkSize + (chunkSize & 1);
    }
}

SoundCodec* OpenPcmWave(const StreamOperations* ops, void* stream) {
    RiffWave wave;
    if (!ReadRiffWave(ops, stream, &wave) || wave.format.formatTag != kPcmTag) return nullptr;
    SoundFormat format = wave.format;
    // Whole bytes per sample, as many as the bits need, in every channel.
    if (format.bitsPerSample == 0 || format.blockAlign != format.channels * ((format.bitsPerSample + 7) / 8))
        return nullptr;
    // The rate the file states is trusted no further than rate × align.
    format.avgBytesPerSec = format.samplesPerSec * format.blockAlign;
    format.extraSize = 0;
    const uint64_t bytes = uint64_t(wave.dataSize) / format.blockAlign * format.blockAlign;
    auto* codec = NewSoundCodec<PcmWaveCodec>(kModule, __LINE__, ops, stream, wave.dataPosition, bytes);
    if (!codec) return nullptr;
    codec->kind = kPcmDecoder;
    codec->format = format;
    codec->bufferSize = SoundBlockBytes(format, 1, 1, 0);
    codec->totalBytes = bytes;
    return codec;
}

SoundCodec* OpenConvertedWave(const StreamOperations* ops, void* stream) {
    RiffWave wave;
    if (!ReadRiffWave(ops, stream, &wave)) return nullptr;
    const SoundFormat& source = wave.format;
    // MS ADPCM keeps its coefficients after the record; at most 256 of them.
    uint8_t extra[4 + 4 * 256] = {};
    size_t extraBytes = 0;
    if (source.formatTag == 0x02) {
        extraBytes = size_t(std::clamp<int64_t>(wave.formatSize - 18, 0, sizeof extra));
        if (ops->seek(stream, wave.formatPosition + 18, 0) != 0 || !ReadExactly(ops, stream, extra, extraBytes))
            return nullptr;
    } else if (source.formatTag != 0x11 && source.formatTag != 0x06 && source.formatTag != 0x07 &&
               source.formatTag != 0x55) {
        return nullptr;
    }
    uint8_t* data = ReadStreamBlock(ops, stream, wave.dataPosition, wave.dataSize);
    if (!data) return nullptr;
    const size_t size = size_t(wave.dataSize);
    switch (source.formatTag) {
        case 0x11: return CreateImaAdpcmCodec(source, data, size);
        case 0x02: return CreateMsAdpcmCodec(source, extra, extraBytes, data, size);
        case 0x55: return CreateMpegCodec(data, size);
        default: return CreateG711Codec(source, data, size);
    }
}

void WriteWaveHeader(uint8_t* out, const SoundFormat& format, uint64_t dataBytes) {
    // RIFF sizes are 32 bits: longer data keeps the largest size they hold.
    const auto riffSize = [](uint64_t bytes) { return bytes > UINT32_MAX ? UINT32_MAX : uint32_t(bytes); };
    std::memcpy(out, "RIFF", 4);
    Put32(out + 4, riffSize(kWaveHeaderBytes + dataBytes - 8));
    std::memcpy(out + 8, "WAVEfmt ", 8);
    Put32(out + 16, kSoundFormatBytes);
    Put16(out + 20, format.formatTag);
    Put16(out + 22, format.channels);
    Put32(out + 24, format.samplesPerSec);
    Put32(out + 28, format.avgBytesPerSec);
    Put16(out + 32, format.blockAlign);
    Put16(out + 34, format.bitsPerSample);
    Put16(out + 36, format.extraSize);
    std::memcpy(out + 38, "data", 4);
    Put32(out + 42, riffSize(dataBytes));
}

uint8_t* MakeWaveImage(const SoundFormat& format, const void* pcm, size_t pcmBytes, size_t* imageBytes) {
    *imageBytes = 0;
    if (pcmBytes > 0xFFFFFFFFu - kWaveHeaderBytes) return nullptr;
    auto* image = static_cast<uint8_t*>(QV_ALLOC(kWaveHeaderBytes + pcmBytes));
    if (!image) return nullptr;
    WriteWaveHeader(image, format, pcmBytes);
    if (pcmBytes) std::memcpy(image + kWaveHeaderBytes, pcm, pcmBytes);
    *imageBytes = kWaveHeaderBytes + pcmBytes;
    return image;
}

}  // namespace qv
