// Network start and end, the module's settings, and what every public
// network call does first. The module starts on its first use (or stays
// untouched when the program never uses it) and serves its sockets from every
// PumpMessages as well as from its own calls.
#include "network/network.h"

#include <time.h>

#include "QvLib.h"
#include "core/call_lock.h"
#include "core/lifecycle.h"
#include "core/log.h"
#include "core/pump.h"
#include "core/test_reset.h"
#include "network/http.h"

namespace qv {

namespace {

NetSettings g_settings;
NetState g_state;

void ServeSockets() { ProcessNetMessages(true); }

}  // namespace

NetSettings& NetConfig() { return g_settings; }
NetState& Net() { return g_state; }

void ResetNetworkTable() {
    // A program may have used the network before the engine started; those
    // connections stay.
    if (g_state.initialised) return;
    NetHandles().Reset();
    g_state.first = g_state.listener = nullptr;
}

int InitNetWork() {
    if (g_state.initialised) return 0;
    AddLogText("ネットワーク関連を初期化します\n");
    IncreaseLogIndent();
    FindLocalAddress(g_state.localAddress);
    NetHandles().Reset();
    g_state.first = g_state.listener = nullptr;
    g_state.receiving = g_state.sending = false;
    AddPumpHook(ServeSockets, true);
    g_state.initialised = true;
    DecreaseLogIndent();
    AddLogText("初期化を完了しました \n");
    return 0;
}

void EndNetWork() {
    EndHttp();  // HTTP requests run without the socket module's start
    if (!g_state.initialised) return;
    AddLogText("ネットワーク関連の終了処理を行います \n");
    CloseAllConnections();
    RemovePumpHook(ServeSockets);
    NetHandles().Reset();
    g_state = NetState{};
    AddLogText("ネットワーク関連の終了処理は完了しました\n");
}

int EnterNetCall(bool dataCall) {
    if (Engine().ending) return -1;
    if (!g_state.initialised && InitNetWork() != 0) return -1;
    // A program that sends or reads in a tight loop would spend as much on
    // asking every socket for news as on the data itself, and the calls that
    // move data serve their own connection anyway. So those calls share one
    // pass per clock tick; every other call, and the pump, always runs it.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const int64_t us = int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    if (dataCall && g_state.lastCallPassUs != 0 && us - g_state.lastCallPassUs < 1000) return 0;
    g_state.lastCallPassUs = us;
    ProcessNetMessages(false);
    return 0;
}

void ResetNetworkForTests() {
    DropAllConnections();
    RemovePumpHook(ServeSockets);
    NetHandles().Reset();
    g_state = NetState{};
    g_settings = NetSettings{};
}
const TestReset kTestReset{ResetNetworkForTests};

}  // namespace qv

int SetConnectWait(int milliseconds) {
    qv::EngineCallGuard lock;
    if (milliseconds < 0) return -1;
    qv::NetConfig().connectWaitMs = milliseconds;
    return 0;
}

int SetNetWorkFraming(int flag) {
    qv::EngineCallGuard lock;
    qv::NetConfig().framed = flag != 0;
    return 0;
}

int GetNetWorkFraming() {
    qv::EngineCallGuard lock;
    return qv::NetConfig().framed ? 1 : 0;
}

int SetNetWorkAutoClose(int flag) {
    qv::EngineCallGuard lock;
    qv::NetConfig().autoClose = flag != 0;
    return 0;
}

int GetNetWorkAutoClose() {
    qv::EngineCallGuard lock;
    return qv::NetConfig().autoClose ? 1 : 0;
}

int SetNetWorkMessageLimit(int bytes) {
    qv::EngineCallGuard lock;
    if (bytes < 1) return -1;
    qv::NetConfig().messageLimit = size_t(bytes);
    return 0;
}
