// Image saving: base images and soft images as BMP, JPEG and PNG files, read
// back by the engine's decoders and by the libraries themselves; the BMP
// layout; and failures that leave nothing on disk.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <png.h>

#include "QvLib.h"
#include "engine_fixture.h"
#include "file/stream.h"
#include "graphics/base_image.h"
#include "image_fixtures.h"
#include "render/pixel_format.h"

namespace {

// Whether the log holds the text as a whole line (lines end in CR LF).
bool HasLine(const std::string& log, const std::string& text) {
    // The text must be followed directly by CR LF, so a log line that only begins with the text
    // and then goes on does not match.
    return log.find(text + "\r\n") != std::string::npos;
}

using imgtest::Bytes;
using imgtest::ScopedImage;
using RawPixel = std::function<uint32_t(int x, int y)>;

struct Rgb {
    // Defaulted equality and the stream operator below let gtest compare pixels as triples and
    // print both sides of a failed ASSERT_EQ.
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

void MakeImage(BaseImage& image, const ColorData& format, int width, int height, const RawPixel& raw) {
    // The image is reset first, then allocated width × height in the format, and raw(x, y) is
    // stored at each pixel with the format's byte count. ASSERT_TRUE is allowed here only because
    // the helper returns void, so a failed allocation ends this helper, not the test.
    image = BaseImage{};
    image.color = format;
    ASSERT_TRUE(qv::AllocateBaseImage(image, width, height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) qv::StorePixel(qv::PixelAt(image, x, y), format.bytesPerPixel, raw(x, y));
    }
}

// A channel of a raw pixel, widened to 8 bits the two ways the writers do.
int Channel(uint32_t raw, uint32_t mask, int shift, int width, bool scaled) {
    // Isolates the channel's field and moves it down to bit 0.
    const uint32_t v = (raw & mask) >> shift;
    // Scaled maps the field's full range onto 0–255, so a 6-bit 40 gives 40 × 255 / 63 = 161.
    // Shifted moves the field to the top of the byte, so the same 40 gives 40 << 2 = 160. An 8-bit
    // field comes out unchanged either way.
    return scaled ? int(v * 255 / ((1u << width) - 1)) : int(v << (8 - width));
}

Rgb Expected(const ColorData& cd, uint32_t raw, bool scaled) {
    // A one-byte format looks the raw value up in the palette, whose entries hold blue, green and
    // red at 0, 1 and 2. Only the colour masks are read, so any alpha field of a wider format
    // never affects the result.
    if (cd.bytesPerPixel == 1) return {cd.palette[raw][2], cd.palette[raw][1], cd.palette[raw][0]};
    return {Channel(raw, cd.redMask, cd.redShift, cd.redWidth, scaled),
            Channel(raw, cd.greenMask, cd.greenShift, cd.greenWidth, scaled),
            Channel(raw, cd.blueMask, cd.blueShift, cd.blueWidth, scaled)};
}

// The getter packs pixels as 0xAARRGGBB; alpha is dropped, so a decoded alpha channel never
// changes a comparison.
Rgb FromArgb(uint32_t argb) { return {int(argb >> 16 & 0xFF), int(argb >> 8 & 0xFF), int(argb & 0xFF)}; }

// libpng's own reading of a PNG file as 8-bit RGB.
struct DirectPng {
    int width = 0, height = 0;
    bool hasAlpha = false;
    bool colour = false;
    Bytes rgb;
    Rgb at(int x, int y) const {
        // Three bytes per pixel in rows with no padding, which is what stride 0 in ReadPngDirectly
        // asks for.
        const unsigned char* p = &rgb[(size_t(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

DirectPng ReadPngDirectly(const Bytes& file) {
    DirectPng out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // If libpng cannot read the header, width and height stay 0, and the callers' size assertions
    // report the failure.
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return out;
    // Both flags are taken from the file's own format before that field is overwritten with the
    // output format below.
    out.hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    out.colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    image.format = PNG_FORMAT_RGB;
    // The buffer is sized after the format is set to RGB, so PNG_IMAGE_SIZE gives width × height ×
    // 3 bytes.
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    // A failed read returns an empty result rather than a half-filled one.
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return DirectPng{};
    out.width = int(image.width);
    out.height = int(image.height);
    return out;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // The names are sorted so that listings taken before and after a call compare equal, whatever
    // order the directory yields them in.
    std::sort(names.begin(), names.end());
    return names;
}

// The pixel formats a base image comes in, each with pixels that reach every
// channel's extremes. 19 × 15 pixels: rows that need padding in either BMP
// depth, and enough pixels for the bulk converter's table path.
struct FormatCase {
    const char* what;
    ColorData format;
    // Gives the stored value of pixel (x, y) in the format's own layout. The checks call the same
    // function to build their expected colours.
    RawPixel raw;
};

ColorData PaletteFormat() {
    ColorData cd;
    // Every entry is overwritten with distinct colours, and the products wrap modulo 256. For
    // example, entry 40 gets blue 280 → 24, green 215 and red 121.
    qv::MakePalette8ColorData(&cd);
    for (int i = 0; i < 256; ++i) {
        cd.palette[i][0] = uint8_t(i * 7);
        cd.palette[i][1] = uint8_t(255 - i);
        cd.palette[i][2] = uint8_t(i * 3 + 1);
    }
    return cd;
}

std::vector<FormatCase> FormatCases() {
    using qv::StandardFormat;
    // spread(0, 0, k) is k × 53, so the extra k gives each format a different picture over the
    // same positions.
    auto spread = [](int x, int y, int k) { return uint32_t(x * 37 + y * 91 + k * 53 + x * y); };
    // Each 16-bit case forces pixel (0, 0) to all ones, so every channel reaches its maximum at
    // least once. The masks keep each value within its format's bits (15 for 5:5:5), and only the
    // ARGB case lets the top byte vary.
    return {
        {"16-bit 5:6:5", qv::GetStandardColorData(StandardFormat::RGB565),
         [=](int x, int y) { return x == 0 && y == 0 ? 0xFFFFu : (spread(x, y, 0) & 0xFFFF); }},
        {"16-bit 5:5:5", qv::GetStandardColorData(StandardFormat::RGB555),
         [=](int x, int y) { return x == 0 && y == 0 ? 0x7FFFu : (spread(x, y, 1) & 0x7FFF); }},
        {"24-bit 8:8:8", qv::GetStandardColorData(StandardFormat::FullColor),
         [=](int x, int y) { return spread(x, y, 2) * 2654435761u & 0xFFFFFF; }},
        {"32-bit 8:8:8", qv::GetStandardColorData(StandardFormat::XRGB8),
         [=](int x, int y) { return spread(x, y, 3) * 2654435761u | 0xFF000000u; }},
        {"32-bit with alpha", qv::GetStandardColorData(StandardFormat::ARGB8),
         [=](int x, int y) { return spread(x, y, 4) * 2654435761u; }},
        {"8-bit palette", PaletteFormat(), [=](int x, int y) { return spread(x, y, 5) & 0xFF; }},
    };
}

// 19 pixels make 19 bytes at 8 bits and 57 at 24 bits, and neither is a multiple of 4, so both BMP
// row layouts carry padding.
constexpr int kWidth = 19;
constexpr int kHeight = 15;

class ImageSaving : public qvtest::LoggedTest {};

TEST_F(ImageSaving, BmpFilesHoldTheShiftedPixelsBottomRowFirstAndDecodeBack) {
    for (const FormatCase& c : FormatCases()) {
        SCOPED_TRACE(c.what);
        ScopedImage image;
        MakeImage(image.image, c.format, kWidth, kHeight, c.raw);
        // The file is written into the test's current folder and read back whole.
        ASSERT_EQ(SaveBaseImageToBmp("out.bmp", image.get()), 0);
        const Bytes file = imgtest::ReadBytes("out.bmp");

        // The file as the format lays it out, read here byte by byte.
        const bool palette = c.format.bytesPerPixel == 1;
        // 54 is the 14-byte file header plus the 40-byte info header. An 8-bit file also carries
        // 256 four-byte palette entries: 54 + 1024 = 1078.
        const uint32_t offset = palette ? 1078 : 54;
        // Rows are padded to a multiple of 4 bytes, 19 → 20 and 57 → 60. The palette file is
        // therefore 1078 + 20 × 15 = 1378 bytes and the others are 54 + 60 × 15 = 954.
        const uint32_t rowBytes = palette ? 20 : 60;
        ASSERT_EQ(file.size(), offset + rowBytes * kHeight);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        // Bytes 2–5 hold the whole file's size, 10–13 the pixel offset and 14–17 the info header's
        // size.
        EXPECT_EQ(qv::Get32(&file[2]), file.size());
        EXPECT_EQ(qv::Get32(&file[10]), offset);
        EXPECT_EQ(qv::Get32(&file[14]), 40u);
        EXPECT_EQ(int32_t(qv::Get32(&file[18])), kWidth);
        // A positive height marks a bottom-up file, which the row loop below relies on.
        EXPECT_EQ(int32_t(qv::Get32(&file[22])), kHeight);
        EXPECT_EQ(qv::Get16(&file[28]), palette ? 8 : 24);
        // Compression 0 means the pixels are stored uncompressed.
        EXPECT_EQ(qv::Get32(&file[30]), 0u);
        for (int y = 0; y < kHeight; ++y) {
            // Image row y sits at file row 14 − y, so the top row comes last.
            const unsigned char* row = &file[offset + (kHeight - 1 - y) * rowBytes];
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t raw = c.raw(x, y);
                if (palette) {
                    ASSERT_EQ(row[x], raw) << x << "," << y;
                } else {
                    // 24-bit pixels are stored blue, green, red. The file holds shifted channels,
                    // so a 5:6:5 white is expected as (248, 252, 248).
                    const Rgb inFile{row[x * 3 + 2], row[x * 3 + 1], row[x * 3]};
                    ASSERT_EQ(inFile, Expected(c.format, raw, false)) << x << "," << y;
                }
            }
            // Padding starts at byte 19 or 57 of each row and must be zero.
            for (uint32_t pad = kWidth * (palette ? 1 : 3); pad < rowBytes; ++pad) ASSERT_EQ(row[pad], 0);
        }
        if (palette) {
            for (int i = 0; i < 256; ++i) {
                // Palette entries follow the 54 header bytes at 4 bytes each, in blue, green, red
                // order with a zero fourth byte.
                const unsigned char* e = &file[54 + i * 4];
                ASSERT_EQ(Rgb(e[2], e[1], e[0]), Rgb(c.format.palette[i][2], c.format.palette[i][1],
                                                     c.format.palette[i][0]));
                ASSERT_EQ(e[3], 0);
            }
        }

        ScopedImage decoded;
        ASSERT_EQ(imgtest::DecodeBytes(qv::DecodeBmp, file, decoded.get()), 0);
        ASSERT_EQ(decoded->width, kWidth);
        ASSERT_EQ(decoded->height, kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // The engine's BMP decoder must give back exactly the shifted colours that were
                // written, palette case included.
                ASSERT_EQ(FromArgb(GetBaseImagePixel(decoded.get(), x, y)), Expected(c.format, c.raw(x, y), false))
                    << x << "," << y;
            }
        }
    }
}

TEST_F(ImageSaving, PngFilesHoldScaledRgbWithoutAlphaForEveryDepth) {
    for (const FormatCase& c : FormatCases()) {
        SCOPED_TRACE(c.what);
        ScopedImage image;
        MakeImage(image.image, c.format, kWidth, kHeight, c.raw);
        ASSERT_EQ(SaveBaseImageToPng("out.png", image.get(), 6), 0);
        const Bytes file = imgtest::ReadBytes("out.png");

        const DirectPng direct = ReadPngDirectly(file);
        ASSERT_EQ(direct.width, kWidth);
        ASSERT_EQ(direct.height, kHeight);
        // Every case, the palette one included, must come out as a colour file without alpha, so
        // the ARGB case's alpha is dropped.
        EXPECT_TRUE(direct.colour);
        EXPECT_FALSE(direct.hasAlpha);
        ScopedImage decoded;
        ASSERT_EQ(imgtest::DecodeBytes(qv::DecodePng, file, decoded.get()), 0);
        // The engine's own PNG decoder must report no alpha channel either.
        EXPECT_EQ(decoded->color.alphaWidth, 0);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // Unlike BMP, PNG holds scaled channels, so a 5:6:5 white reads back as 255 in all
                // three.
                const Rgb expected = Expected(c.format, c.raw(x, y), true);
                ASSERT_EQ(direct.at(x, y), expected) << x << "," << y;
                ASSERT_EQ(FromArgb(GetBaseImagePixel(decoded.get(), x, y)), expected) << x << "," << y;
            }
        }
    }
}

TEST_F(ImageSaving, JpegAtQuality100IsLibjpegsOwnEncodingOfTheScaledPixels) {
    // White on 5:6:5 must go in as 255, not as the 248 of a shift.
    const struct {
        const char* what;
        ColorData format;
        RawPixel raw;
    } cases[] = {
        {"24-bit gradient", qv::GetStandardColorData(qv::StandardFormat::FullColor),
         [](int x, int y) { return uint32_t(x * 6) << 16 | uint32_t(y * 9) << 8 | uint32_t(200 - x * 3); }},
        {"5:6:5 white", qv::GetStandardColorData(qv::StandardFormat::RGB565), [](int, int) { return 0xFFFFu; }},
    };
    // In the gradient, pixel (31, 23) holds red 31 × 6 = 186, green 23 × 9 = 207 and blue 200 − 93
    // = 107, so every channel stays within 8 bits.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedImage image;
        MakeImage(image.image, c.format, 32, 24, c.raw);
        ASSERT_EQ(SaveBaseImageToJpeg("out.jpg", image.get(), 100), 0);
        const Bytes file = imgtest::ReadBytes("out.jpg");

        // The same pixels through libjpeg's defaults at quality 100, baseline.
        imgtest::JpegPicture picture;
        picture.width = 32;
        picture.height = 24;
        // The other fields keep their defaults: three RGB components and baseline rather than
        // progressive.
        picture.quality = 100;
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 32; ++x) {
                const Rgb e = Expected(c.format, c.raw(x, y), true);
                picture.pixels.insert(picture.pixels.end(), {uint8_t(e.r), uint8_t(e.g), uint8_t(e.b)});
            }
        }
        // Byte equality holds only if the saver hands libjpeg the same scaled pixels with the same
        // settings and quality. Any difference in either makes the files differ.
        EXPECT_EQ(file, imgtest::EncodeJpeg(picture));

