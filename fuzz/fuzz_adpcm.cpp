// libFuzzer target: the IMA ADPCM, MS ADPCM, A-law and µ-law decoders. The
// first bytes choose the codec, channels and block align; for MS ADPCM the
// next 32 are the coefficient pairs; the rest is the data chunk of a WAVE
// file made around them.
#include "fuzz_sound.h"

namespace {

void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v);
    Put16(b, v >> 16);
}
void PutTag(std::vector<uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    static const uint16_t kTags[4] = {0x11, 0x02, 0x06, 0x07};
    const uint16_t tag = kTags[data[0] & 3];
    const uint16_t channels = uint16_t(1 + (data[0] >> 2 & 1));
    const uint16_t align = uint16_t(data[2] | data[3] << 8);
    const bool g711 = tag == 0x06 || tag == 0x07;
    size_t at = 4;
    std::vector<uint8_t> extra;
    if (tag == 0x02) {
        const size_t n = std::min<size_t>(size - at, 32);
        Put16(extra, 0);
        Put16(extra, uint16_t(n / 4));
        extra.insert(extra.end(), data + at, data + at + n / 4 * 4);
        at += n;
    } else if (tag == 0x11) {
        Put16(extra, 0);
    }
    std::vector<uint8_t> fmt;
    Put16(fmt, tag);
    Put16(fmt, channels);
    Put32(fmt, 8000 + data[1] * 100u);
    Put32(fmt, 4000);
    Put16(fmt, g711 ? channels : align);
    Put16(fmt, g711 ? 8 : 4);
    Put16(fmt, uint16_t(extra.size()));
    fmt.insert(fmt.end(), extra.begin(), extra.end());
    std::vector<uint8_t> wave;
    PutTag(wave, "RIFF");
    Put32(wave, 0);
    PutTag(wave, "WAVE");
    PutTag(wave, "fmt ");
    Put32(wave, uint32_t(fmt.size()));
    wave.insert(wave.end(), fmt.begin(), fmt.end());
    if (fmt.size() % 2) wave.push_back(0);
    PutTag(wave, "data");
    Put32(wave, uint32_t(size - at));
    wave.insert(wave.end(), data + at, data + size);
    return qvfuzz::DecodeSound(wave.data(), wave.size(), true);
}
