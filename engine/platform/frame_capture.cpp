/*
 * Writes presented frames as PNG files. ReadFrameCapture fills a FrameCapture from two environment
 * variables: the folder, and a frame list parsed by ParseFrameList. It also creates that folder.
 * Wants then picks frames, and Write names each file by its zero-padded frame number and passes
 * the pixels to WritePng. WritePng opens the file and sets up libpng, and WritePngRows packs each
 * 0xAARRGGBB pixel into three RGB bytes.
 */
#include "platform/frame_capture.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace qv {

namespace {

// libpng reports its errors by a long jump back here; nothing in between needs unwinding.
bool WritePngRows(png_structp png, png_infop info, FILE* file, const std::vector<uint32_t>& argb, int width,
                  int height, uint8_t* row) {
    // setjmp returns nonzero when libpng jumps back on an error; WritePng then still destroys the
    // structs and closes the file.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t p = argb[size_t(y) * size_t(width) + size_t(x)];
            // Alpha is dropped: 0xFF102030 becomes the bytes 0x10, 0x20, 0x30.
            row[x * 3] = uint8_t(p >> 16);
            row[x * 3 + 1] = uint8_t(p >> 8);
            row[x * 3 + 2] = uint8_t(p);
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool FrameCapture::Wants(int frame) const {
    // An empty folder turns capture off; an empty list means every frame.
    return !folder.empty() && (frames.empty() || std::find(frames.begin(), frames.end(), frame) != frames.end());
}

bool FrameCapture::IsLastListed(int frame) const {
    // The list keeps its given order, so the largest is searched for: for "300,10,20", frame 300
    // is last.
    return !frames.empty() && frame == *std::max_element(frames.begin(), frames.end());
}

void FrameCapture::Write(int frame, const std::vector<uint32_t>& argb, int width, int height) const {
    char name[32];
    // Frame 42 gives "/000042.png".
    std::snprintf(name, sizeof name, "/%06d.png", frame);
    const std::string path = folder + name;
    if (!WritePng(path, argb, width, height)) std::fprintf(stderr, "%s: cannot write %s\n", kFramesVariable, path.c_str());
}

bool ReadFrameCapture(FrameCapture* capture) {
    const char* folder = std::getenv(kFramesVariable);
    const char* at = std::getenv(kFramesAtVariable);
    std::vector<int> frames;
    std::string error;
    // An unset or empty list is no error: frames stays empty and every frame is captured.
    if (at && *at && !ParseFrameList(at, frames, &error)) {
        std::fprintf(stderr, "%s: %s\n", kFramesAtVariable, error.c_str());
        return false;
    }
    capture->folder = folder ? folder : "";
    capture->frames = frames;
    std::error_code ignored;  // a folder that cannot be made shows as files that cannot be written
    if (!capture->folder.empty()) std::filesystem::create_directories(capture->folder, ignored);
    return true;
}

bool ParseFrameList(const std::string& text, std::vector<int>& frames, std::string* error) {
    std::vector<int> parsed;
    std::istringstream in(text);
    for (std::string word; std::getline(in, word, ',');) {
        char* end = nullptr;
        const long frame = std::strtol(word.c_str(), &end, 10);
        // A non-zero *end rejects trailing text such as "12a"; an empty word from "10,,20" is
        // refused too.
        if (word.empty() || *end != 0 || frame < 0 || frame > 1000000) {
            if (error) *error = "expected frame numbers separated by commas, found '" + word + "'";
            return false;
        }
        parsed.push_back(int(frame));
    }
    if (parsed.empty()) {
        if (error) *error = "no frame numbers";
        return false;
    }
    // The caller's list changes only when the whole text parsed.
    frames = parsed;
    return true;
}

bool WritePng(const std::string& path, const std::vector<uint32_t>& argb, int width, int height) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<uint8_t> row(size_t(width) * 3);
    const bool written = info && WritePngRows(png, info, file, argb, width, height, row.data());
    png_destroy_write_struct(&png, &info);
    // A failing fclose also fails the write, since buffered bytes may not have reached the file.
    return std::fclose(file) == 0 && written;
}

}  // namespace qv
