// Code page 932 <-> UTF-8 through iconv. glibc knows "CP932" (Microsoft's
// table, with the NEC and IBM extensions); "SHIFT_JIS" would refuse those.
#include "text/encoding.h"

#include <iconv.h>

#include <cerrno>

namespace qv {

namespace {

bool Convert(const char* to, const char* from, const char* text, size_t length, std::string& out) {
    out.clear();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char* in = const_cast<char*>(text);
    size_t inLeft = length;
    bool ok = true;
    char buffer[512];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, outPtr - buffer);
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    return ok;
}

}  // namespace

bool Cp932ToUtf8(const char* text, size_t length, std::string& out) {
    return Convert("UTF-8", "CP932", text, length, out);
}

bool Utf8ToCp932(const char* text, size_t length, std::string& out) {
    return Convert("CP932", "UTF-8", text, length, out);
}

}  // namespace qv
