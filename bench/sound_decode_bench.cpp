// Decoding a sound to PCM through the engine's sound decoder (open, then read
// everything in stream-refill pieces) against libvorbisfile and libmpg123
// called directly on the same bytes: ten seconds of 44.1 kHz stereo, encoded
// at the start by libvorbisenc (quality 0.3) and LAME (128 kbit/s).
#include <benchmark/benchmark.h>

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <mpg123.h>
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "file/stream.h"
#include "sound/sound_decoder.h"
#include "sound_encoders.h"

namespace {

using sndtest::Bytes;

// An eighth of a second of 44.1 kHz stereo, what a stream refill asks for.
constexpr size_t kPiece = 22052;

// Built on first call and kept for the whole run; the benchmarks call this outside their timed
// loops, so signal and encoding cost never lands in a timing.
const sndtest::Samples& Input() {
    static const sndtest::Samples samples = sndtest::Signal(44100 * 10, 2, 5);
    return samples;
}
// Both Vorbis benchmarks decode these same encoded bytes, encoded once.
const Bytes& Vorbis() {
    static const Bytes data = sndtest::EncodeVorbis(Input(), 2, 44100);
    return data;
}
const Bytes& Mp3() {
    static const Bytes data = sndtest::EncodeMp3(Input(), 2, 44100, 128);
    return data;
}

// Each iteration decodes the whole sound from scratch: a fresh memory stream and decoder, reads
// until a read returns 0, then both are closed.
void Ours(benchmark::State& state, const Bytes& data) {
    std::vector<uint8_t> out(kPiece);
    size_t total = 0;
    for (auto _ : state) {
        void* stream = qv::OpenMemoryStream(data.data(), data.size());
        qv::SoundDecoder decoder{};
        if (qv::OpenSoundDecoder(GetMemoryStreamOps(), stream, &decoder) != 0) {
            state.SkipWithError("the decoder refused the data");
            break;
        }
        // Reset per iteration, so after the loop total holds the PCM bytes of one complete decode
        // rather than a running sum; a refusal breaks with total still 0.
        total = 0;
        while (size_t n = qv::ReadSoundDecoder(&decoder, out.data(), out.size())) total += n;
        qv::CloseSoundDecoder(&decoder);
        GetMemoryStreamOps()->close(stream);
        benchmark::DoNotOptimize(out.data());
    }
    // Throughput is one decode's bytes times the iteration count, e.g. 1,764,000 bytes × 20
    // iterations for ten seconds of 16-bit stereo.
    state.SetBytesProcessed(int64_t(state.iterations() * total));
    state.counters["pcm_bytes"] = double(total);
}

void BM_Vorbis_Ours(benchmark::State& state) { Ours(state, Vorbis()); }
void BM_Mp3_Ours(benchmark::State& state) { Ours(state, Mp3()); }

// ---- libvorbisfile directly, over the same bytes in memory

struct Memory {
    // Points at shared encoded bytes, which must outlive this reader.
    const Bytes* data;
    // Read cursor; the callbacks keep it within 0 to data->size().
    size_t position;
};

// Works like fread: copies at most size × count bytes, clamped to what is left, and returns whole
// items. With size 1, count 4096 and 100 bytes left, it returns 100; at the end it returns 0,
// which ends the data.
size_t MemoryRead(void* out, size_t size, size_t count, void* source) {
    auto* m = static_cast<Memory*>(source);
    const size_t bytes = std::min(size * count, m->data->size() - m->position);
    std::memcpy(out, m->data->data() + m->position, bytes);
    m->position += bytes;
    return bytes / size;
}
// Out-of-range targets are clamped to the ends rather than refused, and it always reports success;
// seeking −10 from SEEK_SET lands on 0.
int MemorySeek(void* source, ogg_int64_t offset, int whence) {
    auto* m = static_cast<Memory*>(source);
    const ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? ogg_int64_t(m->position) : ogg_int64_t(m->data->size());
    m->position = size_t(std::clamp<ogg_int64_t>(base + offset, 0, ogg_int64_t(m->data->size())));
    return 0;
}
long MemoryTell(void* source) { return long(static_cast<Memory*>(source)->position); }

void BM_Vorbis_Vorbisfile(benchmark::State& state) {
    std::vector<char> out(kPiece);
    size_t total = 0;
    for (auto _ : state) {
        Memory memory{&Vorbis(), 0};
        OggVorbis_File file;
        // No close callback, so ov_clear leaves the Memory on this frame alone.
        const ov_callbacks callbacks = {MemoryRead, MemorySeek, nullptr, MemoryTell};
        if (ov_open_callbacks(&memory, &file, nullptr, 0, callbacks) != 0) {
            state.SkipWithError("libvorbisfile refused the data");
            break;
        }
        total = 0;
        int link = 0;
        for (;;) {
            // Fill a refill piece, as the engine's reader does.
            size_t got = 0;
            while (got < out.size()) {
                // Little-endian signed 16-bit output, at most 4096 bytes per call, until the piece
                // is full.
                const long n = ov_read(&file, out.data() + got, int(std::min<size_t>(4096, out.size() - got)), 0, 2, 1, &link);
                // A hole is a gap in the data, not its end, so decoding goes on.
                if (n == OV_HOLE) continue;
                if (n <= 0) break;
                got += size_t(n);
            }
            total += got;
            // Only a short piece ends the stream; a sound whose length is an exact multiple of
            // kPiece takes one more round that reads nothing.
            if (got < out.size()) break;
        }
        ov_clear(&file);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * total));
    state.counters["pcm_bytes"] = double(total);
}

