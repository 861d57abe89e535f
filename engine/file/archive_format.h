// The QVA archive format, shared by the engine's reader and the qvarc tool:
// the layout of header, tables and compressed data, the scrambling key and
// its fixed values, the table checks every reader runs before trusting an
// archive, and the compression codec (encoder and decoder).
//
// Everything here works on caller-owned memory and allocates nothing, so the
// engine and the tool can link it as it stands.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/cp932.h"

namespace qv::qva {

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------

constexpr size_t kHeaderSize = 24;
constexpr uint16_t kMaxVersion = 3;       // newer archives are refused
constexpr uint16_t kWriteVersion = 2;     // what qvarc writes
constexpr size_t kOldEntrySize = 40;      // file entry, versions 0 and 1
constexpr size_t kEntrySize = 44;         // file entry from version 2 (adds the packed size)
constexpr size_t kDirRecordSize = 16;
constexpr size_t kPackedHeaderSize = 9;   // raw size, packed size, escape byte
constexpr uint32_t kStored = 0xFFFFFFFFu; // packed size of a member stored as it is
constexpr uint32_t kNoParent = 0xFFFFFFFFu;
constexpr uint32_t kFolderAttribute = 0x10;
constexpr uint32_t kFileAttribute = 0x20;  // what qvarc writes for a file

inline uint16_t Load16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t Load64(const uint8_t* p) { return uint64_t(Load32(p)) | uint64_t(Load32(p + 4)) << 32; }
inline void Store16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void Store32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void Store64(uint8_t* p, uint64_t v) {
    Store32(p, uint32_t(v));
    Store32(p + 4, uint32_t(v >> 32));
}

struct Header {
    uint16_t version;
    uint32_t tableSize;       // bytes of the table block
    uint32_t dataOffset;      // file offset of the data area
    uint32_t tableOffset;     // file offset of the table block
    uint32_t fileTableOffset; // within the table block
    uint32_t dirTableOffset;  // within the table block
};

// Reads an unscrambled header; false when the magic is not "QV" or the
// version is newer than this reader knows.
bool ParseHeader(const uint8_t* bytes, Header& header);
void WriteHeader(const Header& header, uint8_t* bytes);

// Bytes of one file entry in an archive of this version.
inline size_t EntrySize(uint16_t version) { return version >= 2 ? kEntrySize : kOldEntrySize; }

struct FileEntry {
    uint32_t nameOffset;  // in the name table
    uint32_t attributes;
    uint64_t created, accessed, written;  // window-system file times (100 ns since 1601, UTC)
    uint32_t offset;      // file: from the data area; folder: its directory record
    uint32_t size;        // bytes after decompression
    uint32_t packedSize;  // kStored for a member stored as it is (always so before version 2)
    bool IsFolder() const { return (attributes & kFolderAttribute) != 0; }
    bool IsPacked() const { return packedSize != kStored; }
};

struct DirRecord {
    uint32_t ownEntry;    // the folder's own entry in the file table
    uint32_t parent;      // its parent's record, kNoParent for the root
    uint32_t count;       // entries in the folder
    uint32_t firstEntry;  // in the file table; the others follow it
};

// Window-system file times and Unix seconds.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull;  // 1970-01-01 as a file time
inline uint64_t FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds) {
    return uint64_t(seconds) * 10000000ull + nanoseconds / 100 + kFileTimeUnixEpoch;
}
inline int64_t UnixFromFileTime(uint64_t fileTime) {
    return int64_t(fileTime / 10000000ull) - int64_t(kFileTimeUnixEpoch / 10000000ull);
}

// ---------------------------------------------------------------------------
// Key and scrambling
// ---------------------------------------------------------------------------
// Scrambling keeps casual eyes off the data; it is not encryption, and the
// key values below are no secret: anyone holding a reader holds them.

constexpr size_t kKeySize = 12;
constexpr size_t kMaxKeyString = 12;
// Every key byte of an archive written without a key string.
constexpr uint8_t kKeyFill = 0xA7;
// Every byte of the second key a reader tries when the first gives no "QV".
// It is used as it stands, without the per-position transformation.
constexpr uint8_t kKeyFallback = 0x3D;

// The fixed transformation of key byte i: rotate left, swap the halves,
// complement, then exclusive-or, each step where the table asks for it.
struct KeyTransform {
    uint8_t rotate;
    bool swapHalves;
    bool complement;
    uint8_t xorWith;
};
constexpr KeyTransform kKeyTransforms[kKeySize] = {
    {0, false, true, 0x00}, {0, true, false, 0x00},  {1, false, false, 0x00}, {0, false, false, 0x5C},
    {3, false, true, 0x00}, {0, true, false, 0x96},  {5, false, false, 0x21}, {2, true, false, 0x00},
    {0, true, true, 0x00},  {6, false, false, 0x6A}, {7, true, true, 0x00},   {1, false, true, 0xB3},
};

uint8_t TransformKeyByte(size_t position, uint8_t value);

// The key of a key string: byte i is character i mod n of its first 12
// characters, transformed; none or an empty string gives the fill value,
// transformed.
void MakeKey(const char* keyString, uint8_t key[kKeySize]);
void MakeFallbackKey(uint8_t key[kKeySize]);

