// The system-information block of the start-up log: library version,
// operating system, processor features and clock speed.
#include <cstdio>
#include <cstring>

#include "QvLib.h"
#include "core/lifecycle.h"
#include "core/log.h"
#include "core/time.h"
#include "version.h"

namespace qv {

namespace {

// Appends part after the text already in name. snprintf cuts the addition to fit nameSize and
// keeps the result NUL-terminated.
void Append(char* name, int nameSize, const char* part) {
    size_t used = std::strlen(name);
    std::snprintf(name + used, nameSize - used, "%s", part);
}

// Counts cycle-counter ticks over 100 ms of the millisecond clock.
uint64_t MeasureCycleTicks() {
    Platform& p = GetPlatform();
    const uint32_t start = p.clock->Milliseconds();
    // The cycle count is read after the starting millisecond. The loop then sleeps 1 ms between
    // polls until at least 100 ms have passed, so the difference spans about a tenth of a second.
    const uint64_t first = p.system->CycleCount();
    while (!MillisecondsPassed(start, p.clock->Milliseconds(), 100)) p.clock->Sleep(1);
    return p.system->CycleCount() - first;
}

void LogProcessor() {
    CpuInfo cpu;
    GetPlatform().system->ReadCpu(cpu);
    // Without CPUID nothing else is read, and the engine's MMX/SSE flags and cycle-counter timing
    // stay as they were.
    if (!cpu.hasCpuid) {
        AddLogText("ＣＰＵＩＤ命令は使えません\n");
        return;
    }
    EngineState& e = Engine();
    // SSE and SSE2 are recorded only on a processor with MMX. Without MMX they stay unset even if
    // the processor reports them.
    if (!cpu.mmx) {
        AddLogText("ＭＭＸは使えません\n");
    } else {
        AddLogText("ＭＭＸ命令を使用します\n");
        if (cpu.sse) AddLogText("ＳＳＥ命令が使用可能です\n");
        if (cpu.sse2) AddLogText("ＳＳＥ２命令が使用可能です\n");
        e.mmx = true;
        e.sse = cpu.sse;
        e.sse2 = cpu.sse2;
    }
    AddLogFormat("ＣＰＵベンダ：%.12s\n", cpu.vendor);
    if (cpu.brand[0]) AddLogFormatLine("ＣＰＵ名：%s", cpu.brand);
    if (cpu.hasCycleCounter) {
        uint64_t ticks = MeasureCycleTicks();
        TimingState& t = Timing();
        t.cycleCounterUsable = true;
        // Ticks over 100 ms times 10 gives ticks per second. For example, 250 000 000 ticks gives
        // a frequency of 2 500 000 000 and a truncated megahertz of 2500, which is logged as 2.50
        // GHz.
        t.cycleFrequency = ticks * 10;
        double megahertz = double(uint64_t(double(ticks) * 0.00001));
        AddLogFormatLine("ＣＰＵ動作速度：大体%.2fGHz", megahertz * 0.001);
    }
}

}  // namespace

int SystemVersionCode(const OsVersion& os, char* name, int nameSize) {
    // The name starts as "Windows", or as the platform's own name for other systems, and the
    // release suffix is appended without a space. For example, kWin95 with minor 10 and service
    // "A…" gives "Windows98SE" and code 2. An unmatched version keeps only the base name and
    // returns 0.
    std::snprintf(name, nameSize, "%s", os.family == OsVersion::kOther ? os.name : "Windows");
    switch (os.family) {
    case OsVersion::kWin16:
        Append(name, nameSize, "3.1");
        return 0;
    case OsVersion::kWin95:
        if (os.minor == 0) {
            Append(name, nameSize, "95");
            if (os.service[0] == 'C') Append(name, nameSize, "OSR2");
            return 1;
        }
        if (os.minor == 10) {
            Append(name, nameSize, "98");
            if (os.service[0] == 'A') Append(name, nameSize, "SE");
            return 2;
        }
        if (os.minor == 90) {
            Append(name, nameSize, "Me");
            return 3;
        }
        return 0;
    case OsVersion::kWinNT:
        if (os.major == 3) { Append(name, nameSize, "NT 3.51"); return 260; }
        if (os.major == 4) { Append(name, nameSize, "4.0"); return 261; }
        if (os.major == 5 && os.minor == 0) { Append(name, nameSize, "2000"); return 262; }
        if (os.major == 5 && os.minor == 1) { Append(name, nameSize, "XP"); return 263; }
        if (os.major == 6) { Append(name, nameSize, "Vista"); return 264; }
        return 0;
    case OsVersion::kOther:
        return 0;
    }
    return 0;
}

void LogSystemInformation() {
    Platform& p = GetPlatform();
    AddLogText("システムの情報を出力します\n");
    // Every line up to DecreaseLogIndent is indented one level, LogProcessor's included.
    // LogProcessor's early return still reaches the decrease.
    IncreaseLogIndent();
    AddLogFormat("ＱＶライブラリ Ver%s\n", kLibraryVersionText);

    OsVersion os;
    p.system->ReadOsVersion(os);
    char name[192];
    Engine().systemVersionCode = SystemVersionCode(os, name, sizeof name);
    AddLogText("ＯＳ  ");
    AddLogFormatLine("%s ( Build %d %s )", name, os.build, os.service);
    Engine().graphicsVersion = kGraphicsInterfaceVersion;

    Timing().minTimerPeriod = p.clock->TimerMinPeriod();
    LogProcessor();
    DecreaseLogIndent();
}

}  // namespace qv