        int width = 0, height = 0;
        // libjpeg's own decoding, three bytes per pixel because the file has three components.
        const Bytes direct = imgtest::DecodeJpegDirectly(file, &width, &height);
        ASSERT_EQ(width, 32);
        ASSERT_EQ(height, 24);
        ScopedImage decoded;
        ASSERT_EQ(imgtest::DecodeBytes(qv::DecodeJpeg, file, decoded.get()), 0);
        // What is left is the colour conversion's rounding and the chroma
        // subsampling, a few levels at most on smooth pictures.
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 32; ++x) {
                const Rgb expected = Expected(c.format, c.raw(x, y), true);
                const unsigned char* p = &direct[(size_t(y) * 32 + x) * 3];
                // The engine's JPEG decoder must match libjpeg's decoding exactly.
                ASSERT_EQ(FromArgb(GetBaseImagePixel(decoded.get(), x, y)), Rgb(p[0], p[1], p[2]));
                // The decoded pixels may drift from the scaled input by at most 6 levels in each
                // channel.
                ASSERT_LE(std::abs(p[0] - expected.r), 6) << x << "," << y;
                ASSERT_LE(std::abs(p[1] - expected.g), 6) << x << "," << y;
                ASSERT_LE(std::abs(p[2] - expected.b), 6) << x << "," << y;
            }
        }
    }
}

