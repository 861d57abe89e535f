// Joining a screen recording into an AVI file. The layout is fixed: the
// header lists (294, 116 and 94 bytes), a JUNK chunk so that the movie data
// starts at byte 2048, then per frame its sound ("01wb") and its picture
// ("00db", the BMP file's rows as they are), and the index. Every size is
// known before the first byte is written, so the file is written front to
// back in one pass.
#include "graphics/capture_avi.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "QvLib.h"
#include "core/memory.h"
#include "file/host_path.h"
#include "file/stream.h"
#include "graphics/saved_file.h"

namespace qv {

namespace {
constexpr char kModule[] = "QvGraphics";

constexpr uint32_t kMoviStart = 2048;     // where the first chunk of the movie data lies
constexpr uint32_t kHeaderListBytes = 294;
constexpr uint32_t kJunkBytes = 1714;
constexpr uint32_t kWaveDataOffset = 46;  // the sound capture's header size
constexpr uint32_t kBmpHeaderBytes = 54;
constexpr size_t kCopyPiece = 64 * 1024;

// Sizes of the recording's parts, in bytes.
struct AviSizes {
    uint64_t frameBytes;     // one frame's rows
    uint64_t samplesPerFrame;
    uint64_t audioBytes;     // one frame's sound
    uint64_t fileBytes;
};

AviSizes MeasureAvi(const CaptureRecording& r) {
    AviSizes s{};
    s.frameBytes = (uint64_t(r.width) * 3 + 3) / 4 * 4 * uint64_t(r.height);
    // The sound that was recorded while the frame's calls ran: skip calls of
    // 44100 / rate samples each, so sound and pictures keep together.
    s.samplesPerFrame = uint64_t(r.skip) * uint64_t(44100 / r.rate);
    s.audioBytes = s.samplesPerFrame * 4;
    const uint64_t perFrame = 16 + s.audioBytes + s.frameBytes;
    s.fileBytes = kMoviStart + uint64_t(r.frames) * perFrame + 8 + uint64_t(r.frames) * 32;
    return s;
}

// Little-endian fields written one after another.
struct FieldWriter {
    uint8_t* at;
    void Code(const char* code) {
        std::memcpy(at, code, 4);
        at += 4;
    }
    void U32(uint64_t v) {
        Put32(at, uint32_t(v));
        at += 4;
    }
    void U16(uint32_t v) {
        Put16(at, uint16_t(v));
        at += 2;
    }
};

// Everything before the first movie chunk.
void BuildHeaders(const CaptureRecording& r, const AviSizes& s, uint8_t* out) {
    std::memset(out, 0, kMoviStart);
    FieldWriter w{out};
    w.Code("RIFF");
    w.U32(s.fileBytes - 8);
    w.Code("AVI ");
    w.Code("LIST");
    w.U32(kHeaderListBytes);
    w.Code("hdrl");

    w.Code("avih");
    w.U32(56);
    w.U32(1000000ull * uint64_t(r.skip) / uint64_t(r.rate));  // microseconds per frame
    w.U32(0);       // max bytes per second
    w.U32(0);       // padding granularity
    w.U32(0x810);   // has an index, trust the chunk types
    w.U32(uint32_t(r.frames));
    w.U32(0);       // initial frames
    w.U32(2);       // streams
    w.U32(0);       // suggested buffer size
    w.U32(uint32_t(r.width));
    w.U32(uint32_t(r.height));
    w.at += 16;     // reserved

    w.Code("LIST");
    w.U32(116);
    w.Code("strl");
    w.Code("strh");
    w.U32(56);
    w.Code("vids");
    w.Code("DIB");  // "DIB" and its terminating zero byte
    w.U32(0);       // flags
    w.U16(0);       // priority
    w.U16(0);       // language
    w.U32(0);       // initial frames
    // rate / scale is frames per second; the scale keeps a rate that skip
    // does not divide exact to a ten-thousandth.
    w.U32(10000);
    w.U32(uint64_t(r.rate) * 10000 / uint64_t(r.skip));
    w.U32(0);       // start
    w.U32(uint32_t(r.frames));
    w.U32(s.frameBytes);
    w.U32(0);       // quality
    w.U32(0);       // sample size
    w.U16(0);
    w.U16(0);
    w.U16(uint32_t(r.width));
    w.U16(uint32_t(r.height));
    w.Code("strf");
    w.U32(40);
    w.U32(40);
    w.U32(uint32_t(r.width));
    w.U32(uint32_t(r.height));
    w.U16(1);       // planes
    w.U16(24);      // bits per pixel
    w.U32(0);       // no compression
    w.U32(s.frameBytes);
    w.at += 16;     // resolution and colour counts

    w.Code("LIST");
    w.U32(94);
    w.Code("strl");
    w.Code("strh");
    w.U32(56);
    w.Code("auds");
    w.U32(0);       // handler
    w.U32(0);       // flags
    w.U16(0);
    w.U16(0);
    w.U32(0);       // initial frames
    w.U32(4);       // scale: one 4-byte sample pair
    w.U32(176400);  // rate: bytes per second
    w.U32(0);       // start
    w.U32(uint64_t(r.frames) * s.samplesPerFrame);
    w.U32(s.audioBytes);
    w.U32(0);       // quality
    w.U32(4);       // sample size
    w.at += 8;      // rectangle
    w.Code("strf");
    w.U32(18);
    w.U16(1);       // PCM
    w.U16(2);
    w.U32(44100);
    w.U32(176400);
    w.U16(4);
    w.U16(16);
    w.U16(0);

    w.Code("JUNK");
    w.U32(kJunkBytes);
    w.at += kJunkBytes;
    w.Code("LIST");
    w.U32(4 + uint64_t(r.frames) * (16 + s.audioBytes + s.frameBytes));
    w.Code("movi");
}

void WriteChunkHeader(FILE* out, const char* code, uint64_t size) {
    uint8_t header[8];
    std::memcpy(header, code, 4);
    Put32(header + 4, uint32_t(size));
    std::fwrite(header, 1, sizeof header, out);
}

// Copies bytes from one file to the other through the buffer: false when
// the source ends first.
bool CopyBytes(FILE* in, FILE* out, uint64_t bytes, uint8_t* buffer) {
    while (bytes > 0) {
        const size_t piece = bytes < kCopyPiece ? size_t(bytes) : kCopyPiece;
        if (std::fread(buffer, 1, piece, in) != piece) return false;
        std::fwrite(buffer, 1, piece, out);
        bytes -= piece;
    }
    return true;
}

FILE* OpenForReading(const std::string& path) {
    std::string host;
    return ToHostPath(path.c_str(), host) ? std::fopen(host.c_str(), "rb") : nullptr;
}

// A frame file of the recording's size as the capture writes it: 24-bit,
// bottom-up, its rows right after the 54-byte header.
bool FrameFileFits(FILE* frame, const CaptureRecording& r) {
    uint8_t h[kBmpHeaderBytes];
    if (std::fread(h, 1, sizeof h, frame) != sizeof h) return false;
    return h[0] == 'B' && h[1] == 'M' && Get32(h + 10) == kBmpHeaderBytes && Get32(h + 18) == uint32_t(r.width) &&
           Get32(h + 22) == uint32_t(r.height) && Get16(h + 28) == 24 && Get32(h + 30) == 0;
}

// The movie data and the index. False, with the log line, when a source
// cannot be read.
bool WriteMovie(const CaptureRecording& r, const AviSizes& s, FILE* sound, FILE* out, uint8_t* buffer) {
    for (int i = 0; i < r.frames; ++i) {
        WriteChunkHeader(out, "01wb", s.audioBytes);
        if (!CopyBytes(sound, out, s.audioBytes, buffer)) {
            AddLogFormat("キャプチャした音声ファイル %s_sound.wav を読み込めませんでした\n", r.basePath.c_str());
            return false;
        }
        char name[32];
        std::snprintf(name, sizeof name, "_image%06d.bmp", i);
        FILE* frame = OpenForReading(r.basePath + name);
        bool copied = frame && FrameFileFits(frame, r);
        if (copied) {
            WriteChunkHeader(out, "00db", s.frameBytes);
            copied = CopyBytes(frame, out, s.frameBytes, buffer);
        }
        if (frame) std::fclose(frame);
        if (!copied) {
            AddLogFormat("キャプチャした画像ファイル %s%s を読み込めませんでした\n", r.basePath.c_str(), name);
            return false;
        }
    }
    WriteChunkHeader(out, "idx1", uint64_t(r.frames) * 32);
    const uint64_t step = s.audioBytes + s.frameBytes + 16;
    for (int i = 0; i < r.frames; ++i) {
        uint8_t entries[32];
        FieldWriter w{entries};
        w.Code("01wb");
        w.U32(0x10);
        w.U32(step * uint64_t(i) + 4);
        w.U32(s.audioBytes);
        w.Code("00db");
        w.U32(0x10);
        w.U32(step * uint64_t(i) + s.audioBytes + 12);
        w.U32(s.frameBytes);
        std::fwrite(entries, 1, sizeof entries, out);
    }
    return true;
}

}  // namespace

int WriteCaptureAvi(const CaptureRecording& r) {
    if (r.width <= 0 || r.height <= 0 || r.frames < 0 || r.rate <= 0 || r.skip <= 0) return -1;
    const AviSizes sizes = MeasureAvi(r);
    if (sizes.fileBytes > UINT32_MAX) return AddLogText("ＡＶＩファイルにするには録画が長すぎます\n");

    FILE* sound = OpenForReading(r.basePath + "_sound.wav");
    if (!sound || std::fseek(sound, kWaveDataOffset, SEEK_SET) != 0) {
        if (sound) std::fclose(sound);
        return AddLogFormat("キャプチャした音声ファイル %s_sound.wav を読み込めませんでした\n", r.basePath.c_str());
    }
    auto* buffer = static_cast<uint8_t*>(QV_ALLOC(kMoviStart > kCopyPiece ? kMoviStart : kCopyPiece));
    if (!buffer) {
        std::fclose(sound);
        return AddLogText("ＡＶＩファイル作成用メモリの確保に失敗しました\n");
    }
    SavedFile saved;
    const std::string aviPath = r.basePath + ".avi";
    int result = -1;
    if (!OpenSavedFile(aviPath.c_str(), saved)) {
        AddLogFormat("ＡＶＩファイル %s のオープンに失敗しました\n", aviPath.c_str());
    } else {
        BuildHeaders(r, sizes, buffer);
        std::fwrite(buffer, 1, kMoviStart, saved.file);
        if (!WriteMovie(r, sizes, sound, saved.file, buffer)) {
            DiscardSavedFile(saved);
        } else if (!CommitSavedFile(saved)) {
            AddLogFormat("ＡＶＩファイル %s の書き出しに失敗しました\n", aviPath.c_str());
        } else {
            result = 0;
        }
    }
    FreeMemory(buffer);
    std::fclose(sound);
    return result;
}

}  // namespace qv
