// Checking a standard MIDI file event by event before the synthesizer reads
// it. The rules are the file format's, kept as strictly as the synthesizer
// reads it: running status only after a channel message (a system exclusive
// or meta event ends it), the meta events of fixed size at that size, no
// escaped system exclusive, delta times of at most four bytes, and every
// event inside its track's chunk. Bytes after a track's end event are left
// alone, as the synthesizer does.
#include "sound/midi_file.h"

#include <cstring>

namespace qv {
namespace {

// The synthesizer keeps fewer than 128 tracks.
constexpr uint32_t kMaxTracks = 127;

uint32_t Big32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t Big16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Little32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

// A variable-length number of at most four bytes, which must end before end.
bool ReadVarLen(const uint8_t*& p, const uint8_t* end, uint32_t* value) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        if (p == end) return false;
        const uint8_t b = *p++;
        v = v << 7 | (b & 0x7F);
        if (!(b & 0x80)) {
            *value = v;
            return true;
        }
    }
    return false;
}

// Meta events the synthesizer reads the contents of, with the size it insists on.
bool MetaSizeFits(uint8_t type, uint32_t length) {
    switch (type) {
        case 0x2F: return length == 0;  // end of track
        case 0x51: return length == 3;  // tempo
        case 0x54: return length == 5;  // SMPTE offset
        case 0x58: return length == 4;  // time signature
        case 0x59: return length == 2;  // key signature
        default: return true;
    }
}

bool CheckTrack(const uint8_t* p, const uint8_t* end) {
    uint8_t running = 0;
    while (p < end) {
        uint32_t delta;
        if (!ReadVarLen(p, end, &delta) || p == end) return false;
        uint8_t status = *p;
        if (status & 0x80) {
            ++p;
        } else if (running) {
            status = running;
        } else {
            return false;
        }
        if (status < 0xF0) {
            const size_t bytes = (status & 0xE0) == 0xC0 ? 1 : 2;  // program change and channel pressure: one
            if (size_t(end - p) < bytes) return false;
            for (size_t i = 0; i < bytes; ++i)
                if (p[i] & 0x80) return false;
            p += bytes;
            running = status;
            continue;
        }
        running = 0;
        uint8_t type = 0;
        if (status == 0xFF) {
            if (p == end) return false;
            type = *p++;
        } else if (status != 0xF0) {
            return false;  // escaped data and real-time messages have no place in a file
        }
        uint32_t length;
        if (!ReadVarLen(p, end, &length) || length > size_t(end - p)) return false;
        if (status == 0xFF && !MetaSizeFits(type, length)) return false;
        if (status == 0xFF && type == 0x51 && (p[0] | p[1] | p[2]) == 0) return false;  // a tempo of no time
        p += length;
        if (status == 0xFF && type == 0x2F) return true;
    }
    return true;
}

bool CheckStandardFile(const uint8_t* data, size_t size) {
    if (size < 14 || std::memcmp(data, "MThd", 4) != 0 || Big32(data + 4) != 6) return false;
    const uint32_t format = Big16(data + 8);
    const uint32_t tracks = Big16(data + 10);
    const uint32_t division = Big16(data + 12);
    if (format > 2 || tracks == 0 || tracks > kMaxTracks || division == 0 || (division & 0x8000)) return false;
    size_t at = 14;
    for (uint32_t t = 0; t < tracks; ++t) {
        if (size - at < 8 || std::memcmp(data + at, "MTrk", 4) != 0) return false;
        const uint32_t length = Big32(data + at + 4);
        at += 8;
        if (length > size - at || !CheckTrack(data + at, data + at + length)) return false;
        at += length;
    }
    return true;
}

// The "data" chunk of a RIFF "RMID" file; chunks are padded to even sizes.
bool UnwrapRmid(const uint8_t* data, size_t size, const uint8_t** inner, size_t* innerSize) {
    if (size < 12 || std::memcmp(data + 8, "RMID", 4) != 0) return false;
    const uint64_t riffEnd = 8 + uint64_t(Little32(data + 4));
    const size_t end = riffEnd < size ? size_t(riffEnd) : size;
    size_t at = 12;
    while (at <= end && end - at >= 8) {
        const uint32_t length = Little32(data + at + 4);
        const size_t body = at + 8;
        if (length > end - body) return false;
        if (std::memcmp(data + at, "data", 4) == 0) {
            *inner = data + body;
            *innerSize = length;
            return true;
        }
        at = body + length + (length & 1);
        if (at > end) return false;
    }
    return false;
}

}  // namespace

bool FindMidiData(const uint8_t* data, size_t size, const uint8_t** midi, size_t* midiSize) {
    if (!data) return false;
    const uint8_t* inner = data;
    size_t innerSize = size;
    if (size >= 4 && std::memcmp(data, "RIFF", 4) == 0 && !UnwrapRmid(data, size, &inner, &innerSize)) return false;
    if (!CheckStandardFile(inner, innerSize)) return false;
    *midi = inner;
    *midiSize = innerSize;
    return true;
}

}  // namespace qv
