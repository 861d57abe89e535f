// Base image records: checked allocation and release.
#include "graphics/base_image.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/memory.h"
#include "platform/platform.h"

namespace qv {

namespace {
constexpr char kModule[] = "QvBaseImage";
ImageLimits g_limits;
}  // namespace

ImageLimits& GetImageLimits() { return g_limits; }

bool AllocateBaseImage(BaseImage& image, int64_t width, int64_t height, int64_t pitch, int align) {
    image.width = image.height = 0;
    image.pitch = 0;
    image.pixels = nullptr;
    if (width <= 0 || height <= 0 || width > g_limits.maxSide || height > g_limits.maxSide) return false;
    const int64_t bytesPerPixel = image.color.bytesPerPixel;
    if (bytesPerPixel < 1 || bytesPerPixel > 4 || align < 1) return false;
    const int64_t row = width * bytesPerPixel;
    if (pitch == 0) pitch = (row + align - 1) / align * align;
    if (pitch < row || pitch > int64_t(UINT32_MAX)) return false;
    const int64_t bytes = pitch * height;
    if (uint64_t(bytes) > g_limits.maxBytes) return false;
    void* pixels = QV_ALLOC_ZEROED(size_t(bytes));
    if (!pixels) return false;
    image.width = int32_t(width);
    image.height = int32_t(height);
    image.pitch = uint32_t(pitch);
    image.pixels = static_cast<unsigned char*>(pixels);
    return true;
}

void ReleaseBaseImage(BaseImage& image) {
    FreeMemory(image.pixels);
    std::memset(&image, 0, sizeof image);
}

int DecodeFail(BaseImage* image, void* buffer, const char* tag, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    AddLogFormatLine("%s: %s", tag, text);
    FreeMemory(buffer);
    ReleaseBaseImage(*image);
    return -1;
}

int64_t StreamSize(const StreamOperations* ops, void* stream) {
    const long long here = ops->tell(stream);
    if (here < 0 || ops->seek(stream, 0, 2) != 0) return -1;
    const long long end = ops->tell(stream);
    if (ops->seek(stream, here, 0) != 0) return -1;
    return end;
}

void SendLibraryMessage(const char* prefix, const char* text) {
    char line[512];
    std::snprintf(line, sizeof line, "%s%s\n", prefix, text);
    GetPlatform().system->DebugOutput(line, std::strlen(line));
}

}  // namespace qv
