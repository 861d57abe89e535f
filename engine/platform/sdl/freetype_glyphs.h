// How the FreeType glyph source reads glyph codes, open to the tests: the
// rest of the engine reaches the source only through GlyphService.
#pragma once

#include <cstdint>

namespace qv {

// The Unicode character a glyph code names in a platform character set
// (1 default and 128 Shift-JIS read code page 932, 129 Hangul reads code
// page 949); 0 when the code names no character.
uint32_t GlyphCodeToUnicode(int charSet, uint32_t code);

}  // namespace qv
