// Starts the engine without a window and ends it: enough to prove the
// installed header, library and dependencies link into a program.
#include <QvLib.h>

int main() {
    SetNoWindowMode(1);
    SetLogFileOutput(0);
    if (InitEngine() != 0) return 1;
    int library = 0;
    GetEngineVersion(&library, nullptr, nullptr);
    EndEngine();
    return library > 0 ? 0 : 1;
}
