// Software images loaded from image files: decode into a base image, make
// the image in the kind asked for (or the screen's), and set its pixels.
#include "graphics/memimg_file.h"

#include "graphics/image_loading.h"
#include "graphics/base_image.h"
#include "graphics/color.h"
#include "render/display.h"

namespace qv {

int LoadMemImgFromFile(const char* fileName, MemImg* image, int kind, bool palette) {
    if (!image || image->initMarker == kMemImgInitMarker) return -1;
    BaseImage base{};
    if (LoadGraphImageFromFile(fileName, &base, nullptr, false) < 0) return -1;

    if (kind == -1) kind = ScreenColorBits() == 32 ? kMemImgColor32 : kMemImgColor16;
    bool alpha = base.color.alphaWidth > 0;
    palette = palette && base.color.bitDepth == 8;
    if (kind >= kMemImgChannel8) palette = alpha = false;
    if (palette) alpha = false;

    uint32_t transparent = 0;
    const ColorData* format = GetMemImgColorData(kind, alpha, palette);
    if (format && !palette) {
        const uint32_t rgb = GetTransparentColorValue();
        transparent = PackColor(*format, int(rgb >> 16), int(rgb >> 8), int(rgb), 255);
    }
    int result = CreateMemImg(image, base.width, base.height, -1, transparent, kind, palette, alpha, true, nullptr);
    if (result == 0) {
        result = SetMemImgFromBaseImage(&base, nullptr, image, 0, 0, base.width, base.height, 0, 0, false);
        if (result != 0) ReleaseMemImg(image);
    }
    ReleaseBaseImage(base);
    return result;
}

}  // namespace qv