TEST_F(ImageSaving, SoftImagesSaveThroughTheirHandles) {
    const int soft = CreateXRGB8SoftImage(6, 4);
    // A negative handle means the soft image was not made.
    ASSERT_GE(soft, 0);
    for (int y = 0; y < 4; ++y) {
        // The channels reach at most 200 (x × 40), 180 (y × 60) and 200 (200 − x × 10), all within
        // 8 bits, so BMP and PNG must read back exactly. Alpha is 255.
        for (int x = 0; x < 6; ++x) ASSERT_EQ(WriteSoftImagePixel(soft, x, y, x * 40, y * 60, 200 - x * 10, 255), 0);
    }
    ASSERT_EQ(SaveSoftImageToBmp("soft.bmp", soft), 0);
    ASSERT_EQ(SaveSoftImageToPng("soft.png", soft, 1), 0);
    // JPEG is lossy, so only its size is checked below.
    ASSERT_EQ(SaveSoftImageToJpeg("soft.jpg", soft, 90), 0);
    const struct {
        const char* name;
        ImageDecoder decode;
    } files[] = {{"soft.bmp", qv::DecodeBmp}, {"soft.png", qv::DecodePng}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        ScopedImage decoded;
        ASSERT_EQ(imgtest::DecodeBytes(f.decode, imgtest::ReadBytes(f.name), decoded.get()), 0);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 6; ++x) {
                ASSERT_EQ(FromArgb(GetBaseImagePixel(decoded.get(), x, y)), Rgb(x * 40, y * 60, 200 - x * 10));
            }
        }
    }
    int width = 0, height = 0;
    imgtest::DecodeJpegDirectly(imgtest::ReadBytes("soft.jpg"), &width, &height);
    EXPECT_EQ(width, 6);
    EXPECT_EQ(height, 4);

    // This listing already holds the three good files, and the failed saves below must add nothing
    // to it.
    const std::vector<std::string> before = FilesIn(".");
    const int gone = soft;
    ASSERT_EQ(DiscardSoftImage(gone), 0);
    // Every saver refuses the discarded handle with -1, and no gone.* file may appear.
    EXPECT_EQ(SaveSoftImageToBmp("gone.bmp", gone), -1);
    EXPECT_EQ(SaveSoftImageToPng("gone.png", gone, 1), -1);
    EXPECT_EQ(SaveSoftImageToJpeg("gone.jpg", gone, 90), -1);
    EXPECT_EQ(FilesIn("."), before);
}

