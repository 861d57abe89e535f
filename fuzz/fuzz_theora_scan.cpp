// libFuzzer target: the Ogg Theora scan that opening a movie runs, the page
// and header walk over the whole file. A scan that succeeds must describe
// frames that lie inside the file, in pages in file order, and either way
// every allocation it made must be handed back.
#include <cstddef>
#include <cstdint>

#include "QvLib.h"
#include "core/log.h"
#include "file/stream.h"
#include "movie/theora_file.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        qv::InstallPlatform(&qv::HeadlessPlatform());
        qv::SetLogFolder("");
        return true;
    }();
    (void)ready;
    const int allocations = GetAllocationCount();
    void* stream = qv::OpenMemoryStream(data, size);
    if (!stream) return 0;
    qv::TheoraScan scan;
    if (qv::ScanTheoraStream(GetMemoryStreamOps(), stream, &scan) == 0) {
        if (scan.frameCount <= 0 || scan.pageCount <= 0 || scan.info.fps_numerator == 0 ||
            scan.info.fps_denominator == 0 || scan.info.pic_width == 0 || scan.info.pic_height == 0)
            __builtin_trap();
        int64_t framesInPages = 0;
        for (int i = 0; i < scan.pageCount; ++i) {
            const qv::TheoraPage& page = scan.pages[i];
            if (page.offset < 0 || uint64_t(page.offset) >= size) __builtin_trap();
            if (i > 0 && page.offset <= scan.pages[i - 1].offset) __builtin_trap();
            if (page.frameCount > 0 && (page.firstFrame != framesInPages)) __builtin_trap();
            framesInPages += page.frameCount;
        }
        if (framesInPages != scan.frameCount) __builtin_trap();
        for (int i = 0; i < scan.frameCount; ++i)
            if (scan.keyframes[i] > 1) __builtin_trap();
        qv::ReleaseTheoraScan(&scan);
    }
    GetMemoryStreamOps()->close(stream);
    if (GetAllocationCount() != allocations) __builtin_trap();
    return 0;
}
