// Ogg Vorbis and MP3 of a made-up signal, for the decoder tests and the
// decoding benchmark: libvorbisenc and LAME write them in memory.
#include "sound_encoders.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <lame/lame.h>
#include <vorbis/vorbisenc.h>

namespace sndtest {

// Fills interleaved frames with two sines and a little noise. Time always uses 44100 Hz, whatever
// rate the caller encodes at. The peak is at most 9000 + 4000 + 256 = 13256, which fits int16_t.
Samples Signal(size_t frames, int channels, uint32_t seed) {
    Samples out(frames * size_t(channels));
    uint32_t noise = seed;
    for (size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            // A linear congruential step per sample, so each channel gets different noise. Its top
            // 9 bits minus 256 give -256 to 255.
            noise = noise * 1664525u + 1013904223u;
            const double t = double(f) / 44100.0;
            // The first tone is 440 Hz plus 110 Hz per channel. The second depends on the seed:
            // seed 3 gives 1250 + 111 = 1361 Hz.
            const double v = 9000 * std::sin(2 * M_PI * (440 + 110 * c) * t) +
                             4000 * std::sin(2 * M_PI * (1250 + 37 * seed) * t) + double(int(noise >> 23) - 256);
            out[f * size_t(channels) + size_t(c)] = int16_t(std::lround(v));
        }
    }
    return out;
}

// ---- Ogg Vorbis

namespace {

void AppendPage(Bytes& out, const ogg_page& page) {
    // An Ogg page is written as its header bytes followed by its body bytes.
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

Bytes EncodeVorbis(const Samples& input, int channels, uint32_t rate) {
    vorbis_info info;
    vorbis_info_init(&info);
    // Variable bit rate at quality 0.3. If setup fails, the info is cleared and an empty result is
    // returned.
    if (vorbis_encode_init_vbr(&info, channels, long(rate), 0.3f) != 0) {
        vorbis_info_clear(&info);
        return {};
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1234);

    Bytes out;
    ogg_packet header, headerComment, headerCode;
    // The three Vorbis header packets are flushed onto their own pages before any audio, since a
    // decoder reads them first.
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    while (ogg_stream_flush(&stream, &page)) AppendPage(out, page);

    const size_t frames = input.size() / size_t(channels);
    const size_t piece = 1024;
    for (size_t start = 0;; start += piece) {
        // Frames are fed 1024 at a time. The inner min keeps frames - start from wrapping below
        // zero once start passes the end.
        const size_t n = std::min(piece, frames - std::min(start, frames));
        if (n == 0) {
            // Writing zero frames marks the end of the input. The loop then drains the last blocks
            // and breaks.
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, int(n));
            for (size_t f = 0; f < n; ++f)
                for (int c = 0; c < channels; ++c)
                    buffer[c][f] = float(input[(start + f) * size_t(channels) + size_t(c)]) / 32768.0f;
            vorbis_analysis_wrote(&dsp, int(n));
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page)) AppendPage(out, page);
            }
        }
        if (n == 0) break;
    }
    while (ogg_stream_flush(&stream, &page)) AppendPage(out, page);
    // The encoder state is cleared in the reverse order of its setup.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

// ---- MP3

Bytes EncodeMp3(const Samples& input, int channels, uint32_t rate, int kbit, bool infoFrame) {
    // Constant bit rate at kbit, with input and output rates equal so nothing is resampled. No ID3
    // tag is written, and the info frame only when asked for.
    lame_global_flags* lame = lame_init();
    lame_set_num_channels(lame, channels);
    lame_set_in_samplerate(lame, int(rate));
    lame_set_out_samplerate(lame, int(rate));
    lame_set_brate(lame, kbit);
    lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_bWriteVbrTag(lame, infoFrame ? 1 : 0);
    lame_set_write_id3tag_automatic(lame, 0);
    lame_set_quality(lame, 7);
    if (lame_init_params(lame) != 0) {
        lame_close(lame);
        return {};
    }
    const size_t frames = input.size() / size_t(channels);
    // The output buffer is sized from the frame count plus fixed margins, enough for both the
    // encoded data and the flush.
    Bytes out(frames * 5 / 4 + 7200 + 16384);
    int written = 0;
    if (channels == 2) {
        written = lame_encode_buffer_interleaved(lame, const_cast<short*>(input.data()), int(frames), out.data(),
                                                 int(out.size()));
    } else {
        written = lame_encode_buffer(lame, input.data(), input.data(), int(frames), out.data(), int(out.size()));
    }
    // A failed encode skips the flush, and either failure returns an empty result.
    const int flushed = written < 0 ? -1 : lame_encode_flush(lame, out.data() + written, int(out.size()) - written);
    if (flushed < 0) {
        lame_close(lame);
        return {};
    }
    out.resize(size_t(written + flushed));
    if (infoFrame) {
        // The stream starts with a silent frame held for the info frame,
        // which a file writer puts there once the encoder is done.
        uint8_t tag[2880];
        const size_t tagBytes = lame_get_lametag_frame(lame, tag, sizeof tag);
        // The info frame overwrites the start of the stream, copying no more than the output
        // holds.
        std::memcpy(out.data(), tag, std::min(tagBytes, out.size()));
    }
    lame_close(lame);
    return out;
}

}  // namespace sndtest
