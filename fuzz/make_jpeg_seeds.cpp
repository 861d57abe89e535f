// Writes a small seed corpus for the JPEG fuzz target with libjpeg-turbo:
// grey and colour, baseline and progressive, arithmetic coding, restart
// markers, chroma subsampling and a four-component file the decoder refuses.
//   make_jpeg_seeds OUTPUT_FOLDER
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

struct Seed {
    const char* name;
    int width, height, components;
    J_COLOR_SPACE space;
    bool progressive, arithmetic;
    int restartInterval;
    int quality;
};

// Encodes one seed into a buffer that jpeg_mem_dest allocates, then writes it to the folder. It
// returns false when the file cannot be opened or fully written. The standard error manager exits
// the program on a libjpeg error, so the encode itself never returns a failure.
bool Write(const std::string& folder, const Seed& s) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(s.width);
    cinfo.image_height = JDIMENSION(s.height);
    // The component count and colour space are set before jpeg_set_defaults, which picks its
    // defaults from them. Progression, arithmetic coding and restarts are set after it, so the
    // defaults don't overwrite them; a restartInterval of 0 leaves restart markers off.
    cinfo.input_components = s.components;
    cinfo.in_color_space = s.space;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, s.quality, TRUE);
    if (s.progressive) jpeg_simple_progression(&cinfo);
    cinfo.arith_code = s.arithmetic ? TRUE : FALSE;
    cinfo.restart_interval = JDIMENSION(s.restartInterval);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(size_t(s.width) * s.components);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Each sample is cut to 8 bits, so the pattern changes across and down the image: at i = 5
        // on scanline 2 the sample is 35 + 26 + 1 = 62.
        for (size_t i = 0; i < row.size(); ++i) row[i] = JSAMPLE(i * 7 + cinfo.next_scanline * 13 + i / 5);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    FILE* out = std::fopen((folder + "/" + s.name).c_str(), "wb");
    const bool ok = out && std::fwrite(buffer, 1, size, out) == size;
    if (out) std::fclose(out);
    // The memory destination's buffer outlives jpeg_destroy_compress, so it is freed here, even
    // when the file could not be opened.
    std::free(buffer);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_jpeg_seeds OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    // The result is ignored, so an existing folder is reused. A folder that cannot be made shows
    // up as a failed write below.
    mkdir(folder.c_str(), 0755);
    const Seed seeds[] = {
        {"grey.jpg", 17, 9, 1, JCS_GRAYSCALE, false, false, 0, 80},
        {"colour.jpg", 16, 16, 3, JCS_RGB, false, false, 0, 75},
        {"progressive.jpg", 24, 8, 3, JCS_RGB, true, false, 0, 60},
        {"grey-progressive.jpg", 9, 31, 1, JCS_GRAYSCALE, true, false, 0, 90},
        {"arithmetic.jpg", 8, 8, 3, JCS_RGB, false, true, 0, 50},
        {"restarts.jpg", 33, 17, 3, JCS_RGB, false, false, 2, 90},
        {"cmyk.jpg", 8, 8, 4, JCS_CMYK, false, false, 0, 90},
    };
    for (const Seed& s : seeds) {
        if (!Write(folder, s)) {
            std::fprintf(stderr, "make_jpeg_seeds: cannot write %s\n", s.name);
            return 1;
        }
    }
    return 0;
}
