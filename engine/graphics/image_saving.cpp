// Image saving: base images and soft images as BMP, JPEG or PNG files, and a
// rectangle of the draw target as such a file. Every file is written under a
// temporary name and named when complete (saved_file.h).
#include "graphics/image_saving.h"

#include <algorithm>

#include "QvLib.h"
#include "core/lifecycle.h"
#include "graphics/base_image.h"
#include "graphics/draw_calls.h"
#include "graphics/saved_file.h"
#include "graphics/soft_images.h"
#include "render/display.h"
#include "render/draw_state.h"
#include "render/pixel_format.h"

namespace qv {

namespace {

// The log texts for one save kind; kSaveKinds is indexed by kSaveBmp, kSaveJpeg and kSavePng, so
// its order must follow their values 0, 1, 2.
struct SaveKind {
    const char* openFailure;
    const char* writeFailure;
};

const SaveKind kSaveKinds[] = {
    {"ＢＭＰセーブ用ファイルのオープンに失敗しました\n", "ＢＭＰファイルの書き出しに失敗しました\n"},
    {"ＪＰＥＧセーブ用ファイルのオープンに失敗しました\n", "ＪＰＥＧファイルの書き出しに失敗しました\n"},
    {"ＰＮＧセーブ用ファイルのオープンに失敗しました\n", "ＰＮＧファイルの書き出しに失敗しました\n"},
};

// Guards the kSaveKinds index; it relies on the three kinds being the contiguous values 0 to 2.
bool ValidSaveKind(int kind) { return kind >= kSaveBmp && kind <= kSavePng; }

// Whole-byte depths whose rows the writers can walk.
bool SavableImage(const BaseImage* image) {
    if (!image || !HasPixels(*image)) return false;
    const int depth = image->color.bitDepth;
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32) return false;
    // The depth must match the bytes per pixel, so 24 bits in 4-byte pixels is refused. The pitch
    // is compared in 64 bits so width × bytes cannot overflow: a width of 100 at 3 bytes needs a
    // pitch of at least 300.
    return depth == image->color.bytesPerPixel * 8 &&
           uint64_t(image->pitch) >= uint64_t(image->width) * image->color.bytesPerPixel;
}

int SaveSoftImage(const char* fileName, int softImage, int kind, int quality, int level) {
    const BaseImage* image = GetSoftImageBase(softImage);
    // An unknown soft image handle gives -1 without a log line.
    if (!image) return -1;
    return SaveImageFile(fileName, image, kind, quality, level);
}

}  // namespace

int SaveImageFile(const char* fileName, const BaseImage* image, int kind, int quality, int level) {
    if (!ValidSaveKind(kind)) return AddLogText("画像の保存形式の指定が不正です\n");
    if (!SavableImage(image)) return AddLogText("保存できない形式の画像です\n");
    const SaveKind& k = kSaveKinds[kind];
    SavedFile saved;
    if (!OpenSavedFile(fileName, saved)) return AddLogText(k.openFailure);
    // Quality reaches only the JPEG writer and level only the PNG writer.
    const int written = kind == kSaveBmp    ? WriteBmpImage(saved.file, *image)
                        : kind == kSaveJpeg ? WriteJpegImage(saved.file, *image, quality)
                                            : WritePngImage(saved.file, *image, level);
    if (written != 0) {
        // The writer has already logged; the temporary file is removed so nothing is left on disk.
        DiscardSavedFile(saved);
        return -1;
    }
    // The writers leave stdio write errors unreported, so a failing commit is logged as the kind's
    // write failure.
    if (!CommitSavedFile(saved)) return AddLogText(k.writeFailure);
    return 0;
}

void UnpackRowToRgb(const BaseImage& image, int y, uint8_t* rgb) {
    for (int x = 0; x < image.width; ++x, rgb += 3) {
        int r = 0, g = 0, b = 0;
        // Each pixel is read with the image's own bytes per pixel and unpacked through its colour
        // data; alpha is not asked for. rgb moves 3 bytes per pixel.
        UnpackColor(image.color, LoadPixel(PixelAt(image, x, y), image.color.bytesPerPixel), &r, &g, &b, nullptr);
        rgb[0] = uint8_t(r);
        rgb[1] = uint8_t(g);
        rgb[2] = uint8_t(b);
    }
}

