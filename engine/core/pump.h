// The message pump and the window procedure.
#pragma once

#include "platform/platform.h"

namespace qv {

// Queues a message of the engine's own for the window procedure.
void PostEngineMessage(MessageKind kind, int param = 0);
void WindowProcedure(const Message& message);

// Periodic work that rides on the pump (streams, music, joypads, sockets, HTTP).
// Each hook runs in the service step of every PumpMessages; hooks marked
// runWhileInactive also run while the pump waits for the window to come back.
using PumpHook = void (*)();
void AddPumpHook(PumpHook hook, bool runWhileInactive);
void RemovePumpHook(PumpHook hook);

void ResetPumpForTests();

}  // namespace qv
