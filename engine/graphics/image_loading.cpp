// Image loading: the decoder chain with the program's ten decoder slots, and
// loading a picture from a file or memory with its "_a" alpha companion.
#include "graphics/image_loading.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "file/stream.h"
#include "graphics/base_image.h"
#include "core/test_reset.h"

namespace qv {

namespace {

// Removing a decoder leaves a null hole, and AddImageDecoder fills the first hole. Slot order, not
// the order of adding, therefore sets which decoder is tried first.
constexpr int kProgramDecoderSlots = 10;
ImageDecoder g_programDecoders[kProgramDecoderSlots];
// Counts the non-null slots. AddImageDecoder checks it against the slot count, so its search for a
// null slot always finds one.
int g_programDecoderCount = 0;

// These are tried only after every program decoder has refused the data.
constexpr ImageDecoder kBuiltInDecoders[] = {DecodeBmp, DecodeJpeg, DecodePng, DecodeBgra, DecodeTga, DecodeDds};

// The stream is rewound to its start and the image zero-filled before each attempt, so a decoder
// that failed partway leaves no stream position or half-set fields for the next one.
bool TryDecoder(ImageDecoder decoder, const StreamOperations* ops, void* stream, BaseImage* image) {
    ops->seek(stream, 0, 0);
    std::memset(image, 0, sizeof *image);
    return decoder(ops, stream, image) == 0;
}

// Decodes the stream into image, mirrored when asked, and closes the stream.
int DecodeAndClose(const StreamOperations* ops, void* stream, BaseImage* image, bool mirror) {
    // The stream is closed on failure as well as success; only a successful decode is mirrored.
    const int result = DecodeImage(ops, stream, image);
    if (result == 0 && mirror) MirrorBaseImage(image);
    ops->close(stream);
    return result;
}

int DecodeFile(const char* fileName, BaseImage* image, bool mirror) {
    const uint32_t file = OpenDataFile(fileName, 0);
    // OpenDataFile gives 0 when the file cannot be opened.
    if (file == 0) return -1;
    return DecodeAndClose(GetFileStreamOps(), FileStream(file), image, mirror);
}

int DecodeMemory(const void* data, size_t size, BaseImage* image, bool mirror) {
    void* stream = OpenMemoryStream(data, size);
    if (!stream) return -1;
    return DecodeAndClose(GetMemoryStreamOps(), stream, image, mirror);
}

}  // namespace

int DecodeImage(const StreamOperations* ops, void* stream, BaseImage* image) {
    if (!ops || !image) return -1;
    for (ImageDecoder decoder : g_programDecoders) {
        if (decoder && TryDecoder(decoder, ops, stream, image)) return 0;
    }
    for (ImageDecoder decoder : kBuiltInDecoders) {
        if (TryDecoder(decoder, ops, stream, image)) return 0;
    }
    // The last decoder tried may have written fields before refusing, so the image is cleared
    // again to come back empty on failure.
    std::memset(image, 0, sizeof *image);
    return -1;
}

bool MakeAlphaCompanionName(const char* fileName, char* out, size_t outSize) {
    const size_t length = std::strlen(fileName);
    const char* dot = std::strrchr(fileName, '.');
    const size_t stem = dot ? size_t(dot - fileName) : length;
    // For example, "pics/cat.png" has length 12 and its dot at 8, so stem is 8. It needs 12 + 3 =
    // 15 bytes (two for "_a", one for the terminator) and gives "pics/cat_a.png".
    if (length + 3 > outSize) return false;
    std::memcpy(out, fileName, stem);
    std::memcpy(out + stem, "_a", 2);
    // Copies the extension together with its terminator, hence length - stem + 1 bytes.
    std::memcpy(out + stem + 2, fileName + stem, length - stem + 1);
    return true;
}

int LoadGraphImageFromFile(const char* fileName, BaseImage* image, BaseImage* alpha, bool mirror) {
    // Cleared before any check, so every failure path leaves alpha empty.
    if (alpha) std::memset(alpha, 0, sizeof *alpha);
    if (!fileName || !image) return -1;
    if (DecodeFile(fileName, image, mirror) != 0) return -1;
    if (!alpha) return 1;
    // The engine's paths are at most 260 bytes; a longer companion name is
    // simply not looked for.
    char companion[260];
    if (!MakeAlphaCompanionName(fileName, companion, sizeof companion)) return 1;
    // A missing or undecodable companion still counts as a loaded image: 1, not -1.
    return DecodeFile(companion, alpha, mirror) == 0 ? 0 : 1;
}

int LoadGraphImageFromMemory(const void* data, size_t size, const void* alphaData, size_t alphaSize,
                             bool loadAlpha, BaseImage* image, BaseImage* alpha, bool mirror) {
    if (alpha) std::memset(alpha, 0, sizeof *alpha);
    if (!data || !image) return -1;
    if (DecodeMemory(data, size, image, mirror) != 0) return -1;
    // Alpha not asked for, no place for it, or no data: the image alone, 1.
    if (!loadAlpha || !alpha || !alphaData) return 1;
    return DecodeMemory(alphaData, alphaSize, alpha, mirror) == 0 ? 0 : 1;
}

void ResetImageDecodersForTests() {
    std::fill(std::begin(g_programDecoders), std::end(g_programDecoders), nullptr);
    g_programDecoderCount = 0;
}
// Registers the reset so tests start with no program decoders.
const TestReset kTestReset{ResetImageDecodersForTests};

}  // namespace qv

int AddImageDecoder(ImageDecoder decoder) {
    // A null decoder, or all ten slots taken, is refused.
    if (!decoder || qv::g_programDecoderCount >= qv::kProgramDecoderSlots) return -1;
    auto& slots = qv::g_programDecoders;
    // Adding the same decoder twice is refused, so each decoder holds at most one slot.
    if (std::find(std::begin(slots), std::end(slots), decoder) != std::end(slots)) return -1;
    *std::find(std::begin(slots), std::end(slots), nullptr) = decoder;
    ++qv::g_programDecoderCount;
    return 0;
}

// The slot becomes a hole that the next AddImageDecoder reuses.
int RemoveImageDecoder(ImageDecoder decoder) {
    if (!decoder) return -1;
    auto& slots = qv::g_programDecoders;
    auto slot = std::find(std::begin(slots), std::end(slots), decoder);
    if (slot == std::end(slots)) return -1;
    *slot = nullptr;
    --qv::g_programDecoderCount;
    return 0;
}
