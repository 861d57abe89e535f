// The resource registry: a few numbered icons the program registers.
#include "core/resources.h"

#include "QvLib.h"

namespace qv {

namespace {
constexpr int kMaxIcons = 16;
struct Entry {
    int id;
    IconResource icon;
};
Entry g_icons[kMaxIcons];
int g_iconCount = 0;
}  // namespace

const IconResource* FindIconResource(int id) {
    for (int i = 0; i < g_iconCount; ++i)
        if (g_icons[i].id == id) return &g_icons[i].icon;
    return nullptr;
}

}  // namespace qv

int RegisterIconResource(int id, const uint32_t* argb, int width, int height) {
    if (id <= 0 || !argb || width <= 0 || height <= 0 || width > 256 || height > 256) return -1;
    for (int i = 0; i < qv::g_iconCount; ++i) {
        if (qv::g_icons[i].id == id) {
            qv::g_icons[i].icon = qv::IconResource{argb, width, height};
            return 0;
        }
    }
    if (qv::g_iconCount == qv::kMaxIcons) return -1;
    qv::g_icons[qv::g_iconCount++] = qv::Entry{id, qv::IconResource{argb, width, height}};
    return 0;
}
