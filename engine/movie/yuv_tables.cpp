// The movie player's colour-conversion tables, built once at engine start.
#include "movie/yuv_tables.h"

namespace qv {

namespace {
YuvTables g_tables;
}

void BuildYuvTables() {
    for (int i = -512; i < 768; ++i) g_tables.clamp[i + 512] = uint8_t(i < 0 ? 0 : i > 255 ? 255 : i);
    for (int i = 0; i < 256; ++i) {
        g_tables.y[i] = 19070 * (i - 16);
        g_tables.crToR[i] = 26148 * (i - 128);
        g_tables.cbToG[i] = 6406 * (i - 128);
        g_tables.crToG[i] = 13320 * (i - 128);
        g_tables.cbToB[i] = 33062 * (i - 128);
    }
}

const YuvTables& GetYuvTables() { return g_tables; }

}  // namespace qv
