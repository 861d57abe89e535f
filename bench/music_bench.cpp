// Synthesizing one minute of a General MIDI piece (a format-1 file of four
// tracks made here: piano melody, bass, string chords and drums, 120 beats a
// minute) at 44.1 kHz, side by side with FluidSynth's own file renderer on
// the same synthesizer settings and SoundFont. The engine's side is what a
// device would pull: the mix kernel called in 1024-frame chunks with the
// synthesizer as its extra source. The peer renders 64-frame periods into a
// raw file on /dev/null. Each iteration starts the piece anew and renders
// exactly one minute; share_of_core is the time that takes over one minute.
#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <cstdint>
#include <vector>

#include "midi_fixtures.h"
#include "platform/platform.h"
#include "sound/audio_buffer.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChunkFrames = 1024;
constexpr int64_t kMinuteFrames = int64_t(kRate) * 60;
constexpr uint32_t kBeats = 120;
constexpr uint32_t kBeat = sndtest::kTicksPerBeat;
constexpr const char* kSoundFont = "/usr/share/sounds/sf2/default-GM.sf2";

const sndtest::MidiBytes& Piece() {
    static const sndtest::MidiBytes piece = [] {
        using sndtest::Note;
        static const int kScale[] = {60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62};
        static const int kRoots[] = {48, 53, 55, 48, 57, 53, 55, 55};
        std::vector<Note> melody, bass, chords, drums;
        for (uint32_t beat = 0; beat < kBeats; ++beat) {
            melody.push_back({0, kScale[beat % 14], beat * kBeat, kBeat - 20});
            if (beat % 2 == 0) bass.push_back({1, kRoots[(beat / 4) % 8] - 12, beat * kBeat, 2 * kBeat - 20});
            if (beat % 4 == 0)
                for (int step : {0, 4, 7}) chords.push_back({2, kRoots[(beat / 4) % 8] + 12 + step, beat * kBeat, 4 * kBeat - 10});
            drums.push_back({9, beat % 2 == 0 ? 36 : 38, beat * kBeat, kBeat / 4});
            drums.push_back({9, 42, beat * kBeat, kBeat / 4});
            drums.push_back({9, 42, beat * kBeat + kBeat / 2, kBeat / 4});
        }
        const uint32_t end = kBeats * kBeat;
        return sndtest::MidiFile({sndtest::NoteTrack(melody, 0, end), sndtest::NoteTrack(bass, 33, end),
                                  sndtest::NoteTrack(chords, 48, end), sndtest::NoteTrack(drums, 0, end)},
                                 1);
    }();
    return piece;
}

void SetShare(benchmark::State& state) {
    state.counters["share_of_core"] =
        benchmark::Counter(60.0 * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

bool RenderMusic(int16_t* out, int frames) { return qv::FluidSynthMidi().Render(out, frames); }

void BM_EngineMixWithMusic(benchmark::State& state) {
    qv::MidiSynthService& synth = qv::FluidSynthMidi();
    if (!synth.Start()) {
        state.SkipWithError("no General MIDI SoundFont");
        return;
    }
    qv::SetMixSource(RenderMusic);
    std::vector<int16_t> out(size_t(kChunkFrames) * 2);
    for (auto _ : state) {
        synth.Play(Piece().data(), Piece().size(), false);
        for (int64_t done = 0; done < kMinuteFrames; done += kChunkFrames) {
            qv::MixPlayingBuffers(out.data(), kChunkFrames);
            benchmark::DoNotOptimize(out.data());
        }
        synth.Stop(true);
    }
    SetShare(state);
    qv::SetMixSource(nullptr);
    synth.End();
}
BENCHMARK(BM_EngineMixWithMusic)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FluidFileRenderer(benchmark::State& state) {
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", kRate);
    fluid_settings_setstr(settings, "player.timing-source", "sample");
    fluid_settings_setnum(settings, "synth.gain", 0.2);
    fluid_settings_setstr(settings, "audio.file.name", "/dev/null");
    fluid_settings_setstr(settings, "audio.file.type", "raw");
    fluid_settings_setstr(settings, "audio.file.format", "s16");
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (fluid_synth_sfload(synth, kSoundFont, 1) == FLUID_FAILED) {
        state.SkipWithError("no General MIDI SoundFont");
    } else {
        int period = 64;
        fluid_settings_getint(settings, "audio.period-size", &period);
        for (auto _ : state) {
            fluid_player_t* player = new_fluid_player(synth);
            fluid_player_add_mem(player, Piece().data(), Piece().size());
            fluid_player_play(player);
            fluid_file_renderer_t* renderer = new_fluid_file_renderer(synth);
            for (int64_t done = 0; done < kMinuteFrames; done += period) fluid_file_renderer_process_block(renderer);
            delete_fluid_file_renderer(renderer);
            delete_fluid_player(player);
            fluid_synth_all_sounds_off(synth, -1);
        }
        SetShare(state);
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
}
BENCHMARK(BM_FluidFileRenderer)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