// Failures: each gives -1 and its log line, and leaves the folder as it was:
// no part of a new file, and an older file of the name untouched.
struct SaveCall {
    const char* what;
    const char* extension;
    // Each save takes a name and an image and binds its kind's extra argument: JPEG quality 90,
    // PNG level 6.
    std::function<int(const char*, const BaseImage*)> save;
};

std::vector<SaveCall> SaveCalls() {
    // The order BMP, JPEG, PNG is the index order that the failure tables below rely on.
    return {
        {"BMP", "bmp", [](const char* n, const BaseImage* i) { return SaveBaseImageToBmp(n, i); }},
        {"JPEG", "jpg", [](const char* n, const BaseImage* i) { return SaveBaseImageToJpeg(n, i, 90); }},
        {"PNG", "png", [](const char* n, const BaseImage* i) { return SaveBaseImageToPng(n, i, 6); }},
    };
}

// Noise, so that every kind of file is several kilobytes.
void MakeNoise(BaseImage& image) {
    MakeImage(image, qv::GetStandardColorData(qv::StandardFormat::FullColor), 64, 64,
              [](int x, int y) {
                  // The position is hashed into 24-bit values that compress poorly, so even PNG
                  // and JPEG pass 4096 bytes. The BMP is 54 + 64 × 192 = 12342 bytes.
                  uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
                  h ^= h >> 13;
                  h *= 0x5BD1E995u;
                  return (h ^ h >> 15) & 0xFFFFFF;
              });
}

