// The music synthesizer: FluidSynth with a General MIDI SoundFont, rendered
// only when the mixer asks for frames, never through an audio driver of its
// own, so the music lands in the same output (device, headless device or
// capture) as the sounds. The players are timed by the frames rendered, not
// by a clock, which makes a headless run hear exactly what a desktop does.
#include <fluidsynth.h>

#include <cstdlib>
#include <initializer_list>

#include "platform/platform.h"

namespace qv {
namespace {

// A SoundFont of the user's choice; otherwise the system's General MIDI set.
constexpr const char* kSoundFontVariable = "QV_SOUNDFONT";
constexpr const char* kSystemSoundFonts[] = {"/usr/share/sounds/sf2/default-GM.sf2",
                                             "/usr/share/sounds/sf2/TimGM6mb.sf2"};
// FluidSynth's own default level, which leaves headroom for many voices.
constexpr float kBaseGain = 0.2f;

class FluidSynth final : public MidiSynthService {
public:
    bool Start() override {
        if (synth_) return true;
        // FluidSynth writes its complaints to stderr; the engine keeps its own log.
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, nullptr, nullptr);
        settings_ = new_fluid_settings();
        if (!settings_) return false;
        fluid_settings_setnum(settings_, "synth.sample-rate", AudioService::kRate);
        fluid_settings_setstr(settings_, "player.timing-source", "sample");
        fluid_settings_setnum(settings_, "synth.gain", kBaseGain);
        synth_ = new_fluid_synth(settings_);
        if (!synth_ || !LoadSoundFont()) {
            End();
            return false;
        }
        return true;
    }

    void End() override {
        DropPlayer();
        if (synth_) delete_fluid_synth(synth_);
        if (settings_) delete_fluid_settings(settings_);
        synth_ = nullptr;
        settings_ = nullptr;
        frames_ = 0;
        silenced_ = false;
        gain_ = 1.0f;
    }

    bool Play(const void* midi, size_t size, bool loop) override {
        if (!synth_) return false;
        DropPlayer();
        frames_ = 0;
        loop_ = loop;
        silenced_ = false;
        player_ = new_fluid_player(synth_);
        if (!player_ || fluid_player_add_mem(player_, midi, size) != FLUID_OK ||
            fluid_player_set_loop(player_, loop ? -1 : 1) != FLUID_OK || fluid_player_play(player_) != FLUID_OK) {
            DropPlayer();
            return false;
        }
        return true;
    }

    void Stop(bool silence) override {
        if (!synth_) return;
        DropPlayer();
        if (!silence) {
            fluid_synth_all_notes_off(synth_, -1);
            return;
        }
        // The voices end, and the reverberation and chorus forget them, when
        // the synthesizer next renders; until a piece starts it renders nothing.
        fluid_synth_all_sounds_off(synth_, -1);
        fluid_synth_system_reset(synth_);
        silenced_ = true;
    }

    // The player reads the file at its first step and only then knows its
    // length, so a piece that has rendered nothing is still to come. A player
    // lingers for a few seconds after the last event before it calls itself
    // done; the piece is over when the last event's tick has been reached.
    bool Playing() override {
        if (!player_) return false;
        if (fluid_player_get_status(player_) != FLUID_PLAYER_PLAYING) return false;
        if (loop_ || frames_ == 0) return true;
        return fluid_player_get_current_tick(player_) < fluid_player_get_total_ticks(player_);
    }

    uint64_t FramesPlayed() override { return frames_; }

    // Applied to the output rather than inside the synthesizer, which would
    // end every voice that a gain of 0 makes inaudible, for good.
    void SetGain(float gain) override { gain_ = gain; }

    // Silence is not rendered: the synthesizer dithers, so it would add
    // noise of a bit or so even when no voice sounds.
    bool Render(int16_t* out, int frames) override {
        if (!synth_ || silenced_) return false;
        if (!player_ && fluid_synth_get_active_voice_count(synth_) == 0) return false;
        fluid_synth_write_s16(synth_, frames, out, 0, 2, out, 1, 2);
        if (gain_ != 1.0f)
            for (int i = 0; i < 2 * frames; ++i) out[i] = int16_t(float(out[i]) * gain_);
        if (player_) frames_ += uint64_t(frames);
        return true;
    }

private:
    bool LoadSoundFont() {
        const char* chosen = std::getenv(kSoundFontVariable);
        if (chosen && *chosen && fluid_synth_sfload(synth_, chosen, 1) != FLUID_FAILED) return true;
        for (const char* path : kSystemSoundFonts)
            if (fluid_synth_sfload(synth_, path, 1) != FLUID_FAILED) return true;
        return false;
    }

    void DropPlayer() {
        if (player_) delete_fluid_player(player_);
        player_ = nullptr;
    }

    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    fluid_player_t* player_ = nullptr;
    bool loop_ = false;
    bool silenced_ = false;
    float gain_ = 1.0f;
    uint64_t frames_ = 0;
};

}  // namespace

MidiSynthService& FluidSynthMidi() {
    static FluidSynth synth;
    return synth;
}

}  // namespace qv
