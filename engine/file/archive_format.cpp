// The QVA archive format: header, key and scrambling, name entries, the
// table checks a reader runs before it trusts an archive, and the codec.
// Shared by the engine and qvarc; allocates nothing.
#include "file/archive_format.h"

#include <cstring>

namespace qv::qva {

// ---------------------------------------------------------------------------
// Header
// ---------------------------------------------------------------------------

bool ParseHeader(const uint8_t* bytes, Header& header) {
    // Fills every field from fixed offsets after the two-byte signature and only then tests the
    // version, so a header with too new a version fails but is still filled in. None of the
    // offsets is checked here; CheckHeader does that.
    if (bytes[0] != 'Q' || bytes[1] != 'V') return false;
    header.version = Load16(bytes + 2);
    header.tableSize = Load32(bytes + 4);
    header.dataOffset = Load32(bytes + 8);
    header.tableOffset = Load32(bytes + 12);
    header.fileTableOffset = Load32(bytes + 16);
    header.dirTableOffset = Load32(bytes + 20);
    return header.version <= kMaxVersion;
}

// Uses the same offsets as ParseHeader, so a header written here parses back to the same fields.
// Only the first 24 bytes are written.
void WriteHeader(const Header& header, uint8_t* bytes) {
    bytes[0] = 'Q';
    bytes[1] = 'V';
    Store16(bytes + 2, header.version);
    Store32(bytes + 4, header.tableSize);
    Store32(bytes + 8, header.dataOffset);
    Store32(bytes + 12, header.tableOffset);
    Store32(bytes + 16, header.fileTableOffset);
    Store32(bytes + 20, header.dirTableOffset);
}

// ---------------------------------------------------------------------------
// Key and scrambling
// ---------------------------------------------------------------------------

uint8_t TransformKeyByte(size_t position, uint8_t value) {
    // The position picks its transform cyclically, so positions 0 and kKeySize share one. The
    // steps always run in the order rotate, swap halves, complement, xor.
    const KeyTransform& t = kKeyTransforms[position % kKeySize];
    // A left rotation within the byte: rotate 3 turns 0x81 into 0x0C. The test on t.rotate keeps a
    // zero rotation from shifting right by 8.
    if (t.rotate) value = uint8_t(value << t.rotate | value >> (8 - t.rotate));
    // Swaps the two nibbles, so 0x12 becomes 0x21.
    if (t.swapHalves) value = uint8_t(value << 4 | value >> 4);
    if (t.complement) value = uint8_t(~value);
    return uint8_t(value ^ t.xorWith);
}

void MakeKey(const char* keyString, uint8_t key[kKeySize]) {
    // A null key string counts as empty, and a longer one is cut to kMaxKeyString characters.
    size_t n = keyString ? std::strlen(keyString) : 0;
    if (n > kMaxKeyString) n = kMaxKeyString;
    for (size_t i = 0; i < kKeySize; ++i) {
        // The key string repeats over the key: with n = 5, key byte 7 comes from keyString[2]. An
        // empty string gives kKeyFill for every byte before the transform.
        const uint8_t source = n ? uint8_t(keyString[i % n]) : kKeyFill;
        key[i] = TransformKeyByte(i, source);
    }
}

// Unlike MakeKey, no transform is applied: every key byte is kKeyFallback.
void MakeFallbackKey(uint8_t key[kKeySize]) { std::memset(key, kKeyFallback, kKeySize); }

void Scramble(uint8_t* data, size_t size, uint64_t offset, const uint8_t key[kKeySize]) {
    // The key repeats every 12 bytes; three 8-byte words cover 24, two turns.
    uint8_t pattern[24];
    // offset is where data sits in the scrambled stream, so a piece scrambled on its own still
    // meets the right key byte. With a 12-byte key, offset 30 starts at key[6].
    const size_t phase = size_t(offset % kKeySize);
    // pattern[i] is the key byte for stream position offset + i, for every i below 24.
    for (size_t i = 0; i < sizeof pattern; ++i) pattern[i] = key[(phase + i) % kKeySize];
    uint64_t words[3];
    std::memcpy(words, pattern, sizeof pattern);
    size_t j = 0;
    // Because 24 is a whole number of key turns, each 24-byte block starts at the same phase and
    // can reuse the three words. memcpy keeps the loads free of alignment needs. XOR means a
    // second Scramble with the same key and offset restores the data.
    for (; j + 24 <= size; j += 24) {
        for (int w = 0; w < 3; ++w) {
            uint64_t v;
            std::memcpy(&v, data + j + 8 * w, 8);
            v ^= words[w];
            std::memcpy(data + j + 8 * w, &v, 8);
        }
    }
    // The tail of fewer than 24 bytes indexes pattern by j % 24, which keeps the phase that the
    // blocks used.
    for (; j < size; ++j) data[j] ^= pattern[j % 24];
}

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

uint16_t MakeUpperName(const char* name, size_t length, uint8_t* out) {
    // out must hold NameUnits(length) * 4 bytes, and every byte past the name is zeroed.
    const size_t padded = NameUnits(length) * 4;
    uint16_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = uint8_t(name[i]);
        // A lead byte takes the following byte unchanged, so a trail byte in the a-z range is
        // never upper-cased. A lead byte in the last position is handled as a single byte.
        if (IsLeadByte(c) && i + 1 < length) {
            // A double-byte character stays as it is, its second byte too.
            out[i] = c;
            out[i + 1] = uint8_t(name[i + 1]);
            // The sum adds the upper-case bytes and wraps modulo 65536. "ab" sums to 65 + 66 =
            // 131, and the zero padding adds nothing.
            sum = uint16_t(sum + c + uint8_t(name[i + 1]));
            ++i;
            continue;
        }
        if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
        out[i] = c;
        sum = uint16_t(sum + c);
    }
    std::memset(out + length, 0, padded - length);
    return sum;
}

