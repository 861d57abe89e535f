// Image decoding: the decoder chain with the program's decoder slots,
// loading a picture with its "_a" alpha companion, base-image pixel access
// and mirroring, soft images (handles of kind SoftImage) and the conversions
// between base images and device-independent bitmaps.
#include "graphics/QvBaseImage.h"

#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "file/stream.h"
#include "graphics/QvGraphics.h"
#include "graphics/base_image.h"
#include "graphics/color.h"
#include "graphics/handle_tables.h"

namespace qv {

// A soft image's record: the handle header, then the picture.
struct SoftImageRecord {
    // Handle bookkeeping kept ahead of the picture; the soft-image table's Alloc and Get hand out
    // records of this type.
    HandleHeader header;
    // Either decoded from a file or memory, or allocated empty; ReleaseBaseImage frees its pixels
    // when the handle is discarded.
    BaseImage image;
};

namespace {
constexpr char kModule[] = "QvBaseImage";

// Program decoders can hold at most ten slots; AddImageDecoder refuses an eleventh.
constexpr int kProgramDecoderSlots = 10;
// A slot holds a decoder or nullptr. Removal leaves a hole that the next AddImageDecoder fills,
// and DecodeImage walks the slots by index. So priority is slot position, not order of adding:
// after adding A, B and C, removing B and adding D, D is tried before C.
ImageDecoder g_programDecoders[kProgramDecoderSlots];
// Number of non-null slots, kept in step by AddImageDecoder and RemoveImageDecoder and checked
// against kProgramDecoderSlots before adding.
int g_programDecoderCount = 0;

// Tried after every program decoder, in this order; the first that returns 0 wins.
constexpr ImageDecoder kBuiltInDecoders[] = {DecodeBmp, DecodeJpeg, DecodePng, DecodeBgra, DecodeTga, DecodeDds};

// Each attempt starts at byte 0 on a zeroed image, so a decoder that read part of the stream or
// half-filled the image before failing leaves nothing behind for the next one.
bool TryDecoder(ImageDecoder decoder, const StreamOperations* ops, void* stream, BaseImage* image) {
    ops->seek(stream, 0, 0);
    std::memset(image, 0, sizeof *image);
    return decoder(ops, stream, image) == 0;
}

// ---------------------------------------------------------------------------
// Pixels
// ---------------------------------------------------------------------------

bool HasPixels(const BaseImage& image) {
    // Mirroring and pixel reads accept only images that pass this test: a pixel buffer, both sides
    // positive and 1 to 4 bytes per pixel.
    return image.pixels && image.width > 0 && image.height > 0 && image.color.bytesPerPixel >= 1 &&
           image.color.bytesPerPixel <= 4;
}

bool Inside(const BaseImage& image, int x, int y) {
    // x equal to width or y equal to height is already outside.
    return x >= 0 && y >= 0 && x < image.width && y < image.height;
}

unsigned char* PixelAt(const BaseImage& image, int x, int y) {
    // Both offsets are widened to size_t before multiplying, so a large row index times pitch does
    // not overflow int. Example: y 3, pitch 40, x 5 at 3 bytes per pixel gives byte 135.
    return image.pixels + size_t(y) * image.pitch + size_t(x) * image.color.bytesPerPixel;
}

// A channel shifted to 8 bits: widened or narrowed, never scaled.
uint32_t ChannelTo8(uint32_t pixel, uint32_t mask, int shift, int width) {
    // A missing channel reads as 0, so an image with no alpha channel reports alpha 0.
    if (width == 0) return 0;
    const uint32_t value = (pixel & mask) >> shift;
    // Narrow channels move up without filling their low bits, and wide ones drop their low bits: a
    // 5-bit value of 31 becomes 248, not 255, and a 10-bit 1023 becomes 255.
    return width < 8 ? value << (8 - width) : value >> (width - 8);
}

// Swaps pixels pairwise from both ends toward the middle, a whole pixel's bytes at a time. An odd
// width leaves the centre pixel in place, and width 1 does nothing because right starts equal to
// left.
void MirrorRow(unsigned char* row, int width, int bytes) {
    unsigned char* left = row;
    unsigned char* right = row + size_t(width - 1) * bytes;
    while (left < right) {
        for (int i = 0; i < bytes; ++i) std::swap(left[i], right[i]);
        left += bytes;
        right -= bytes;
    }
}

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

// Decodes the stream into image, mirrored when asked, and closes the stream.
int DecodeAndClose(const StreamOperations* ops, void* stream, BaseImage* image, bool mirror) {
    // Mirroring runs only after a successful decode. The stream is closed on every path, so
    // callers must not close it again.
    const int result = DecodeImage(ops, stream, image);
    if (result == 0 && mirror) MirrorBaseImage(image);
    ops->close(stream);
    return result;
}

int DecodeFile(const char* fileName, BaseImage* image, bool mirror) {
    // A file id of 0 means the open failed; no decoder runs and image is left as it was.
    const uint32_t file = OpenDataFile(fileName, 0);
    if (file == 0) return -1;
    return DecodeAndClose(GetFileStreamOps(), FileStream(file), image, mirror);
}

int DecodeMemory(const void* data, size_t size, BaseImage* image, bool mirror) {
    // A null stream means the open failed; image is left as it was and no close is needed.
    void* stream = OpenMemoryStream(data, size);
    if (!stream) return -1;
    return DecodeAndClose(GetMemoryStreamOps(), stream, image, mirror);
}

// ---------------------------------------------------------------------------
// Soft images
// ---------------------------------------------------------------------------

SoftImageRecord* SoftImage(int handle) { return g_softImageHandles.Get(handle); }

// A new soft image of the given format, its pixels zeroed; rows padded to align bytes.
int NewSoftImage(const ColorData& format, int width, int height, int align) {
    SoftImageRecord* record = nullptr;
    // Alloc returns the handle and fills in the record pointer; a negative handle is failure.
    const int handle = g_softImageHandles.Alloc(&record);
    if (handle < 0) return -1;
    record->image.color = format;
    // The format is set before allocating, so AllocateBaseImage can size rows from it. On failure
    // the handle is given back, so no record without pixels stays in the table.
    if (!AllocateBaseImage(record->image, width, height, 0, align)) {
        g_softImageHandles.Free(handle);
        return -1;
    }
    return handle;
}

void DiscardRecord(int handle) {
    // Pixels are released only while the handle still names a record, but the handle is freed
    // either way.
    if (SoftImageRecord* record = SoftImage(handle)) ReleaseBaseImage(record->image);
    g_softImageHandles.Free(handle);
}

// ---------------------------------------------------------------------------
// Device-independent bitmaps
// ---------------------------------------------------------------------------

// Row size and row count of a bitmap we can read; false for any other.
bool DibLayout(const DibHeader& h, int64_t* stride, int64_t* rows) {
    // Width must be positive. Height may be negative, meaning rows are stored top first, but not
    // zero. INT32_MIN is refused because its negation does not fit in 32 bits.
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return false;
    switch (h.bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
    }
    // Only uncompressed bitmaps, or bit-field masks at 16 or 32 bits, pass. Run-length bitmaps
    // fail here, which is why ConvertDIBToBaseImage routes them elsewhere before calling this.
    if (h.compression != 0 && !(h.compression == 3 && (h.bitCount == 16 || h.bitCount == 32))) return false;
    const ImageLimits& limits = GetImageLimits();
    *rows = h.height < 0 ? -int64_t(h.height) : int64_t(h.height);
    // The sign of height only chooses row order; its magnitude is the row count checked against
    // maxSide.
    if (h.width > limits.maxSide || *rows > limits.maxSide) return false;
    *stride = (int64_t(h.width) * h.bitCount + 31) / 32 * 4;
    // Stride is the row rounded up to 32 bits. Example: width 5 at 24 bits is (120 + 31) / 32 * 4
    // = 16 bytes. The whole buffer, stride times rows, must fit maxBytes.
    return uint64_t(*stride * *rows) <= limits.maxBytes;
}

// The bitmap's row that holds picture row y (top first).
const unsigned char* DibRow(const DibHeader& h, const unsigned char* pixels, int64_t stride, int64_t rows, int64_t y) {
    // Positive height stores the bottom row first, so with 10 rows picture row 0 is stored row 9;
    // negative height maps y to itself.
    return pixels + (h.height > 0 ? rows - 1 - y : y) * stride;
}

// Index of pixel x in a row of 1, 4 or 8 bits per pixel; the first pixel sits
// in the high bits of its byte.
int PackedIndex(const unsigned char* row, int x, int bits) {
    switch (bits) {
    // Example: x 10 is in byte 1, and 7 - 2 gives bit 5.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    // Even x takes the high nibble and odd x the low one.
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    default: return row[x];
    }
}

// Does the inverse of PackedIndex. It clears the pixel's bits with the same shift and ORs in the
// index masked to the field width, so the other pixels in the byte are unchanged.
void SetPackedIndex(unsigned char* row, int x, int bits, int index) {
    if (bits == 1) {
        const int shift = 7 - (x & 7);
        row[x >> 3] = uint8_t((row[x >> 3] & ~(1 << shift)) | (index & 1) << shift);
    } else if (bits == 4) {
        const int shift = (x & 1) ? 0 : 4;
        row[x >> 1] = uint8_t((row[x >> 1] & ~(15 << shift)) | (index & 15) << shift);
    } else {
        row[x] = uint8_t(index);
    }
}

// Palette entries of a bitmap of 1-8 bits.
int DibPaletteEntries(const DibHeader& h) {
    // Zero colorsUsed means the full 2^bitCount table, and any count is capped at 256. Example: 4
    // bits with 0 gives 16, and a claimed 300 gives 256.
    return int(std::min<uint32_t>(h.colorsUsed == 0 ? 1u << h.bitCount : h.colorsUsed, 256));
}

bool IsRunLengthDib(const DibHeader& h) {
    // RLE8 is compression 1 at 8 bits and RLE4 is compression 2 at 4 bits; no other pairing is
    // treated as run-length.
    return (h.compression == 1 && h.bitCount == 8) || (h.compression == 2 && h.bitCount == 4);
}

// The format a bitmap's pixels have as they stand (palette bitmaps: 8-bit
// indexes into the header's palette, once widened).
ColorData DibFormat(const DibHeader& h) {
    ColorData cd;
    if (h.bitCount <= 8) {
        // 1-, 4- and 8-bit bitmaps all get an 8-bit palette format, because their rows are widened
        // to one index per byte before any conversion.
        MakePalette8ColorData(&cd);
        const int entries = DibPaletteEntries(h);
        for (int i = 0; i < entries; ++i) {
            // Each entry's three colour bytes are copied in the header's order and its fourth byte
            // is set to 0. Entries past the count stay as MakePalette8ColorData left them.
            std::memcpy(cd.palette[i], h.palette[i], 3);
            cd.palette[i][3] = 0;
        }
    } else if (h.bitCount == 16) {
        // Compression 3 uses the header's red, green and blue masks with no alpha; otherwise 16
        // bits is read as 5-5-5.
        if (h.compression == 3) MakeColorDataFromMasks(&cd, 16, h.masks[0], h.masks[1], h.masks[2], 0);
        else MakeRGB555ColorData(&cd);
    } else if (h.bitCount == 24) {
        MakeFullColorData(&cd);
    } else {
        // Neither the masks nor the default XRGB format give 32-bit bitmaps an alpha channel here.
        if (h.compression == 3) MakeColorDataFromMasks(&cd, 32, h.masks[0], h.masks[1], h.masks[2], 0);
        else MakeXRGB8ColorData(&cd);
    }
    return cd;
}

// A run-length coded bitmap is expanded to one index per byte, then
// coloured into 24 bits like every palette bitmap.
int ConvertRunLengthDib(const DibHeader& h, const void* data, BaseImage* image) {
    // A scratch image of one index per byte; its 8-bit palette format comes from DibFormat, so the
    // later conversion colours each index.
    BaseImage indexes{};
    indexes.color = DibFormat(h);
    const int64_t rows = h.height < 0 ? -int64_t(h.height) : int64_t(h.height);
    if (!AllocateBaseImage(indexes, h.width, rows, 0, 4)) return -1;
    // The decoder gets imageSize bytes of codes, whether they are 4-bit, the palette entry count
    // and whether rows run top first.
    if (DecodeBmpRle(static_cast<const uint8_t*>(data), h.imageSize, h.compression == 2, DibPaletteEntries(h),
                     h.height < 0, &indexes) != 0) {
        return -1;
    }
    // The output is 24-bit full colour, sized from the index image rather than from the header.
    MakeFullColorData(&image->color);
    const bool made = AllocateBaseImage(*image, indexes.width, indexes.height, 0, 4);
    if (made) {
        // Converting from the palette format to full colour replaces each index with its palette
        // colour.
        ConvertPixels(image->pixels, int(image->pitch), image->color, indexes.pixels, int(indexes.pitch),
                      indexes.color, nullptr, 0, nullptr, 0, 0, PixelRect{0, 0, indexes.width, indexes.height},
                      ConvertOptions{});
    }
    // The index image is released whether or not the output could be allocated.
    ReleaseBaseImage(indexes);
    return made ? 0 : -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Decoder chain and loading
// ---------------------------------------------------------------------------

int DecodeImage(const StreamOperations* ops, void* stream, BaseImage* image) {
    // A null ops or image fails before any decoder is tried.
    if (!ops || !image) return -1;
    // Program decoders come first, in slot order, and empty slots are skipped; a program decoder
    // therefore takes precedence over a built-in one for the same stream.
    for (ImageDecoder decoder : g_programDecoders) {
        if (decoder && TryDecoder(decoder, ops, stream, image)) return 0;
    }
    for (ImageDecoder decoder : kBuiltInDecoders) {
        if (TryDecoder(decoder, ops, stream, image)) return 0;
    }
    // When no decoder accepts the stream, the image is zeroed, so the caller never sees what the
    // last attempt left.
    std::memset(image, 0, sizeof *image);
    return -1;
}

// Inserts "_a" before the last dot, or appends it when there is none: "tree.png" becomes
// "tree_a.png" and "tree" becomes "tree_a".
bool MakeAlphaCompanionName(const char* fileName, char* out, size_t outSize) {
    const size_t length = std::strlen(fileName);
    const char* dot = std::strrchr(fileName, '.');
    const size_t stem = dot ? size_t(dot - fileName) : length;
    // The buffer needs the length, two inserted bytes and the terminator: "a.png" (5) needs 8
    // bytes.
    if (length + 3 > outSize) return false;
    std::memcpy(out, fileName, stem);
    std::memcpy(out + stem, "_a", 2);
    // Copies the extension together with the terminating zero; with no dot this is just the
    // terminator.
    std::memcpy(out + stem + 2, fileName + stem, length - stem + 1);
    return true;
}

// Returns -1 when the main picture fails and 0 when both picture and companion decoded. It returns
// 1 when only the picture is there: no alpha was wanted, the name was too long, or the companion
// was missing or undecodable.
int LoadGraphImageFromFile(const char* fileName, BaseImage* image, BaseImage* alpha, bool mirror) {
    // Cleared first, so alpha reads as empty on every return path, including failure.
    if (alpha) std::memset(alpha, 0, sizeof *alpha);
    if (!fileName || !image) return -1;
    if (DecodeFile(fileName, image, mirror) != 0) return -1;
    if (!alpha) return 1;
    // The engine's paths are at most 260 bytes; a longer companion name is
    // simply not looked for.
    char companion[260];
    if (!MakeAlphaCompanionName(fileName, companion, sizeof companion)) return 1;
    return DecodeFile(companion, alpha, mirror) == 0 ? 0 : 1;
}

// Same return values as the file version. It returns 1 when loadAlpha is false, alpha is null,
// alphaData is null, or the alpha data does not decode.
int LoadGraphImageFromMemory(const void* data, size_t size, const void* alphaData, size_t alphaSize,
                             bool loadAlpha, BaseImage* image, BaseImage* alpha, bool mirror) {
    if (alpha) std::memset(alpha, 0, sizeof *alpha);
    if (!data || !image) return -1;
    if (DecodeMemory(data, size, image, mirror) != 0) return -1;
    if (!loadAlpha || !alpha || !alphaData) return 1;
    return DecodeMemory(alphaData, alphaSize, alpha, mirror) == 0 ? 0 : 1;
}

BaseImage* GetSoftImageBase(int softImage) {
    // The result points into the handle's record, so it should not be used after the handle is
    // discarded.
    SoftImageRecord* record = SoftImage(softImage);
    return record ? &record->image : nullptr;
}

void DeleteAllSoftImages() {
    // Walks every slot up to the table's watermark; HandleAt gives a negative value for slots not
    // in use, and those are skipped.
    for (int slot = 0; slot < g_softImageHandles.Watermark(); ++slot) {
        const int handle = g_softImageHandles.HandleAt(slot);
        if (handle >= 0) DiscardRecord(handle);
    }
}

void ResetImageDecodersForTests() {
    // Empties every program slot and resets the count, so tests start from the built-in chain
    // alone.
    std::fill(std::begin(g_programDecoders), std::end(g_programDecoders), nullptr);
    g_programDecoderCount = 0;
}

}  // namespace qv

using qv::SoftImage;
using qv::kModule;

// ---------------------------------------------------------------------------
// Program decoders and base images
// ---------------------------------------------------------------------------

int AddImageDecoder(ImageDecoder decoder) {
    // Null decoders are refused, and so is an add when all ten slots are taken.
    if (!decoder || qv::g_programDecoderCount >= qv::kProgramDecoderSlots) return -1;
    auto& slots = qv::g_programDecoders;
    // A decoder may hold only one slot; adding it a second time fails.
    if (std::find(std::begin(slots), std::end(slots), decoder) != std::end(slots)) return -1;
    *std::find(std::begin(slots), std::end(slots), nullptr) = decoder;
    // The count matches the non-null slots, and that is what guarantees the search for an empty
    // slot just above finds one.
    ++qv::g_programDecoderCount;
    return 0;
}

int RemoveImageDecoder(ImageDecoder decoder) {
    if (!decoder) return -1;
    auto& slots = qv::g_programDecoders;
    // Only the slot is emptied; the other decoders keep their positions and so their order.
    auto slot = std::find(std::begin(slots), std::end(slots), decoder);
    if (slot == std::end(slots)) return -1;
    *slot = nullptr;
    --qv::g_programDecoderCount;
    return 0;
}

int ReleaseBaseImage(BaseImage* image) {
    if (!image) return -1;
    qv::ReleaseBaseImage(*image);
    return 0;
}

int MirrorBaseImage(BaseImage* image) {
    // Mirrors left to right in place, row by row, and keeps the row order; images that HasPixels
    // rejects give -1.
    if (!image || !qv::HasPixels(*image)) return -1;
    for (int y = 0; y < image->height; ++y) {
        qv::MirrorRow(image->pixels + size_t(y) * image->pitch, image->width, image->color.bytesPerPixel);
    }
    return 0;
}

uint32_t GetBaseImagePixel(const BaseImage* image, int x, int y) {
    // The result is packed as 0xAARRGGBB. Out-of-range reads return 0, the same value as
    // transparent black.
    if (!image || !qv::HasPixels(*image) || !qv::Inside(*image, x, y)) return 0;
    const ColorData& cd = image->color;
    const uint32_t pixel = qv::LoadPixel(qv::PixelAt(*image, x, y), cd.bytesPerPixel);
    if (cd.bytesPerPixel == 1) {
        // Palette entries are stored blue, green, red, alpha. The entry's alpha is used only when
        // the format declares an alpha channel; otherwise it is 0.
        const uint8_t* entry = cd.palette[pixel];
        const uint32_t alpha = cd.alphaWidth > 0 ? uint32_t(entry[3]) << 24 : 0;
        return alpha | uint32_t(entry[2]) << 16 | uint32_t(entry[1]) << 8 | entry[0];
    }
    // Each channel is taken out by its mask and shift and moved to 8 bits. Example: in a 5-6-5
    // format without alpha, pixel 0xFFFF gives 0x00F8FCF8.
    return qv::ChannelTo8(pixel, cd.alphaMask, cd.alphaShift, cd.alphaWidth) << 24 |
           qv::ChannelTo8(pixel, cd.redMask, cd.redShift, cd.redWidth) << 16 |
           qv::ChannelTo8(pixel, cd.greenMask, cd.greenShift, cd.greenWidth) << 8 |
           qv::ChannelTo8(pixel, cd.blueMask, cd.blueShift, cd.blueWidth);
}

// ---------------------------------------------------------------------------
// Soft images
// ---------------------------------------------------------------------------

int CreateSoftImage(int width, int height) {
    // Rows are unpadded (alignment 1); the same holds for the XRGB8 variant below.
    return qv::NewSoftImage(qv::GetStandardColorData(qv::StandardFormat::ARGB8), width, height, 1);
}

int CreateXRGB8SoftImage(int width, int height) {
    return qv::NewSoftImage(qv::GetStandardColorData(qv::StandardFormat::XRGB8), width, height, 1);
}

int CreateRGB8SoftImage(int width, int height) {
    // 24-bit rows are padded to multiples of 4 bytes, the same layout as a bitmap row.
    return qv::NewSoftImage(qv::GetStandardColorData(qv::StandardFormat::FullColor), width, height, 4);
}

int CreatePalette8SoftImage(int width, int height) {
    return qv::NewSoftImage(qv::GetStandardColorData(qv::StandardFormat::FixedPalette), width, height, 4);
}

int LoadSoftImage(const char* fileName) {
    if (!fileName) return -1;
    qv::SoftImageRecord* record = nullptr;
    const int handle = qv::g_softImageHandles.Alloc(&record);
    if (handle < 0) return -1;
    // LoadGraphImageFromFile returns 1 when no alpha is asked for, so any result of 0 or more is
    // success. The picture is neither mirrored nor given a companion.
    if (qv::LoadGraphImageFromFile(fileName, &record->image, nullptr, false) < 0) {
        qv::g_softImageHandles.Free(handle);
        return -1;
    }
    return handle;
}

int LoadSoftImageFromMemory(const void* data, int size) {
    // Size is checked as an int before being widened to size_t, so a negative value cannot become
    // a huge length.
    if (!data || size <= 0) return -1;
    qv::SoftImageRecord* record = nullptr;
    const int handle = qv::g_softImageHandles.Alloc(&record);
    if (handle < 0) return -1;
    if (qv::LoadGraphImageFromMemory(data, size_t(size), nullptr, 0, false, &record->image, nullptr, false) < 0) {
        qv::g_softImageHandles.Free(handle);
        return -1;
    }
    return handle;
}

int DiscardSoftImage(int softImage) {
    // Unknown handles fail here instead of being passed to DiscardRecord.
    if (!SoftImage(softImage)) return -1;
    qv::DiscardRecord(softImage);
    return 0;
}

int DiscardAllSoftImages() {
    qv::DeleteAllSoftImages();
    return 0;
}

int GetSoftImageSize(int softImage, int* width, int* height) {
    const qv::SoftImageRecord* record = SoftImage(softImage);
    if (!record) return -1;
    if (width) *width = record->image.width;
    if (height) *height = record->image.height;
    return 0;
}

int GetSoftImagePaletteEntry(int softImage, int index, int* red, int* green, int* blue, int* alpha) {
    const qv::SoftImageRecord* record = SoftImage(softImage);
    // The index is checked against 0 to 255 only; the handle's format is not consulted.
    if (!record || index < 0 || index > 255) return -1;
    const uint8_t* entry = record->image.color.palette[index];
    // Palette storage order is blue, green, red, alpha, so red comes from byte 2.
    if (red) *red = entry[2];
    if (green) *green = entry[1];
    if (blue) *blue = entry[0];
    if (alpha) *alpha = entry[3];
    return 0;
}

int SetSoftImagePaletteEntry(int softImage, int index, int red, int green, int blue, int alpha) {
    qv::SoftImageRecord* record = SoftImage(softImage);
    if (!record || index < 0 || index > 255) return -1;
    uint8_t* entry = record->image.color.palette[index];
    // Each value is truncated to 8 bits, so 256 is stored as 0.
    entry[0] = uint8_t(blue);
    entry[1] = uint8_t(green);
    entry[2] = uint8_t(red);
    entry[3] = uint8_t(alpha);
    return 0;
}

int ReadSoftImagePixelRaw(int softImage, int x, int y) {
    const qv::SoftImageRecord* record = SoftImage(softImage);
    if (!record || !qv::Inside(record->image, x, y)) return -1;
    const BaseImage& image = record->image;
    // Returns the stored value as it is, without unpacking it through the format.
    return int(qv::LoadPixel(qv::PixelAt(image, x, y), image.color.bytesPerPixel));
}

int WriteSoftImagePixelRaw(int softImage, int x, int y, uint32_t value) {
    qv::SoftImageRecord* record = SoftImage(softImage);
    if (!record || !qv::Inside(record->image, x, y)) return -1;
    const BaseImage& image = record->image;
    // Stores the value unpacked, in as many bytes as the format's pixel size.
    qv::StorePixel(qv::PixelAt(image, x, y), image.color.bytesPerPixel, value);
    return 0;
}

int ReadSoftImagePixel(int softImage, int x, int y, int* red, int* green, int* blue, int* alpha) {
    const qv::SoftImageRecord* record = SoftImage(softImage);
    if (!record || !qv::Inside(record->image, x, y)) return -1;
    const BaseImage& image = record->image;
    const uint32_t pixel = qv::LoadPixel(qv::PixelAt(image, x, y), image.color.bytesPerPixel);
    // UnpackColor splits the raw pixel by the image's format; pointers the caller passes as null
    // are handed on to it unchanged.
    qv::UnpackColor(image.color, pixel, red, green, blue, alpha);
    return 0;
}

int WriteSoftImagePixel(int softImage, int x, int y, int red, int green, int blue, int alpha) {
    qv::SoftImageRecord* record = SoftImage(softImage);
    if (!record || !qv::Inside(record->image, x, y)) return -1;
    const BaseImage& image = record->image;
    qv::StorePixel(qv::PixelAt(image, x, y), image.color.bytesPerPixel,
                   qv::PackColor(image.color, red, green, blue, alpha));
    return 0;
}

int FillSoftImage(int softImage, int red, int green, int blue, int alpha) {
    qv::SoftImageRecord* record = SoftImage(softImage);
    if (!record) return -1;
    const BaseImage& image = record->image;
    const int bytes = image.color.bytesPerPixel;
    // The colour is packed once, then stored in every pixel. Rows are reached through the pitch,
    // so padding bytes at row ends are not written.
    const uint32_t value = qv::PackColor(image.color, red, green, blue, alpha);
    for (int y = 0; y < image.height; ++y) {
        unsigned char* p = qv::PixelAt(image, 0, y);
        for (int x = 0; x < image.width; ++x, p += bytes) qv::StorePixel(p, bytes, value);
    }
    return 0;
}

int BltSoftImage(int srcX, int srcY, int width, int height, int srcSoftImage, int dstX, int dstY,
                 int dstSoftImage) {
    const qv::SoftImageRecord* srcRecord = SoftImage(srcSoftImage);
    const qv::SoftImageRecord* dstRecord = SoftImage(dstSoftImage);
    if (!srcRecord || !dstRecord) return -1;
    const BaseImage& src = srcRecord->image;
    const BaseImage& dst = dstRecord->image;

    // Negative positions move the rectangle's start; both images cut its size.
    int64_t sx = srcX, sy = srcY, dx = dstX, dy = dstY, w = width, h = height;
    // Clipping is done in 64 bits, so extreme arguments cannot overflow. A negative source start
    // trims the width and shifts the destination by the same amount: srcX -3, width 10, dstX 5
    // becomes srcX 0, width 7, dstX 8.
    if (sx < 0) { w += sx; dx -= sx; sx = 0; }
    if (sy < 0) { h += sy; dy -= sy; sy = 0; }
    // A negative destination start is handled the same way, shifting the source instead.
    if (dx < 0) { w += dx; sx -= dx; dx = 0; }
    if (dy < 0) { h += dy; sy -= dy; dy = 0; }
    // Both right edges then clamp the width: 7 columns from sx 0 into a 10-wide destination at dx
    // 8 leave 2.
    w = std::min({w, src.width - sx, dst.width - dx});
    h = std::min({h, src.height - sy, dst.height - dy});
    // An empty rectangle after clipping counts as success.
    if (w <= 0 || h <= 0) return 0;

    const unsigned char* from = src.pixels;
    int fromPitch = int(src.pitch);
    // rect is in source coordinates unless it is replaced by the copy below.
    qv::PixelRect rect{int(sx), int(sy), int(sx + w), int(sy + h)};
    unsigned char* copy = nullptr;
    if (srcRecord == dstRecord) {
        // Within one image the rectangles may overlap: read from a copy.
        const int bytes = src.color.bytesPerPixel;
        fromPitch = int(w) * bytes;
        // The copy is packed: its pitch is the clipped width times the bytes per pixel, and its
        // rectangle starts at 0,0.
        copy = static_cast<unsigned char*>(QV_ALLOC(size_t(fromPitch) * size_t(h)));
        if (!copy) return -1;
        for (int64_t y = 0; y < h; ++y) {
            std::memcpy(copy + y * fromPitch, qv::PixelAt(src, int(sx), int(sy + y)), size_t(fromPitch));
        }
        from = copy;
        rect = {0, 0, int(w), int(h)};
    }
    // ConvertPixels writes at dx, dy in the destination and converts from the source format to the
    // destination format, so the two images need not share a format.
    const int result = qv::ConvertPixels(dst.pixels, int(dst.pitch), dst.color, from, fromPitch, src.color, nullptr, 0,
                                         nullptr, int(dx), int(dy), rect, qv::ConvertOptions{});
    FreeMemory(copy);
    return result;
}

// Drawing a soft image needs the drawing front end and the back buffer's
// pixel lock; until those exist the call reports failure.
int DrawSoftImage(int, int, int softImage) {
    if (!SoftImage(softImage)) return -1;
    return -1;
}

// ---------------------------------------------------------------------------
// Device-independent bitmaps
// ---------------------------------------------------------------------------

DibBitmap* CreateDIBGraph(const DibHeader* header, const void* pixels, int mirror) {
    int64_t stride = 0, rows = 0;
    // Returns nullptr for a null argument or any header that DibLayout rejects, including
    // run-length bitmaps.
    if (!header || !pixels || !qv::DibLayout(*header, &stride, &rows)) return nullptr;
    const size_t bytes = size_t(stride * rows);
    // Header and pixels share one allocation with the pixels right after the struct, so
    // DeleteDIBGraph frees both with one call.
    auto* bitmap = static_cast<DibBitmap*>(QV_ALLOC(sizeof(DibBitmap) + bytes));
    if (!bitmap) return nullptr;
    bitmap->header = *header;
    bitmap->pixels = reinterpret_cast<unsigned char*>(bitmap + 1);
    // Copies stride times rows bytes, so the caller's buffer must hold the full padded rows.
    std::memcpy(bitmap->pixels, pixels, bytes);
    if (mirror) {
        const int bits = header->bitCount;
        const int width = header->width;
        for (int64_t y = 0; y < rows; ++y) {
            unsigned char* row = bitmap->pixels + y * stride;
            // At 8 bits and above, pixels are whole bytes: 1, 2, 3 or 4 per pixel.
            if (bits >= 8) {
                qv::MirrorRow(row, width, bits / 8);
                continue;
            }
            // Below 8 bits several pixels share a byte, so pixels are swapped pair by pair through
            // the packed helpers; the padding bits at the end of a row are never touched.
            for (int left = 0, right = width - 1; left < right; ++left, --right) {
                const int a = qv::PackedIndex(row, left, bits), b = qv::PackedIndex(row, right, bits);
                qv::SetPackedIndex(row, left, bits, b);
                qv::SetPackedIndex(row, right, bits, a);
            }
        }
    }
    return bitmap;
}

int DeleteDIBGraph(DibBitmap* bitmap) {
    if (!bitmap) return -1;
    FreeMemory(bitmap);
    return 0;
}

int ConvertDIBToBaseImage(const DibHeader* header, const void* pixels, BaseImage* image) {
    if (!image) return -1;
    // Zeroed first, so on any failure image has no pixels from this call.
    std::memset(image, 0, sizeof *image);
    // Run-length bitmaps are checked before DibLayout, which rejects compression 1 and 2.
    if (header && pixels && qv::IsRunLengthDib(*header)) return qv::ConvertRunLengthDib(*header, pixels, image);
    int64_t stride = 0, rows = 0;
    if (!header || !pixels || !qv::DibLayout(*header, &stride, &rows)) return -1;
    const DibHeader& h = *header;
    const auto* bits = static_cast<const unsigned char*>(pixels);
    const ColorData source = qv::DibFormat(h);

    // 16- and 24-bit pixels keep their format. Only width times bytes per row is copied, so the
    // bitmap's row padding is dropped.
    if (h.bitCount == 16 || h.bitCount == 24) {
        // Taken as they are, rows re-ordered top first.
        image->color = source;
        if (!qv::AllocateBaseImage(*image, h.width, rows, 0, 4)) return -1;
        const size_t row = size_t(h.width) * source.bytesPerPixel;
        for (int64_t y = 0; y < rows; ++y) {
            std::memcpy(image->pixels + y * image->pitch, qv::DibRow(h, bits, stride, rows, y), row);
        }
        return 0;
    }

    // Every other bitmap becomes 24-bit, row by row; palette rows are
    // widened to one index per byte first.
    qv::MakeFullColorData(&image->color);
    // 1-, 4-, 8- and 32-bit bitmaps all end up as 24-bit full colour.
    if (!qv::AllocateBaseImage(*image, h.width, rows, 0, 4)) return -1;
    unsigned char* indexes = nullptr;
    if (h.bitCount < 8) {
        // One scratch row of indexes, reused for every row.
        indexes = static_cast<unsigned char*>(QV_ALLOC(size_t(h.width)));
        if (!indexes) {
            qv::ReleaseBaseImage(*image);
            return -1;
        }
    }
    // A one-row rectangle: each row is found by DibRow and converted on its own, which handles
    // bottom-first storage without reversing the buffer.
    const qv::PixelRect rect{0, 0, h.width, 1};
    for (int64_t y = 0; y < rows; ++y) {
        const unsigned char* row = qv::DibRow(h, bits, stride, rows, y);
        if (indexes) {
            // Widens packed indexes to one byte each, so the 8-bit palette format from DibFormat
            // matches the row.
            for (int x = 0; x < h.width; ++x) indexes[x] = uint8_t(qv::PackedIndex(row, x, h.bitCount));
            row = indexes;
        }
        qv::ConvertPixels(image->pixels + y * image->pitch, int(image->pitch), image->color, row, int(stride),
                          source, nullptr, 0, nullptr, 0, 0, rect, qv::ConvertOptions{});
    }
    FreeMemory(indexes);
    return 0;
}

int ConvertBaseImageToDIB(const BaseImage* image, DibHeader* header, unsigned char** pixels) {
    // Cleared first, so *pixels is null on every failure.
    if (pixels) *pixels = nullptr;
    if (!image || !header || !pixels || !qv::HasPixels(*image)) return -1;
    const ColorData& cd = image->color;
    const bool palette = cd.bytesPerPixel == 1;
    std::memset(header, 0, sizeof *header);
    header->width = image->width;
    // A negative height marks the rows as stored top first, matching the base image's order.
    header->height = -image->height;
    // Palette images stay 8-bit with all 256 entries copied; every other format becomes 24-bit.
    header->bitCount = palette ? 8 : 24;
    if (palette) {
        header->colorsUsed = 256;
        std::memcpy(header->palette, cd.palette, sizeof header->palette);
    }
    // Same 32-bit row rounding as DibLayout; for example, a 3-pixel palette row takes 4 bytes.
    const int64_t stride = (int64_t(image->width) * header->bitCount + 31) / 32 * 4;
    header->imageSize = uint32_t(stride * image->height);
    // The buffer is zeroed so row padding is 0. The caller owns it and receives it only on
    // success.
    auto* out = static_cast<unsigned char*>(QV_ALLOC_ZEROED(size_t(stride * image->height)));
    if (!out) return -1;

    const ColorData& full = qv::GetStandardColorData(qv::StandardFormat::FullColor);
    // Palette images, and images already in the standard 24-bit full-colour layout, are copied row
    // by row; anything else goes through ConvertPixels into full colour.
    const bool asItIs = palette || (cd.bitDepth == 24 && qv::ColorDataEqual(cd, full));
    if (asItIs) {
        const size_t row = size_t(image->width) * cd.bytesPerPixel;
        for (int y = 0; y < image->height; ++y) {
            std::memcpy(out + y * stride, image->pixels + size_t(y) * image->pitch, row);
        }
    } else {
        qv::ConvertPixels(out, int(stride), full, image->pixels, int(image->pitch), cd, nullptr, 0, nullptr, 0, 0,
                          qv::PixelRect{0, 0, image->width, image->height}, qv::ConvertOptions{});
    }
    *pixels = out;
    return 0;
}
