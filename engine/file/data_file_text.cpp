// Reading data files a piece at a time through the installed file
// operations: sizes, whole files, lines, bytes and formatted fields.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "QvLib.h"
#include "file/file_access.h"
#include "text/cp932.h"

namespace qv {

namespace {

constexpr int kEndOfInput = -1;
constexpr int kFieldFull = -2;
// Longest number text a field collects; a longer numeral ends there.
constexpr size_t kMaxNumberText = 127;

void WaitUntilReady(const FileOperations& ops, uint32_t file) {
    while (ops.isReady(file) == 0) std::this_thread::yield();
}

// White space for formatted reading: space, carriage return, line feed.
bool IsScanSpace(int c) { return c == ' ' || c == '\r' || c == '\n'; }

// One byte at a time through the table, stepping back one byte after a byte
// that ends a field.
struct ScanInput {
    const FileOperations& ops;
    uint32_t file;
    bool endReached = false;

    int Get() {
        unsigned char c;
        if (ops.read(&c, 1, 1, file) == 0) {
            endReached = true;
            return kEndOfInput;
        }
        WaitUntilReady(ops, file);
        return c;
    }
    void Unget() { ops.seek(file, -1, 1); }
    int SkipSpace() {
        int c = Get();
        while (IsScanSpace(c)) c = Get();
        return c;
    }
};

// The text of one field: each accepted byte counts against the width.
struct Field {
    ScanInput& in;
    size_t limit;
    int c;
    size_t length = 0;
    char text[kMaxNumberText + 1];

