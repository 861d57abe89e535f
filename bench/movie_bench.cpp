// Decoding a 640 × 480 Ogg Theora movie to 32-bit RGB through the engine's
// Theora player (its thread decodes ahead while the caller converts each new
// display frame into the frame image) against libtheoradec called directly on
// the same bytes, each frame decoded and converted with a plain per-pixel
// BT.601 loop. The movie, 48 frames of a moving pattern with a keyframe every
// 12, is encoded at the start with the tests' encoder.
#include <benchmark/benchmark.h>

#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "file/stream.h"
#include "movie/theora_player.h"
#include "movie_fixtures.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace {

constexpr int kFrames = 48;

const movietest::Bytes& Movie() {
    static const movietest::Bytes data =
        movietest::MakeMovie({.frames = kFrames, .width = 640, .height = 480, .keyframeInterval = 12}).data;
    return data;
}

void UseHeadlessEngine() {
    static const bool ready = [] {
        qv::InstallPlatform(&qv::HeadlessPlatform());
        return true;
    }();
    (void)ready;
}

// The engine: every frame of the movie, one after the other, into the frame image.
void BM_EnginePlayer(benchmark::State& state) {
    UseHeadlessEngine();
    const movietest::Bytes& data = Movie();
    void* stream = qv::OpenMemoryStream(data.data(), data.size());
    qv::TheoraPlayer* player = qv::OpenTheoraPlayer(GetMemoryStreamOps(), stream);
    if (!player) {
        state.SkipWithError("the player refused the movie");
        return;
    }
    for (auto _ : state) {
        qv::AdvanceTheoraDisplay(player, 1);
        if (!qv::ConvertTheoraFrame(player)) {
            state.SkipWithError("a frame did not come");
            break;
        }
        benchmark::DoNotOptimize(player->frameImage.pixels);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    qv::CloseTheoraPlayer(player);
    GetMemoryStreamOps()->close(stream);
}

inline uint8_t Clamp(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// The peer: libtheoradec over libogg on the same bytes, then a plain conversion.
struct DirectDecoder {
    ogg_sync_state sync;
    ogg_stream_state stream;
    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    th_dec_ctx* decoder = nullptr;
    std::vector<ogg_packet> packets;  // copies of the data packets, decoded in turn
    std::vector<std::vector<uint8_t>> bodies;

    explicit DirectDecoder(const movietest::Bytes& data) {
        ogg_sync_init(&sync);
        th_info_init(&info);
        th_comment_init(&comment);
        char* buffer = ogg_sync_buffer(&sync, long(data.size()));
        std::memcpy(buffer, data.data(), data.size());
        ogg_sync_wrote(&sync, long(data.size()));
        ogg_page page;
        bool started = false;
        while (ogg_sync_pageout(&sync, &page) == 1) {
            if (!started) {
                ogg_stream_init(&stream, ogg_page_serialno(&page));
                started = true;
            }
            if (ogg_stream_pagein(&stream, &page) != 0) continue;
            ogg_packet packet;
            while (ogg_stream_packetout(&stream, &packet) == 1) {
                if (!decoder && th_decode_headerin(&info, &comment, &setup, &packet) > 0) continue;
                if (!decoder) decoder = th_decode_alloc(&info, setup);
                bodies.emplace_back(packet.packet, packet.packet + packet.bytes);
                packets.push_back(packet);
            }
        }
        for (size_t i = 0; i < packets.size(); ++i) packets[i].packet = bodies[i].data();
        ogg_stream_clear(&stream);
    }
    ~DirectDecoder() {
        if (decoder) th_decode_free(decoder);
        if (setup) th_setup_free(setup);
        th_comment_clear(&comment);
        th_info_clear(&info);
        ogg_sync_clear(&sync);
    }

    void Convert(uint32_t* out) {
        th_ycbcr_buffer p;
        th_decode_ycbcr_out(decoder, p);
        const int w = int(info.pic_width), h = int(info.pic_height), x0 = int(info.pic_x), y0 = int(info.pic_y);
        for (int y = 0; y < h; ++y) {
            const uint8_t* Y = p[0].data + (y0 + y) * p[0].stride;
            const uint8_t* U = p[1].data + ((y0 + y) >> 1) * p[1].stride;
            const uint8_t* V = p[2].data + ((y0 + y) >> 1) * p[2].stride;
            for (int x = 0; x < w; ++x) {
                const int c = 19070 * (Y[x0 + x] - 16), d = U[(x0 + x) >> 1] - 128, e = V[(x0 + x) >> 1] - 128;
                out[y * w + x] = uint32_t(Clamp((c + 26148 * e) >> 14)) << 16 |
                                 uint32_t(Clamp((c - 6406 * d - 13320 * e) >> 14)) << 8 | Clamp((c + 33062 * d) >> 14);
            }
        }
    }
};

void BM_LibtheoraPlusConversion(benchmark::State& state) {
    DirectDecoder direct(Movie());
    std::vector<uint32_t> rgb(size_t(direct.info.pic_width) * direct.info.pic_height);
    size_t next = 0;
    for (auto _ : state) {
        // Past the last frame the movie starts again from its first, a keyframe.
        th_decode_packetin(direct.decoder, &direct.packets[next], nullptr);
        next = (next + 1) % direct.packets.size();
        direct.Convert(rgb.data());
        benchmark::DoNotOptimize(rgb.data());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_EnginePlayer)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtheoraPlusConversion)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
