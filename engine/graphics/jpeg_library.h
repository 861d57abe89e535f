// What the JPEG decoder and writer both hand libjpeg: an error manager whose
// fatal errors jump back to the caller's setjmp, its messages going to the
// debugger channel.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace qv {

struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void JpegOutputMessage(j_common_ptr cinfo);
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo);

}  // namespace qv