void WriteNameEntry(const char* name, size_t length, uint8_t* out) {
    // The entry is laid out as units and sum (4 bytes), then the upper-case form and the written
    // form, each 4 * units bytes, for 4 + 8 * units bytes in all.
    const size_t units = NameUnits(length);
    const uint16_t sum = MakeUpperName(name, length, out + 4);
    Store16(out, uint16_t(units));
    Store16(out + 2, sum);
    uint8_t* written = out + 4 + 4 * units;
    std::memcpy(written, name, length);
    // This zero padding gives each form the final zero byte that CheckName requires.
    std::memset(written + length, 0, 4 * units - length);
}

// ---------------------------------------------------------------------------
// Table checks
// ---------------------------------------------------------------------------

FileEntry ReadFileEntry(const Tables& tables, uint32_t entryOffset) {
    // There is no bounds check here. CheckFolder tests a folder's whole entry range against
    // fileTableSize before it reads entries through it.
    const uint8_t* p = tables.block + tables.fileTableStart + entryOffset;
    FileEntry e;
    e.nameOffset = Load32(p);
    e.attributes = Load32(p + 4);
    e.created = Load64(p + 8);
    e.accessed = Load64(p + 16);
    e.written = Load64(p + 24);
    e.offset = Load32(p + 32);
    e.size = Load32(p + 36);
    // Entries of versions whose EntrySize is below kEntrySize have no packed-size field, so they
    // read as kStored.
    e.packedSize = tables.entrySize >= kEntrySize ? Load32(p + 40) : kStored;
    return e;
}

// recordOffset is relative to the directory table, and reading assumes kDirRecordSize bytes are
// there, which CheckFolder checks first.
DirRecord ReadDirRecord(const Tables& tables, uint32_t recordOffset) {
    const uint8_t* p = tables.block + tables.dirTableStart + recordOffset;
    return DirRecord{Load32(p), Load32(p + 4), Load32(p + 8), Load32(p + 12)};
}

bool CheckHeader(const Header& header, uint64_t fileSize, const char** reason) {
    // The sum is widened to 64 bits so it cannot wrap: in 32 bits, 0xFFFFFFF0 + 0x20 would become
    // 0x10 and pass.
    if (uint64_t(header.tableOffset) + header.tableSize > fileSize) {
        *reason = "the table block lies outside the file";
        return false;
    }
    if (header.dataOffset > fileSize) {
        *reason = "the data area lies outside the file";
        return false;
    }
    // These two offsets are relative to the table block, not to the file.
    if (header.fileTableOffset > header.tableSize || header.dirTableOffset > header.tableSize) {
        *reason = "a table lies outside the table block";
        return false;
    }
    return true;
}

