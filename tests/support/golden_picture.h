// Frames compared with golden pictures: PNG files kept in the source tree
// that a test writes itself when QV_REGENERATE_GOLDEN=1 is set (look at them
// before committing). Headless runs are deterministic, so the comparison is
// exact.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // rows of width × 3 bytes

    const unsigned char* At(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
    bool operator==(const Picture& other) const = default;
};

struct Region {
    int x, y, width, height;
};

bool ReadPicture(const std::string& path, Picture& out);
bool WritePicture(const std::string& path, const Picture& picture);
Picture Crop(const Picture& frame, Region r);
// 0xAARRGGBB rows, as the headless window keeps its last frame.
Picture PictureFromArgb(int width, int height, const std::vector<uint32_t>& argb);

// The region of the frame equals folder/name.png exactly; with
// QV_REGENERATE_GOLDEN=1 it becomes that picture instead.
void ExpectGolden(const Picture& frame, Region region, const std::string& folder, const std::string& name);

}  // namespace qvtest