// Files may grow only to the given size while it lives; a write past it
// fails (with EFBIG, the signal ignored) as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // The old limits are read first so the destructor can restore them. Only the soft limit
        // changes, and the hard one is copied as it was.
        getrlimit(RLIMIT_FSIZE, &saved_);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the
        // process.
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit is restored before the handler, so no write in between can raise the signal
        // under its default action.
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    sighandler_t previous_ = SIG_DFL;
};

TEST_F(ImageSaving, AWriteThatFailsLeavesTheOlderFileAndNoPartBehind) {
    ScopedImage image;
    MakeNoise(image.image);
    const struct {
        const char* kind;
        const char* line;
    } lines[] = {{"bmp", "ＢＭＰファイルの書き出しに失敗しました"},
                 {"jpg", "ＪＰＥＧファイルの書き出しに失敗しました"},
                 {"png", "ＰＮＧファイルの書き出しに失敗しました"}};
    const std::vector<SaveCall> calls = SaveCalls();
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i].what);
        const std::string name = std::string("old.") + calls[i].extension;
        // A three-byte file under the target name, which the failed save must leave untouched.
        imgtest::WriteBytes(name, Bytes{'o', 'l', 'd'});
        // The file as it would be, to know the limit cuts it short.
        ASSERT_EQ(calls[i].save("whole.tmp", image.get()), 0);
        ASSERT_GT(std::filesystem::file_size("whole.tmp"), 4096u);
        // The file is removed before the listing, so the listing holds only what the failed save
        // must not change.
        std::filesystem::remove("whole.tmp");
        const std::vector<std::string> before = FilesIn(".");
        {
            // The braces end the limit before the folder is listed and the log is read.
            FileSizeLimit limit(4096);
            EXPECT_EQ(calls[i].save(name.c_str(), image.get()), -1);
        }
        EXPECT_EQ(FilesIn("."), before);
        EXPECT_EQ(imgtest::ReadBytes(name), (Bytes{'o', 'l', 'd'}));
        // lines[i] pairs with calls[i] through their shared order: bmp, jpg, png.
        EXPECT_TRUE(HasLine(LogText(), lines[i].line)) << LogText();
    }
}