// ---- libmpg123 directly, over the same bytes in memory

mpg123_ssize_t Mpg123Read(void* source, void* out, size_t bytes) {
    auto* m = static_cast<Memory*>(source);
    bytes = std::min(bytes, m->data->size() - m->position);
    std::memcpy(out, m->data->data() + m->position, bytes);
    m->position += bytes;
    return mpg123_ssize_t(bytes);
}
// Unlike MemorySeek, a target outside the data is refused with −1 and the cursor stays put.
off_t Mpg123Seek(void* source, off_t offset, int whence) {
    auto* m = static_cast<Memory*>(source);
    const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? off_t(m->position) : off_t(m->data->size());
    if (base + offset < 0 || base + offset > off_t(m->data->size())) return -1;
    m->position = size_t(base + offset);
    return base + offset;
}

void BM_Mp3_Mpg123(benchmark::State& state) {
    std::vector<uint8_t> out(kPiece);
    size_t total = 0;
    for (auto _ : state) {
        Memory memory{&Mp3(), 0};
        mpg123_handle* handle = mpg123_new(nullptr, nullptr);
        mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        // Clearing every format and then allowing just 44.1 kHz stereo signed 16-bit makes the
        // output match the other decoders' PCM layout.
        mpg123_format_none(handle);
        mpg123_format(handle, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
        mpg123_replace_reader_handle(handle, Mpg123Read, Mpg123Seek, nullptr);
        if (mpg123_open_handle(handle, &memory) != MPG123_OK) {
            mpg123_delete(handle);
            state.SkipWithError("libmpg123 refused the data");
            break;
        }
        total = 0;
        for (;;) {
            size_t done = 0;
            // done counts even on the call that ends the loop, so the last partial piece is
            // included; a format-change notice keeps the loop going.
            const int result = mpg123_read(handle, out.data(), out.size(), &done);
            total += done;
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
        }
        mpg123_delete(handle);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * total));
    state.counters["pcm_bytes"] = double(total);
}

BENCHMARK(BM_Vorbis_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vorbis_Vorbisfile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mp3_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mp3_Mpg123)->Unit(benchmark::kMillisecond);

}  // namespace
