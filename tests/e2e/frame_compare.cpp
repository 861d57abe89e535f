// Compares two captured frames (PNG files) pixel by pixel: exit 0 when they
// have the same size and no channel differs by more than the tolerance, 1
// otherwise (the first differing pixel is named), 2 when a file cannot be read.
//   frame_compare A.png B.png TOLERANCE
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool ReadRgb(const char* path, png_image& image, std::vector<unsigned char>& rgb) {
    image = png_image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return false;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: frame_compare A.png B.png TOLERANCE\n");
        return 2;
    }
    const int tolerance = std::atoi(argv[3]);
    png_image a, b;
    std::vector<unsigned char> pa, pb;
    for (int i = 1; i <= 2; ++i) {
        if (!ReadRgb(argv[i], i == 1 ? a : b, i == 1 ? pa : pb)) {
            std::fprintf(stderr, "frame_compare: cannot read %s\n", argv[i]);
            return 2;
        }
    }
    if (a.width != b.width || a.height != b.height) {
        std::printf("sizes differ: %ux%u and %ux%u\n", a.width, a.height, b.width, b.height);
        return 1;
    }
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < pa.size(); ++i) {
        if (std::abs(int(pa[i]) - int(pb[i])) <= tolerance) continue;
        if (differing++ == 0) first = i;
    }
    if (differing == 0) return 0;
    const size_t pixel = first / 3;
    std::printf("%zu channel values differ by more than %d; the first at (%zu,%zu): %d against %d\n", differing,
                tolerance, pixel % a.width, pixel / a.width, pa[first], pb[first]);
    return 1;
}