TEST_F(ImageSaving, AFileThatCannotBeMadeGivesMinusOneItsLogLineAndNothingOnDisk) {
    ScopedImage image;
    MakeNoise(image.image);
    // A folder that takes the name of a BMP file.
    std::filesystem::create_directory("taken.bmp");
    const struct {
        const char* name;
        int call;  // index into SaveCalls
        const char* line;
    } cases[] = {
        {"missing/out.bmp", 0, "ＢＭＰセーブ用ファイルのオープンに失敗しました"},
        {"missing/out.jpg", 1, "ＪＰＥＧセーブ用ファイルのオープンに失敗しました"},
        {"missing/out.png", 2, "ＰＮＧセーブ用ファイルのオープンに失敗しました"},
        {"", 0, "ＢＭＰセーブ用ファイルのオープンに失敗しました"},
        // A folder in the way shows only when the finished file takes its name.
        {"taken.bmp", 0, "ＢＭＰファイルの書き出しに失敗しました"},
    };
    // The cases' call indexes 0, 1 and 2 pick BMP, JPEG and PNG from this list.
    const std::vector<SaveCall> calls = SaveCalls();
    // The listing is taken once, so no case may leave anything behind for a later case to trip on.
    const std::vector<std::string> before = FilesIn(".");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(calls[size_t(c.call)].save(c.name, image.get()), -1);
        EXPECT_TRUE(HasLine(LogText(), c.line));
        EXPECT_EQ(FilesIn("."), before);
    }
    // Nothing may have been written into the folder that stood in the way.
    EXPECT_TRUE(std::filesystem::is_empty("taken.bmp"));
}

