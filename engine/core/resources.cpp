// The resource registry: numbered icons and bitmaps the program registers,
// as an executable would carry them.
#include "core/resources.h"

#include <strings.h>

#include <cstring>

#include "QvLib.h"

namespace qv {

namespace {
// Icon table: a registration replaces the entry in place when its id is already present and
// otherwise appends, so at most 16 distinct ids fit. Each entry keeps the caller's pixel pointer,
// not a copy of the pixels, so that data must outlive the entry.
constexpr int kMaxIcons = 16;
struct Entry {
    int id;
    IconResource icon;
};
Entry g_icons[kMaxIcons];
int g_iconCount = 0;

constexpr int kMaxBitmaps = 256;
struct BitmapEntry {
    int id;
    BitmapResource bitmap;
};
BitmapEntry g_bitmaps[kMaxBitmaps];
int g_bitmapCount = 0;

constexpr int kMaxSounds = 256;
// Names and types are copied into 64-byte fields, so each may hold at most 63 characters.
// RegisterSoundResource refuses longer ones.
constexpr size_t kMaxSoundName = 64;
struct SoundEntry {
    char name[kMaxSoundName];
    char type[kMaxSoundName];
    SoundResource sound;
};
SoundEntry g_sounds[kMaxSounds];
int g_soundCount = 0;

// Linear search that ignores ASCII case, so "Click"/"WAVE" and "click"/"wave" are the same entry.
// Callers must pass non-null strings.
SoundEntry* FindSoundEntry(const char* name, const char* type) {
    for (int i = 0; i < g_soundCount; ++i)
        if (strcasecmp(g_sounds[i].name, name) == 0 && strcasecmp(g_sounds[i].type, type) == 0) return &g_sounds[i];
    return nullptr;
}
}  // namespace

const SoundResource* FindSoundResource(const char* name, const char* type) {
    if (!name || !type) return nullptr;
    SoundEntry* entry = FindSoundEntry(name, type);
    return entry ? &entry->sound : nullptr;
}

// Linear search for the first entry with the id. The returned pointer points into the static
// table, so a later registration under the same id changes what it points to.
const BitmapResource* FindBitmapResource(int id) {
    for (int i = 0; i < g_bitmapCount; ++i)
        if (g_bitmaps[i].id == id) return &g_bitmaps[i].bitmap;
    return nullptr;
}

const IconResource* FindIconResource(int id) {
    for (int i = 0; i < g_iconCount; ++i)
        if (g_icons[i].id == id) return &g_icons[i].icon;
    return nullptr;
}

}  // namespace qv

int RegisterIconResource(int id, const uint32_t* argb, int width, int height) {
    // Ids must be positive and each side must be 1 to 256 pixels. The result is also -1 when all
    // 16 slots hold other ids.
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

int RegisterBitmapResource(int id, const void* data, int size) {
    // The data pointer and size are stored as given, and the size must be positive.
    if (id <= 0 || !data || size <= 0) return -1;
    for (int i = 0; i < qv::g_bitmapCount; ++i) {
        if (qv::g_bitmaps[i].id == id) {
            qv::g_bitmaps[i].bitmap = qv::BitmapResource{data, size};
            return 0;
        }
    }
    if (qv::g_bitmapCount == qv::kMaxBitmaps) return -1;
    qv::g_bitmaps[qv::g_bitmapCount++] = qv::BitmapEntry{id, qv::BitmapResource{data, size}};
    return 0;
}

int RegisterSoundResource(const char* name, const char* type, const void* data, int size) {
    if (!name || !type || !data || size <= 0) return -1;
    // Each length must stay below 64 so that the strcpy calls below leave room for the terminating
    // NUL.
    if (std::strlen(name) >= qv::kMaxSoundName || std::strlen(type) >= qv::kMaxSoundName) return -1;
    if (qv::SoundEntry* entry = qv::FindSoundEntry(name, type)) {
        entry->sound = qv::SoundResource{data, size};
        return 0;
    }
    if (qv::g_soundCount == qv::kMaxSounds) return -1;
    qv::SoundEntry& entry = qv::g_sounds[qv::g_soundCount++];
    std::strcpy(entry.name, name);
    std::strcpy(entry.type, type);
    entry.sound = qv::SoundResource{data, size};
    return 0;
}
