// What the seed writers share: little-endian byte building, a pattern of
// bytes that is not all one value, and writing a seed file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace seeds {

using Bytes = std::vector<uint8_t>;

inline void Put8(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)); }
inline void Put16(Bytes& b, uint32_t v) { Put8(b, v), Put8(b, v >> 8); }
inline void Put32(Bytes& b, uint32_t v) { Put16(b, v), Put16(b, v >> 16); }
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline void Append(Bytes& b, const char* text) {
    for (; *text; ++text) Put8(b, uint8_t(*text));
}

inline Bytes Pattern(size_t size) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = uint8_t(i * 37 + i / 7);
    return b;
}

inline bool Write(const std::string& path, const Bytes& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && ok;
}

}  // namespace seeds