TEST_F(ImageSaving, AFolderWithoutWritePermissionGetsNoFile) {
    // Folder permissions do not stop the superuser, so under root the test would not show a
    // failure.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    ScopedImage image;
    MakeNoise(image.image);
    std::filesystem::create_directory("locked");
    // 0555 lets the folder be read and entered but not written.
    chmod("locked", 0555);
    for (const SaveCall& call : SaveCalls()) {
        SCOPED_TRACE(call.what);
        EXPECT_EQ(call.save((std::string("locked/out.") + call.extension).c_str(), image.get()), -1);
    }
    EXPECT_TRUE(std::filesystem::is_empty("locked"));
    // The three calls share one log, and only the PNG open-failure line is checked.
    EXPECT_TRUE(HasLine(LogText(), "ＰＮＧセーブ用ファイルのオープンに失敗しました"));
    // EXPECT failures above do not stop the test, so write permission is always given back here.
    chmod("locked", 0755);
}

TEST_F(ImageSaving, ImagesWithoutSavablePixelsAreRefusedForEveryKind) {
    ScopedImage good;
    // A valid 4 × 4 picture at 5:6:5, with a pitch of at least 8 bytes, that each case spoils in
    // one field.
    MakeImage(good.image, qv::GetStandardColorData(qv::StandardFormat::RGB565), 4, 4, [](int, int) { return 1u; });
    const struct {
        const char* what;
        std::function<void(BaseImage&)> spoil;
    } cases[] = {
        {"12 bits in two bytes", [](BaseImage& i) { i.color.bitDepth = 12; }},
        {"no bytes per pixel", [](BaseImage& i) { i.color.bytesPerPixel = 0; }},
        {"a pitch shorter than a row", [](BaseImage& i) { i.pitch = 6; }},
        {"no pixels", [](BaseImage& i) { i.pixels = nullptr; }},
        {"no width", [](BaseImage& i) { i.width = 0; }},
    };
    for (const SaveCall& call : SaveCalls()) {
        // A null image is refused first, for each kind.
        EXPECT_EQ(call.save((std::string("null.") + call.extension).c_str(), nullptr), -1) << call.what;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(call.what) + ": " + c.what);
            // Each case spoils its own copy, so good stays intact for the next case.
            BaseImage spoilt = good.image;
            c.spoil(spoilt);
            EXPECT_EQ(call.save((std::string("bad.") + call.extension).c_str(), &spoilt), -1);
        }
    }
    EXPECT_TRUE(HasLine(LogText(), "保存できない形式の画像です"));
    // Neither null.* nor bad.* may exist, so the folder holds nothing but the log.
    EXPECT_EQ(FilesIn("."), std::vector<std::string>{"Log.txt"});
}

TEST_F(ImageSaving, APngCompressionLevelOutsideZeroToNineFails) {
    ScopedImage image;
    MakeNoise(image.image);
    // 0 and 9 are the accepted bounds.
    for (int level : {0, 9}) EXPECT_EQ(SaveBaseImageToPng("ok.png", image.get(), level), 0) << level;
    for (int level : {-2, 10}) {
        // -2 and 10, just outside the range, are refused, and bad.png must never be created.
        EXPECT_EQ(SaveBaseImageToPng("bad.png", image.get(), level), -1) << level;
    }
    EXPECT_FALSE(qvtest::FileExists("bad.png"));
    EXPECT_TRUE(HasLine(LogText(), "ＰＮＧファイルの書き出しに失敗しました"));
}

}  // namespace