    Field(ScanInput& input, size_t width, int first) : in(input), limit(width), c(first) {
        if (limit == 0) c = kFieldFull;
    }
    void Accept() {
        text[length++] = static_cast<char>(c);
        c = length < limit ? in.Get() : kFieldFull;
    }
    // The byte that ended the field goes back to the file.
    void Finish() {
        if (c >= 0) in.Unget();
        text[length] = '\0';
    }
};

int DigitValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// An integer in the given base (0: decided by a "0x" or "0" prefix). False
// when no digit was found.
bool ScanInteger(Field& field, int base, unsigned long long& value) {
    if (field.c == '+' || field.c == '-') field.Accept();
    bool digits = false;
    if ((base == 0 || base == 16) && field.c == '0') {
        field.Accept();
        digits = true;
        if (field.c == 'x' || field.c == 'X') {
            field.Accept();
            base = 16;
        } else if (base == 0) {
            base = 8;
        }
    }
    if (base == 0) base = 10;
    while (field.c >= 0 && DigitValue(field.c) < base) {
        field.Accept();
        digits = true;
    }
    field.Finish();
    if (!digits) return false;
    value = std::strtoull(field.text, nullptr, base);
    return true;
}

bool ScanFloat(Field& field, long double& value) {
    auto isDigit = [](int c) { return c >= '0' && c <= '9'; };
    if (field.c == '+' || field.c == '-') field.Accept();
    bool digits = false;
    while (isDigit(field.c)) {
        field.Accept();
        digits = true;
    }
    if (field.c == '.') {
        field.Accept();
        while (isDigit(field.c)) {
            field.Accept();
            digits = true;
        }
    }
    if (digits && (field.c == 'e' || field.c == 'E')) {
        field.Accept();
        if (field.c == '+' || field.c == '-') field.Accept();
        while (isDigit(field.c)) field.Accept();
    }
    field.Finish();
    if (!digits) return false;
    value = std::strtold(field.text, nullptr);
    return true;
}

enum class SizePrefix { kNone, kShort, kChar, kLong, kLongLong, kLongDouble, kPointer, kInt32 };

bool IsConversionLetter(char c) {
    return c == '[' || (c != '\0' && std::strchr("cdiuxfgesCDIUXFGES", c) != nullptr);
}

// Reads h, hh, l, ll, L, I, I32 and I64. An 'I' not followed by a width or a
// conversion letter is the conversion itself.
SizePrefix ReadSizePrefix(const char*& f) {
    if (f[0] == 'h') {
        if (f[1] == 'h') {
            f += 2;
            return SizePrefix::kChar;
        }
        ++f;
        return SizePrefix::kShort;
    }
    if (f[0] == 'l') {
        if (f[1] == 'l') {
            f += 2;
            return SizePrefix::kLongLong;
        }
        ++f;
        return SizePrefix::kLong;
    }
    if (f[0] == 'L') {
        ++f;
        return SizePrefix::kLongDouble;
    }
    if (f[0] == 'I') {
        if (f[1] == '6' && f[2] == '4') {
            f += 3;
            return SizePrefix::kLongLong;
        }
        if (f[1] == '3' && f[2] == '2') {
            f += 3;
            return SizePrefix::kInt32;
        }
        if (IsConversionLetter(f[1])) {
            ++f;
            return SizePrefix::kPointer;
        }
    }
    return SizePrefix::kNone;
}

void StoreInteger(va_list& args, SizePrefix prefix, unsigned long long value) {
    switch (prefix) {
        case SizePrefix::kChar: *va_arg(args, char*) = static_cast<char>(value); break;
        case SizePrefix::kShort: *va_arg(args, short*) = static_cast<short>(value); break;
        case SizePrefix::kLong: *va_arg(args, long*) = static_cast<long>(value); break;
        case SizePrefix::kLongLong:
        case SizePrefix::kLongDouble: *va_arg(args, long long*) = static_cast<long long>(value); break;
        case SizePrefix::kPointer: *va_arg(args, intptr_t*) = static_cast<intptr_t>(value); break;
        case SizePrefix::kNone:
        case SizePrefix::kInt32: *va_arg(args, int*) = static_cast<int>(value); break;
    }
}

void StoreFloat(va_list& args, SizePrefix prefix, long double value) {
    switch (prefix) {
        case SizePrefix::kLong: *va_arg(args, double*) = static_cast<double>(value); break;
        case SizePrefix::kLongDouble: *va_arg(args, long double*) = value; break;
        default: *va_arg(args, float*) = static_cast<float>(value); break;
    }
}

// A bracketed set after its '[': members, '^' for exclusion, ']' first as a
// member, ranges like a-z. Returns the format after the closing ']', or null
// when there is none.
const char* ReadScanSet(const char* f, bool member[256]) {
    bool exclude = false;
    if (*f == '^') {
        exclude = true;
        ++f;
    }
    bool chosen[256] = {};
    const char* start = f;
    while (*f && (*f != ']' || f == start)) {
        const unsigned char low = *f;
        if (f[1] == '-' && f[2] && f[2] != ']') {
            const unsigned char high = f[2];
            for (int c = low; c <= high; ++c) chosen[c] = true;
            f += 3;
        } else {
            chosen[low] = true;
            ++f;
        }
    }
    if (*f != ']') return nullptr;
    for (int c = 0; c < 256; ++c) member[c] = chosen[c] != exclude;
    member[0] = false;
    return f + 1;
}

int ScanFormatted(uint32_t file, const char* format, va_list& args) {
    ScanInput in{FileOps(), file};
    int stored = 0;
    const char* f = format;
    while (*f) {
        if (IsScanSpace(*f)) {
            while (IsScanSpace(*f)) ++f;
            const int c = in.SkipSpace();
            if (c >= 0) in.Unget();
            continue;
        }
        if (*f != '%' || f[1] == '%') {
            if (*f == '%') {
                ++f;
                const int c = in.SkipSpace();
                if (c >= 0) in.Unget();
            }
            const int c = in.Get();
            if (c != static_cast<unsigned char>(*f)) {
                if (c >= 0) in.Unget();
                break;
            }
            ++f;
            continue;
        }
        ++f;
        const bool suppress = *f == '*';
        if (suppress) ++f;
        size_t width = 0;
        while (*f >= '0' && *f <= '9') {
            width = width < 100000000 ? width * 10 + (*f - '0') : width;
            ++f;
        }
        const SizePrefix prefix = ReadSizePrefix(f);
        char conversion = *f++;
        if (conversion >= 'A' && conversion <= 'Z') conversion += 'a' - 'A';

        if (conversion == 'c') {
            char* out = suppress ? nullptr : va_arg(args, char*);
            const size_t count = width ? width : 1;
            size_t got = 0;
            for (; got < count; ++got) {
                const int c = in.Get();
                if (c < 0) break;
                if (out) out[got] = static_cast<char>(c);
            }
            if (got < count) break;
            if (!suppress) ++stored;
        } else if (conversion == 's') {
            char* out = suppress ? nullptr : va_arg(args, char*);
            const size_t limit = width ? width : SIZE_MAX;
            int c = in.SkipSpace();
            size_t got = 0;
            while (c >= 0 && !IsScanSpace(c) && got < limit) {
                // A two-byte character that does not fit stays in the file whole.
                if (IsLeadByte(static_cast<unsigned char>(c)) && got + 1 == limit) break;
                if (out) out[got] = static_cast<char>(c);
                ++got;
                if (IsLeadByte(static_cast<unsigned char>(c))) {
                    c = in.Get();
                    if (c < 0) break;
                    if (out) out[got] = static_cast<char>(c);
                    ++got;
                }
                c = got < limit ? in.Get() : kFieldFull;
            }
            if (c >= 0) in.Unget();
            if (got == 0) break;
            if (out) out[got] = '\0';
            if (!suppress) ++stored;
        } else if (conversion == '[') {
            bool member[256];
            f = ReadScanSet(f, member);
            if (!f) break;
            char* out = suppress ? nullptr : va_arg(args, char*);
            const size_t limit = width ? width : SIZE_MAX;
            size_t got = 0;
            int c = in.Get();
            while (c >= 0 && member[c] && got < limit) {
                if (out) out[got] = static_cast<char>(c);
                ++got;
                c = got < limit ? in.Get() : kFieldFull;
            }
            if (c >= 0) in.Unget();
            if (got == 0) break;
            if (out) out[got] = '\0';
            if (!suppress) ++stored;
        } else if (conversion == 'd' || conversion == 'u' || conversion == 'i' || conversion == 'x') {
            const int base = conversion == 'x' ? 16 : conversion == 'i' ? 0 : 10;
            Field field(in, width ? std::min(width, kMaxNumberText) : kMaxNumberText, in.SkipSpace());
            unsigned long long value;
            if (!ScanInteger(field, base, value)) break;
            if (!suppress) {
                StoreInteger(args, prefix, value);
                ++stored;
            }
        } else if (conversion == 'f' || conversion == 'g' || conversion == 'e') {
            Field field(in, width ? std::min(width, kMaxNumberText) : kMaxNumberText, in.SkipSpace());
            long double value;
            if (!ScanFloat(field, value)) break;
            if (!suppress) {
                StoreFloat(args, prefix, value);
                ++stored;
            }
        } else {
            break;  // not a conversion this reader knows
        }
    }
    return stored == 0 && in.endReached ? -1 : stored;
}

}  // namespace

}  // namespace qv