namespace {

// Walk carries the state through the recursion. The two budgets bound the work even when records
// point back into each other, and Fail fills in reason.
struct Walk {
    const Tables& tables;
    const Limits& limits;
    uint64_t fileSize;
    uint64_t entriesLeft;  // entries the file table can hold at most
    uint64_t foldersLeft;  // records the directory table can hold at most
    const char* reason;
};

bool Fail(Walk& w, const char* reason) {
    w.reason = reason;
    return false;
}

bool CheckName(Walk& w, uint32_t offset) {
    const Tables& t = w.tables;
    // The 4-byte entry header must fit before units is read from it.
    if (uint64_t(offset) + 4 > t.nameTableSize) return Fail(w, "a name lies outside the name table");
    const uint8_t* entry = t.block + offset;
    const uint64_t units = Load16(entry);
    // Zero units is refused, because the end-byte checks below would then read the header's own
    // bytes.
    if (units == 0 || offset + NameEntrySize(units) > t.nameTableSize) {
        return Fail(w, "a name lies outside the name table");
    }
    // Both forms must end in a zero byte, so they can be read as texts.
    if (entry[4 + 4 * units - 1] != 0 || entry[4 + 8 * units - 1] != 0) return Fail(w, "a name has no end");
    return true;
}

bool CheckData(Walk& w, const FileEntry& e) {
    // A member's offset is relative to the data area that the header names.
    const uint64_t start = w.tables.dataOffset + e.offset;
    if (!e.IsPacked()) {
        if (start + e.size > w.fileSize) return Fail(w, "a member's data lie outside the file");
        return true;
    }
    // The packed size includes the packed header, so it can be no smaller than that header.
    if (e.packedSize < kPackedHeaderSize || start + e.packedSize > w.fileSize) {
        return Fail(w, "a member's packed data lie outside the file");
    }
    if (e.size > w.limits.maxMemberSize) return Fail(w, "a packed member is larger than the size limit");
    // This bounds the unpacked size by the payload: with 100 payload bytes and maxRatio 20, a size
    // above 2000 fails.
    if (uint64_t(e.size) > uint64_t(e.packedSize - kPackedHeaderSize) * w.limits.maxRatio) {
        return Fail(w, "a packed member cannot hold its size");
    }
    return true;
}

bool CheckFolder(Walk& w, uint32_t record, int depth) {
    const Tables& t = w.tables;
    // Each visit uses up one folder from the budget, so a loop of folders runs out of it even when
    // every record is in range.
    if (depth > kMaxDepth) return Fail(w, "the folders nest too deep");
    if (w.foldersLeft == 0) return Fail(w, "the folders do not form a tree");
    --w.foldersLeft;
    if (uint64_t(record) + kDirRecordSize > t.dirTableSize) {
        return Fail(w, "a folder record lies outside the directory table");
    }
    const DirRecord folder = ReadDirRecord(t, record);
    if (uint64_t(folder.ownEntry) + t.entrySize > t.fileTableSize) {
        return Fail(w, "a folder's own entry lies outside the file table");
    }
    if (folder.parent != kNoParent && uint64_t(folder.parent) + kDirRecordSize > t.dirTableSize) {
        return Fail(w, "a folder's parent lies outside the directory table");
    }
    // Widened to 64 bits so that a large count cannot wrap past the table end.
    if (uint64_t(folder.firstEntry) + uint64_t(folder.count) * t.entrySize > t.fileTableSize) {
        return Fail(w, "a folder's entries lie outside the file table");
    }
    // In a tree every entry belongs to one folder: more entries than the
    // table holds means some are reached twice, by sharing or by a loop.
    if (folder.count > w.entriesLeft) return Fail(w, "the folders do not form a tree");
    // The entry budget is shared by the whole walk: the counts of all folders together may not
    // exceed what the file table holds.
    w.entriesLeft -= folder.count;
    for (uint32_t i = 0; i < folder.count; ++i) {
        const FileEntry e = ReadFileEntry(t, EntryAt(folder, t, i));
        if (!CheckName(w, e.nameOffset)) return false;
        if (e.IsFolder()) {
            // For a folder entry, offset is the subfolder's directory record, not a data position.
            if (!CheckFolder(w, e.offset, depth + 1)) return false;
        } else if (!CheckData(w, e)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// tables is written only on success, so a failed check leaves the caller's copy as it was.
bool CheckArchive(const Header& header, const uint8_t* block, uint64_t fileSize, const Limits& limits,
                  Tables& tables, const char** reason) {
    if (!CheckHeader(header, fileSize, reason)) return false;
    Tables t{};
    t.block = block;
    t.blockSize = header.tableSize;
    t.version = header.version;
    t.entrySize = EntrySize(header.version);
    t.dataOffset = header.dataOffset;
    // The name table starts the block; the file and directory tables each
    // run to the start of the next table or the end of the block.
    const uint32_t f = header.fileTableOffset, d = header.dirTableOffset, size = header.tableSize;
    // The name table runs from the start of the block to whichever table comes first.
    t.nameTableSize = f < d ? f : d;
    t.fileTableStart = f;
    t.dirTableStart = d;
    // Example: f = 100, d = 300, size = 500 gives names 100 bytes, the file table 200 and the
    // directory table 200.
    if (f < d) {
        t.fileTableSize = d - f;
        t.dirTableSize = size - d;
    } else if (d < f) {
        t.dirTableSize = f - d;
        t.fileTableSize = size - f;
    } else {
        // Two tables cannot share one place: the file table is empty.
        t.fileTableSize = 0;
        t.dirTableSize = size - d;
    }
    // The budgets are how many whole entries and records fit: a 200-byte file table of 40-byte
    // entries allows 5.
    Walk w{t, limits, fileSize, t.fileTableSize / t.entrySize, t.dirTableSize / kDirRecordSize, nullptr};
    // The walk starts at directory record 0, the root.
    if (!CheckFolder(w, 0, 0)) {
        *reason = w.reason;
        return false;
    }
    tables = t;
    return true;
}

// ---------------------------------------------------------------------------
// Decoder
// ---------------------------------------------------------------------------

bool ReadPackedHeader(const uint8_t* blob, size_t blobSize, uint32_t& rawSize, uint32_t& packedSize) {
    // Raw size at byte 0 and blob size at byte 4; Decode reads the escape byte at byte 8.
    if (blobSize < kPackedHeaderSize) return false;
    rawSize = Load32(blob);
    packedSize = Load32(blob + 4);
    return true;
}

bool Decode(const uint8_t* blob, size_t blobSize, uint8_t* out, size_t outSize) {
    uint32_t rawSize, packedSize;
    if (!ReadPackedHeader(blob, blobSize, rawSize, packedSize)) return false;
    // Both sizes must equal exactly what the caller supplies, so a blob cut short or padded is
    // refused before decoding.
    if (packedSize != blobSize || rawSize != outSize) return false;
    const uint8_t escape = blob[8];
    const uint8_t* in = blob + kPackedHeaderSize;
    const uint8_t* const end = blob + blobSize;
    size_t o = 0;
    while (in < end) {
        if (*in != escape) {
            // A run of literals up to the next escape byte.
            const void* next = std::memchr(in, escape, size_t(end - in));
            const size_t run = next ? size_t(static_cast<const uint8_t*>(next) - in) : size_t(end - in);
            if (run > outSize - o) return false;
            std::memcpy(out + o, in, run);
            o += run;
            in += run;
            continue;
        }
        // An escape byte must be followed by a code byte.
        if (end - in < 2) return false;
        const uint8_t c = in[1];
        in += 2;
        // An escape byte doubled stands for one literal escape byte.
        if (c == escape) {
            if (o == outSize) return false;
            out[o++] = escape;
            continue;
        }
        // Code bytes skip the escape value. With escape 0x10, code 0x11 means e = 0x10.
        const unsigned e = c > escape ? c - 1u : c;
        // Bits 3 to 7 of e hold the low length bits, bit 2 marks an extra length byte, and bits 0
        // and 1 give the distance bytes minus one. e = 0x0A means length 1 + kMinMatch and 3
        // distance bytes.
        size_t length = (e >> 3) + kMinMatch;
        if (e & 4) {
            if (in == end) return false;
            // The extra byte supplies the length bits from 5 up.
            length = ((e >> 3) | (size_t(*in++) << 5)) + kMinMatch;
        }
        const size_t distanceBytes = (e & 3) + 1;
        // e & 3 equal to 3 would ask for 4 distance bytes, which is refused.
        if (distanceBytes > 3 || size_t(end - in) < distanceBytes) return false;
        size_t distance = 0;
        // The distance is stored least significant byte first, minus one.
        for (size_t i = 0; i < distanceBytes; ++i) distance |= size_t(in[i]) << (8 * i);
        distance += 1;
        in += distanceBytes;
        // A match may neither reach before the start of the output nor run past its end.
        if (distance > o || length > outSize - o) return false;
        uint8_t* to = out + o;
        const uint8_t* from = to - distance;
        // With overlap, the byte loop repeats a pattern: distance 1 and length 5 write the last
        // byte five times.
        if (distance >= length) {
            std::memcpy(to, from, length);
        } else {
            // Overlapping: each byte may be one this match just wrote.
            for (size_t i = 0; i < length; ++i) to[i] = from[i];
        }
        o += length;
    }
    // The tokens must fill the output exactly.
    return o == outSize;
}

// ---------------------------------------------------------------------------
// Encoder: hash chains over a 1 MiB window, one step of lazy matching
// ---------------------------------------------------------------------------

namespace {

constexpr int kHashBits = 16;
constexpr size_t kWindow = size_t(1) << 20;
// 65536 chain heads, a window of up to 1 MiB, and at most 48 candidates tried per position.
constexpr int kChainDepth = 48;

// Returns the smallest power of two from 1024 up that is not below size, capped at kWindow: size
// 3000 gives 4096.
size_t WindowFor(size_t size) {
    size_t w = 1024;
    while (w < size && w < kWindow) w <<= 1;
    return w;
}

uint32_t HashAt(const uint8_t* p) { return (Load32(p) * 2654435761u) >> (32 - kHashBits); }

size_t DistanceBytes(size_t distance) {
    const size_t v = distance - 1;
    // Distance 256 stores 255 in 1 byte, and 257 needs 2.
    return v < 0x100 ? 1 : v < 0x10000 ? 2 : 3;
}

// Bytes saved by a match over writing its bytes as literals.
long Saving(size_t length, size_t distance) {
    // The cost is the escape, the code byte, an optional extra length byte and the distance bytes.
    // Length kMinMatch + 10 at distance 300 costs 4.
    const size_t cost = 2 + (length - kMinMatch > 31 ? 1 : 0) + DistanceBytes(distance);
    return long(length) - long(cost);
}

struct Encoder {
    const uint8_t* in;
    size_t size;
    int32_t* head;
    int32_t* prev;
    size_t windowMask;

    // prev is a ring indexed by pos & windowMask, and head[h] holds the latest position with hash
    // h.
    void Insert(size_t pos) {
        if (pos + kMinMatch > size) return;
        const uint32_t h = HashAt(in + pos);
        prev[pos & windowMask] = head[h];
        head[h] = int32_t(pos);
    }

    // The match at pos that saves most; length 0 when none saves anything.
    void BestMatch(size_t pos, size_t& bestLength, size_t& bestDistance, long& bestSaving) const {
        bestLength = 0;
        bestDistance = 0;
        bestSaving = 0;
        if (pos + kMinMatch > size) return;
        const size_t limit = size - pos < kMaxMatch ? size - pos : kMaxMatch;
        int32_t candidate = head[HashAt(in + pos)];
        for (int depth = 0; depth < kChainDepth && candidate >= 0; ++depth) {
            const size_t c = size_t(candidate);
            // Stop on a candidate not before pos, which is a ring slot already overwritten, or one
            // beyond the window.
            if (c >= pos || pos - c > windowMask) break;
            // A candidate that differs from pos at byte bestLength cannot match further than the
            // current best, so its full compare is skipped.
            if (in[c + bestLength] == in[pos + bestLength] || bestLength == 0) {
                size_t n = 0;
                while (n < limit && in[c + n] == in[pos + n]) ++n;
                if (n >= kMinMatch) {
                    const long saving = Saving(n, pos - c);
                    if (saving > bestSaving) {
                        bestSaving = saving;
                        bestLength = n;
                        bestDistance = pos - c;
                        if (n == limit) break;
                    }
                }
            }
            candidate = prev[c & windowMask];
        }
    }
};

}  // namespace

// Four bytes for each chain head and each window slot, matching the int32_t arrays set up in
// Encode.
size_t EncodeWorkspaceSize(size_t size) { return (size_t(1) << kHashBits) * 4 + WindowFor(size) * 4; }

size_t Encode(const uint8_t* in, size_t size, uint8_t* out, void* workspace) {
    // The escape byte is the rarest byte, so literal escapes cost least.
    size_t counts[256] = {};
    // Ties go to the lowest byte value, since only a strictly smaller count replaces escape.
    for (size_t i = 0; i < size; ++i) ++counts[in[i]];
    uint8_t escape = 0;
    for (int b = 1; b < 256; ++b) {
        if (counts[b] < counts[escape]) escape = uint8_t(b);
    }

    Encoder enc;
    enc.in = in;
    enc.size = size;
    enc.head = static_cast<int32_t*>(workspace);
    enc.prev = enc.head + (size_t(1) << kHashBits);
    enc.windowMask = WindowFor(size) - 1;
    // Filling with 0xFF makes every head -1, an empty chain.
    std::memset(enc.head, 0xFF, (size_t(1) << kHashBits) * 4);

    uint8_t* o = out + kPackedHeaderSize;
    // A literal equal to the escape is doubled, as Decode expects.
    auto literal = [&](uint8_t b) {
        *o++ = b;
        if (b == escape) *o++ = escape;
    };

    size_t pos = 0;
    size_t length, distance;
    long saving;
    enc.BestMatch(pos, length, distance, saving);
    while (pos < size) {
        if (length == 0) {
            literal(in[pos]);
            enc.Insert(pos);
            ++pos;
            enc.BestMatch(pos, length, distance, saving);
            continue;
        }
        // One step of lazy matching: a better match one byte on wins.
        enc.Insert(pos);
        size_t nextLength, nextDistance;
        long nextSaving;
        enc.BestMatch(pos + 1, nextLength, nextDistance, nextSaving);
        // The match is taken only when the next position saves strictly more. Otherwise pos is
        // emitted as a match, having already been inserted.
        if (nextSaving > saving) {
            literal(in[pos]);
            ++pos;
            length = nextLength;
            distance = nextDistance;
            saving = nextSaving;
            continue;
        }
        const unsigned extra = unsigned(length - kMinMatch);
        const size_t distanceBytes = DistanceBytes(distance);
        unsigned e = (extra & 31) << 3 | unsigned(distanceBytes - 1);
        // This is the token of Decode in reverse. Codes at or above escape are stored one higher,
        // and Decode takes that one away.
        if (extra > 31) e |= 4;
        *o++ = escape;
        *o++ = uint8_t(e < escape ? e : e + 1);
        if (extra > 31) *o++ = uint8_t(extra >> 5);
        for (size_t i = 0; i < distanceBytes; ++i) *o++ = uint8_t((distance - 1) >> (8 * i));
        // Each position inside the match goes into the chains, so later matches can refer back to
        // it.
        for (size_t i = 1; i < length; ++i) enc.Insert(pos + i);
        pos += length;
        enc.BestMatch(pos, length, distance, saving);
    }
    const size_t blobSize = size_t(o - out);
    // The header is written last, because the blob size is known only once every token has been
    // emitted.
    Store32(out, uint32_t(size));
    Store32(out + 4, uint32_t(blobSize));
    out[8] = escape;
    return blobSize;
}

}  // namespace qv::qva
