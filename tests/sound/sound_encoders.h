// Ogg Vorbis and MP3 of a made-up signal, for the decoder tests and the
// decoding benchmark (libvorbisenc and LAME, test and benchmark only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sndtest {

using Bytes = std::vector<uint8_t>;
using Samples = std::vector<int16_t>;  // interleaved

// A deterministic signal of frames sample frames: two tones and a little
// noise, different in every channel.
Samples Signal(size_t frames, int channels, uint32_t seed = 1);

// Ogg Vorbis of the samples (quality 0.3); empty when the encoder refuses.
Bytes EncodeVorbis(const Samples& input, int channels, uint32_t rate);
// MP3 of the samples: constant bit rate kbit, no ID3 tag; infoFrame adds
// the encoder's info frame at the start. Empty when the encoder refuses.
Bytes EncodeMp3(const Samples& input, int channels, uint32_t rate, int kbit, bool infoFrame = false);

}  // namespace sndtest
