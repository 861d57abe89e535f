/*
 * libjpeg callbacks: messages go to the debugger channel, and a fatal error prints, then longjmps
 * by casting err to JpegError, so pub must stay its first member.
 */
#include "graphics/jpeg_library.h"

#include "graphics/base_image.h"

namespace qv {

void JpegOutputMessage(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    SendLibraryMessage("libjpeg: ", text);
}

void JpegErrorExit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

}  // namespace qv
