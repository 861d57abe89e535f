// Writes a small seed corpus for the sound decoder fuzz targets: WAVE files of
// every codec the decoder reads (riff_wave/), MPEG audio frame chains with and
// without ID3 tags (mp3_scan/), and inputs of the ADPCM target's own layout
// (adpcm/), and standard MIDI files of both formats, bare and in a RIFF
// "RMID" wrapper (midi/).
//   make_sound_seeds OUTPUT_FOLDER
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "midi_fixtures.h"
#include "seed_bytes.h"

namespace {

using namespace seeds;

// Makes a RIFF chunk. The size field leaves out the pad byte that odd data gets, so the next chunk
// starts on an even offset. A 7-byte LIST takes 8 + 7 + 1 = 16 bytes.
Bytes Chunk(const char* id, const Bytes& data) {
    Bytes b;
    Append(b, id);
    Put32(b, uint32_t(data.size()));
    Append(b, data);
    if (data.size() % 2) b.push_back(0);
    return b;
}

// The fmt chunk always carries the extra-size field, even when there are no extra bytes. Its byte
// rate is align × 22050, one block per sample at 22050 per second. The RIFF size counts everything
// after that field.
Bytes Wave(uint16_t tag, uint16_t channels, uint16_t align, uint16_t bits, const Bytes& extra, const Bytes& data,
           bool list) {
    Bytes fmt;
    Put16(fmt, tag);
    Put16(fmt, channels);
    Put32(fmt, 22050);
    Put32(fmt, 22050u * align);
    Put16(fmt, align);
    Put16(fmt, bits);
    Put16(fmt, uint16_t(extra.size()));
    Append(fmt, extra);
    Bytes body;
    Append(body, "WAVE");
    Append(body, Chunk("fmt ", fmt));
    if (list) Append(body, Chunk("LIST", Pattern(7)));
    Append(body, Chunk("data", data));
    Bytes file;
    Append(file, "RIFF");
    Put32(file, uint32_t(body.size()));
    Append(file, body);
    return file;
}

// A 16-bit 500, the pair count 7, then the seven pairs. Negative values keep their 16-bit
// two's-complement form, so -256 is written as 0xFF00.
Bytes MsExtra() {
    static const int kPairs[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    Bytes extra;
    Put16(extra, 500);
    Put16(extra, 7);
    for (const auto& p : kPairs) {
        Put16(extra, uint16_t(p[0]));
        Put16(extra, uint16_t(p[1]));
    }
    return extra;
}

// MPEG-2 Layer III frames, 8 kbit/s at 24 kHz, mono: 24 bytes, 25 padded.
Bytes Frames(int count) {
    Bytes b;
    for (int i = 0; i < count; ++i) {
        // Every third frame from the second one on is padded, so Frames(6) pads frames 1 and 4 and
        // is 4 × 24 + 2 × 25 = 146 bytes.
        const bool padded = i % 3 == 1;
        Bytes frame = {0xFF, 0xF3, uint8_t(0x14 | (padded ? 2 : 0)), 0xC0};
        frame.resize(padded ? 25 : 24);
        Append(b, frame);
    }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sound_seeds OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string root = argv[1];
    // The empty entry makes the root first, so the subfolders can be made under it.
    for (const char* folder : {"", "/riff_wave", "/mp3_scan", "/adpcm", "/midi"}) mkdir((root + folder).c_str(), 0755);
    // Failures are gathered instead of stopping the run, so every seed is tried and the exit
    // status is 1 if any write failed.
    bool ok = true;
    const std::string wave = root + "/riff_wave/";
    ok &= Write(wave + "pcm16.wav", Wave(1, 2, 4, 16, {}, Pattern(400), false));
    ok &= Write(wave + "pcm8_list.wav", Wave(1, 1, 1, 8, {}, Pattern(301), true));
    ok &= Write(wave + "ima.wav", Wave(0x11, 1, 36, 4, {65, 0}, Pattern(36 * 3 + 11), false));
    ok &= Write(wave + "ms.wav", Wave(0x02, 2, 64, 4, MsExtra(), Pattern(64 * 2 + 20), true));
    ok &= Write(wave + "alaw.wav", Wave(0x06, 1, 1, 8, {}, Pattern(100), false));
    ok &= Write(wave + "mulaw.wav", Wave(0x07, 2, 2, 8, {}, Pattern(100), false));
    ok &= Write(wave + "mpeg.wav", Wave(0x55, 1, 1, 0, Bytes(12, 0), Frames(6), false));

    const std::string mp3 = root + "/mp3_scan/";
    ok &= Write(mp3 + "frames.mp3", Frames(8));
    // An ID3v2.4 header with the footer flag set and a syncsafe size of 20. The 30 pattern bytes
    // fill the 20-byte tag and its 10-byte footer, so the frames begin right after them.
    Bytes tagged = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, 20};
    Append(tagged, Pattern(30));
    Append(tagged, Frames(5));
    ok &= Write(mp3 + "id3v24_footer.mp3", tagged);
    Bytes trailing = Frames(7);
    // A 128-byte trailing tag starting with TAG, in the ID3v1 layout.
    Bytes tag(128, ' ');
    tag[0] = 'T', tag[1] = 'A', tag[2] = 'G';
    Append(trailing, tag);
    ok &= Write(mp3 + "id3v1.mp3", trailing);

    const std::string adpcm = root + "/adpcm/";
    for (uint8_t codec = 0; codec < 8; ++codec) {
        // The ADPCM target reads the low two bits as the codec and the bit of value 4 as a second
        // channel. 20 gives 8000 + 20 × 100 = 10000 samples per second, and 64 is the block align.
        // Codecs 1 and 5 pick MS ADPCM, so they carry 32 coefficient bytes before the data.
        Bytes input = {codec, 20, 64, 0};
        Append(input, Pattern(codec % 4 == 1 ? 32 + 150 : 150));
        ok &= Write(adpcm + "codec" + std::to_string(codec), input);
    }

    using sndtest::MidiFile;
    using sndtest::NoteTrack;
    const std::string midi = root + "/midi/";
    const Bytes melody = NoteTrack({{0, 60, 0, 240}, {0, 64, 240, 240}, {1, 67, 240, 480}}, 0, 960);
    const Bytes drums = NoteTrack({{9, 36, 0, 120}, {9, 38, 480, 120}}, 0, 960);
    ok &= Write(midi + "format0.mid", MidiFile({melody}));
    ok &= Write(midi + "format1.mid", MidiFile({melody, drums}, 1));
    ok &= Write(midi + "rmid.rmi", sndtest::Rmid(MidiFile({drums})));
    return ok ? 0 : 1;
}