// XORs each byte j of data with key[(offset + j) mod 12], offset being the
// data's place in the archive file. Its own inverse.
void Scramble(uint8_t* data, size_t size, uint64_t offset, const uint8_t key[kKeySize]);

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------
// A name entry: units (u16), check sum (u16), the upper-case name and the
// name as written, each zero-padded to units × 4 bytes. Upper case turns
// ASCII a-z to A-Z and leaves code page 932 double-byte characters alone.

inline size_t NameUnits(size_t length) { return length / 4 + 1; }
inline size_t NameEntrySize(size_t units) { return 4 + 8 * units; }

// Writes the upper-case form of name (length bytes) zero-padded to
// NameUnits(length) × 4 bytes into out, and returns its check sum.
uint16_t MakeUpperName(const char* name, size_t length, uint8_t* out);
// Writes a whole name entry (NameEntrySize(NameUnits(length)) bytes).
void WriteNameEntry(const char* name, size_t length, uint8_t* out);

// ---------------------------------------------------------------------------
// Tables: checked once, then read without further checks
// ---------------------------------------------------------------------------

// Sizes a reader accepts. A compressed member is allocated at its full size
// when it is opened, so both caps bound what a damaged or hostile archive can
// make the reader allocate.
constexpr uint32_t kCodecMaxRatio = 2049;  // the most output one token stream byte can stand for
struct Limits {
    uint64_t maxMemberSize = uint64_t(256) << 20;  // bytes of one compressed member, unpacked
    uint32_t maxRatio = kCodecMaxRatio;            // unpacked bytes per packed byte
    bool operator==(const Limits&) const = default;
};

// An archive whose header and tables passed CheckArchive: the table block
// (unscrambled) and where its tables lie within it.
struct Tables {
    const uint8_t* block;
    uint32_t blockSize;
    uint32_t nameTableSize;          // the name table starts the block
    uint32_t fileTableStart, fileTableSize;
    uint32_t dirTableStart, dirTableSize;
    uint16_t version;
    size_t entrySize;
    uint64_t dataOffset;             // file offset of the data area
};

// The header's ranges against the archive's real size: false when the table
// block does not lie inside the file. Run before the block is read.
bool CheckHeader(const Header& header, uint64_t fileSize, const char** reason);

// Checks every table of an archive from its root down: each directory
// record, file entry and name entry inside its table, each member's data
// inside the file, each compressed member's sizes within the limits, and
// the folders forming a tree no deeper than kMaxDepth whose entries the
// file table can hold (so no walk over it can loop or explode). On success
// fills tables; otherwise reason says what is wrong.
constexpr int kMaxDepth = 128;
bool CheckArchive(const Header& header, const uint8_t* block, uint64_t fileSize, const Limits& limits,
                  Tables& tables, const char** reason);

FileEntry ReadFileEntry(const Tables& tables, uint32_t entryOffset);
DirRecord ReadDirRecord(const Tables& tables, uint32_t recordOffset);
inline uint32_t EntryAt(const DirRecord& folder, const Tables& tables, uint32_t index) {
    return folder.firstEntry + index * uint32_t(tables.entrySize);
}
// The name entry at offset in the name table: units, sum, upper, as written.
inline const uint8_t* NameEntryAt(const Tables& tables, uint32_t offset) { return tables.block + offset; }
inline const char* UpperNameOf(const uint8_t* nameEntry) { return reinterpret_cast<const char*>(nameEntry + 4); }
inline const char* WrittenNameOf(const uint8_t* nameEntry) {
    return reinterpret_cast<const char*>(nameEntry + 4 + 4 * size_t(Load16(nameEntry)));
}

// ---------------------------------------------------------------------------
// Codec
// ---------------------------------------------------------------------------
// Packed data: raw size (u32), packed size with this header (u32), escape
// byte, then tokens. A byte other than the escape byte is itself. Escape,
// escape is one escape byte. Escape, code c: e = c - 1 when c is above the
// escape byte, else c; length (e >> 3) + 4, or ((e >> 3) | (b << 5)) + 4
// with one more byte b when bit 2 of e is set; then a distance of (e & 3) + 1
// little-endian bytes, plus 1. The match copies byte by byte from that far
// back in the output, so it may overlap itself.

constexpr size_t kMinMatch = 4;
constexpr size_t kMaxMatch = 8195;
constexpr uint32_t kMaxDistance = 1u << 24;

// Reads the raw and packed sizes a packed blob claims; false when fewer than
// kPackedHeaderSize bytes are given.
bool ReadPackedHeader(const uint8_t* blob, size_t blobSize, uint32_t& rawSize, uint32_t& packedSize);

// Decodes a whole blob into out. False, with out left partly written, when
// the header does not claim exactly blobSize and outSize, or when any token
// runs past the input, reaches before the start of the output, writes past
// outSize or leaves it short.
bool Decode(const uint8_t* blob, size_t blobSize, uint8_t* out, size_t outSize);

// Room the encoder needs: its output at most, and its working memory.
inline size_t EncodeBound(size_t size) { return kPackedHeaderSize + 2 * size; }
size_t EncodeWorkspaceSize(size_t size);
// Encodes size bytes (at most 0xFFFFFFFF) into out (EncodeBound(size) bytes)
// and returns the blob's size, header included. Deterministic.
size_t Encode(const uint8_t* in, size_t size, uint8_t* out, void* workspace);

}  // namespace qv::qva
