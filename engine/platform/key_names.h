// The engine's key codes (0-255): the keyboard scan-code numbering of the
// engine's key state table, which the platform drivers deliver in their key
// messages, with a name for each, as scripts and tools write them ("Z", "UP",
// "RETURN", ...). Kept beside the drivers, so that drivers, input and the
// window procedure share one table.
#pragma once

namespace qv {

constexpr int kKeyEscape = 0x01;
constexpr int kKeyBackspace = 0x0E;
constexpr int kKeyTab = 0x0F;
constexpr int kKeyReturn = 0x1C;
constexpr int kKeyLeftAlt = 0x38;
constexpr int kKeySpace = 0x39;
constexpr int kKeyCapsLock = 0x3A;
constexpr int kKeyZ = 0x2C;
constexpr int kKeyF10 = 0x44;
constexpr int kKeyKana = 0x70;
constexpr int kKeyKanji = 0x94;
constexpr int kKeyNumpadEnter = 0x9C;
constexpr int kKeyRightAlt = 0xB8;
constexpr int kKeyUp = 0xC8;
constexpr int kKeyLeft = 0xCB;
constexpr int kKeyRight = 0xCD;
constexpr int kKeyDown = 0xD0;
constexpr int kKeyHome = 0xC7;
constexpr int kKeyEnd = 0xCF;
constexpr int kKeyInsert = 0xD2;
constexpr int kKeyDelete = 0xD3;

// The code of a key name (case-insensitive), or -1.
int KeyCodeFromName(const char* name);
// The name of a code, or null for a code without a key.
const char* KeyNameFromCode(int code);

}  // namespace qv