using qv::FileOps;

long long GetDataFileSize(const char* path) {
    const FileOperations& ops = FileOps();
    const uint32_t file = ops.open(path, 0, 0, 0);
    if (file == 0) return -1;
    ops.seek(file, 0, 2);
    const long long size = ops.tell(file);
    ops.close(file);
    return size;
}

long long LoadWholeDataFile(const char* path, void* buffer, long long bufferSize) {
    const FileOperations& ops = FileOps();
    const uint32_t file = ops.open(path, 0, 0, 0);
    if (file == 0) return 0;
    ops.seek(file, 0, 2);
    const long long size = ops.tell(file);
    ops.seek(file, 0, 0);
    if (buffer && size > 0 && bufferSize >= size) ops.read(buffer, 1, static_cast<size_t>(size), file);
    ops.close(file);
    return size;
}

// Reads one line ended by CR LF or a zero byte, which is consumed but not
// returned. One byte more than the line can hold is read, so that a CR LF or
// a two-byte character at the buffer's edge is seen whole; the position is
// then set just after the line. A call always moves on by at least one byte:
// when not even one character fits, or a lead byte ends the file, the lone
// byte is the line.
int ReadDataFileLine(char* buffer, int bufferSize, uint32_t file) {
    const FileOperations& ops = FileOps();
    if (!buffer || bufferSize < 2) return -1;
    if (ops.isAtEnd(file) != 0) return -1;
    const long long start = ops.tell(file);
    if (start < 0) return -1;
    const size_t n = ops.read(buffer, 1, static_cast<size_t>(bufferSize), file);
    qv::WaitUntilReady(ops, file);
    if (n == 0) return -1;

    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer);
    const size_t capacity = static_cast<size_t>(bufferSize) - 1;
    size_t length = 0;
    size_t consumed = 0;
    for (size_t i = 0;;) {
        if (i == n || i == capacity) {
            length = consumed = i;
            break;
        }
        if (bytes[i] == 0) {
            length = i;
            consumed = i + 1;
            break;
        }
        if (bytes[i] == '\r' && i + 1 < n && bytes[i + 1] == '\n') {
            length = i;
            consumed = i + 2;
            break;
        }
        if (qv::IsLeadByte(bytes[i])) {
            if (i + 1 < n && i + 1 < capacity) {
                i += 2;
                continue;
            }
            length = consumed = i > 0 ? i : 1;
            break;
        }
        ++i;
    }
    buffer[length] = '\0';
    ops.seek(file, start + static_cast<long long>(consumed), 0);
    return static_cast<int>(length);
}

int ReadDataFileByte(uint32_t file) {
    const FileOperations& ops = FileOps();
    if (ops.isAtEnd(file) != 0) return -1;
    unsigned char c;
    if (ops.read(&c, 1, 1, file) == 0) return -1;
    qv::WaitUntilReady(ops, file);
    return c;
}

int IsDataFilePositionAtEnd(uint32_t file) {
    const FileOperations& ops = FileOps();
    const long long position = ops.tell(file);
    if (position < 0) return -1;
    ops.seek(file, 0, 2);
    const long long end = ops.tell(file);
    ops.seek(file, position, 0);
    return position == end ? 1 : 0;
}

int ScanDataFile(uint32_t file, const char* format, ...) {
    if (!format) return -1;
    va_list args;
    va_start(args, format);
    const int result = qv::ScanFormatted(file, format, args);
    va_end(args);
    return result;
}
