// The names of the faces the system offers, as the glyph source lists them.
#include <cstring>

#include "QvLib.h"
#include "platform/platform.h"
#include "text/cp932.h"

namespace {

constexpr size_t kNameEntryBytes = 64;

struct NameList {
    char* buffer;  // entries of kNameEntryBytes, or null: only counted
    int maxCount;  // 0: no limit
    int count;
};

// The name as an entry holds it: cut to fit, never inside a character.
void CopyName(char* entry, const char* name) {
    size_t length = 0;
    while (name[length]) {
        const size_t step = qv::CharLength(name + length);
        if (length + step > kNameEntryBytes - 1) break;
        length += step;
    }
    std::memcpy(entry, name, length);
    entry[length] = '\0';
}

bool Listed(const NameList& list, const char* entry) {
    for (int i = 0; i < list.count; ++i) {
        if (std::strcmp(list.buffer + size_t(i) * kNameEntryBytes, entry) == 0) return true;
    }
    return false;
}

bool VisitName(const char* name, void* context) {
    NameList& list = *static_cast<NameList*>(context);
    if (list.maxCount > 0 && list.count >= list.maxCount) return false;
    // '@' names a face's vertical-writing twin, never a face of its own.
    if (name[0] == '@' || name[0] == '\0') return true;
    if (list.buffer) {
        char entry[kNameEntryBytes] = {};
        CopyName(entry, name);
        if (Listed(list, entry)) return true;
        std::memcpy(list.buffer + size_t(list.count) * kNameEntryBytes, entry, kNameEntryBytes);
    }
    ++list.count;
    return list.maxCount <= 0 || list.count < list.maxCount;
}

}  // namespace

int EnumFontNames(char* buffer, int maxCount, int japaneseOnly) {
    NameList list{buffer, maxCount, 0};
    qv::GetPlatform().glyphs->ListFaces(japaneseOnly != 0, VisitName, &list);
    return list.count;
}