bool CopyRectToBaseImage(const MemImg& image, const PixelRect& rect, BaseImage& out) {
    // Reset first, so a failed allocation leaves out empty for ReleaseBaseImage.
    out = BaseImage{};
    out.color = GetScreenColorData();
    // The right and bottom edges are exclusive: rect {10, 20, 110, 70} gives a 100 × 50 image.
    if (!AllocateBaseImage(out, rect.right - rect.left, rect.bottom - rect.top)) {
        AddLogText("画像セーブ用一時バッファの確保に失敗しました\n");
        return false;
    }
    ConvertPixels(out.pixels, int(out.pitch), out.color, image.pixels, image.body->pitch, *image.body->colorData,
                  nullptr, 0, nullptr, 0, 0, rect, ConvertOptions{});
    return true;
}

}  // namespace qv

int SaveBaseImageToBmp(const char* fileName, const BaseImage* image) {
    // BMP takes neither quality nor level, so both are passed as 0.
    return qv::SaveImageFile(fileName, image, qv::kSaveBmp, 0, 0);
}

int SaveBaseImageToJpeg(const char* fileName, const BaseImage* image, int quality) {
    return qv::SaveImageFile(fileName, image, qv::kSaveJpeg, quality, 0);
}

int SaveBaseImageToPng(const char* fileName, const BaseImage* image, int level) {
    return qv::SaveImageFile(fileName, image, qv::kSavePng, 0, level);
}

int SaveSoftImageToBmp(const char* fileName, int softImage) {
    return qv::SaveSoftImage(fileName, softImage, qv::kSaveBmp, 0, 0);
}

int SaveSoftImageToJpeg(const char* fileName, int softImage, int quality) {
    return qv::SaveSoftImage(fileName, softImage, qv::kSaveJpeg, quality, 0);
}

int SaveSoftImageToPng(const char* fileName, int softImage, int level) {
    return qv::SaveSoftImage(fileName, softImage, qv::kSavePng, 0, level);
}

int SaveScreenRect(int x1, int y1, int x2, int y2, const char* fileName, int kind, int jpegQuality, int,
                   int pngLevel) {
    if (!qv::Engine().graphicsStarted) return -1;
    WaitWhileInactive();
    if (!qv::ValidSaveKind(kind)) return AddLogText("画像の保存形式の指定が不正です\n");
    const qv::PixelRect& area = qv::Draw().area;
    // Clipped to the draw area. With area {0, 0, 640, 480}, a request (-10, 5, 700, 100) becomes
    // {0, 5, 640, 100}.
    const qv::PixelRect rect{std::max(x1, area.left), std::max(y1, area.top), std::min(x2, area.right),
                             std::min(y2, area.bottom)};
    // Nothing of the request lies inside the draw area.
    if (rect.left >= rect.right || rect.top >= rect.bottom) {
        return AddLogText("保存する矩形が描画可能領域の中にありません\n");
    }
    qv::MemImg target;
    if (!qv::MakeTargetView(&target)) return -1;
    // The draw area lies inside the target; a target changed behind its back
    // gives nothing rather than pixels outside it.
    if (rect.right > target.width || rect.bottom > target.height) {
        qv::ReleaseMemImg(&target);
        return -1;
    }
    BaseImage image{};
    const bool copied = qv::CopyRectToBaseImage(target, rect, image);
    // The target view is released before the file is written, whether or not the copy worked.
    qv::ReleaseMemImg(&target);
    const int result = copied ? qv::SaveImageFile(fileName, &image, kind, jpegQuality, pngLevel) : -1;
    // Runs on every path after the copy; a failed copy leaves image reset, so this release gets an
    // empty image.
    qv::ReleaseBaseImage(image);
    return result;
}

int SaveScreenRectToBmp(int x1, int y1, int x2, int y2, const char* fileName) {
    return SaveScreenRect(x1, y1, x2, y2, fileName, qv::kSaveBmp, 0, 0, 0);
}

int SaveScreenRectToJpeg(int x1, int y1, int x2, int y2, const char* fileName, int quality, int option) {
    // option is passed through to SaveScreenRect's unnamed parameter.
    return SaveScreenRect(x1, y1, x2, y2, fileName, qv::kSaveJpeg, quality, option, 0);
}

int SaveScreenRectToPng(int x1, int y1, int x2, int y2, const char* fileName, int level) {
    return SaveScreenRect(x1, y1, x2, y2, fileName, qv::kSavePng, 0, 0, level);
}
