// Network handles: the table of connections (slots 0-4095 first free, slot
// 4096 for the one listening socket), the list of connections newest first,
// and the calls that walk it for new and lost connections.
#include "QvLib.h"
#include "core/call_lock.h"
#include "core/log.h"
#include "network/network.h"

namespace qv {

namespace {

// constinit makes the table initialised at compile time, before any dynamic initialisation runs.
constinit NetTable g_table;

}  // namespace

NetTable& NetHandles() { return g_table; }

// Connections are pushed at the head, so every walk over the list, including the new and lost
// reports, sees the newest connection first.
void LinkConnection(NetConnection* c) {
    NetState& s = Net();
    c->prev = nullptr;
    c->next = s.first;
    if (s.first) s.first->prev = c;
    s.first = c;
}

void UnlinkConnection(NetConnection* c) {
    NetState& s = Net();
    if (c->prev) c->prev->next = c->next;
    else if (s.first == c) s.first = c->next;
    if (c->next) c->next->prev = c->prev;
    c->prev = c->next = nullptr;
}

// The listener is rejected like an unknown handle. The caller's name is put in the log text.
NetConnection* CheckedConnection(int handle, const char* caller) {
    NetConnection* c = g_table.Get(handle);
    if (!c || c->listener) {
        AddLogFormat("有効なネットワークハンドルではありません in %s\n", caller);
        return nullptr;
    }
    if (c->error) {
        AddLogFormat("このネットワークハンドルにはエラーが発生しています in %s\n", caller);
        return nullptr;
    }
    return c;
}

// Alloc gives a negative handle when the table is full. A socket of -1 marks "no socket yet".
// framed and autoClose are copied from the settings at this moment, so later changes to the
// settings leave this connection alone.
NetConnection* NewConnectionRecord() {
    NetConnection* c = nullptr;
    const int handle = g_table.Alloc(&c);
    if (handle < 0) return nullptr;
    const NetSettings& settings = NetConfig();
    c->handle = handle;
    c->socket = -1;
    c->framed = settings.framed;
    c->autoClose = settings.autoClose;
    LinkConnection(c);
    return c;
}

// The listener takes a table slot of its own, so it is taken out of the count. For example, 4096
// records with a listener means 4095 connections, which leaves room.
bool HasFreeConnectionSlot() {
    const int connections = g_table.Count() - (Net().listener ? 1 : 0);
    return connections < kListenerSlot;
}

void FreeConnectionRecord(NetConnection* c) {
    UnlinkConnection(c);
    // Clearing the listener pointer is what allows a later call to start listening again.
    if (Net().listener == c) Net().listener = nullptr;
    g_table.Free(c->handle);
}

}  // namespace qv

// Each call reports at most one connection, and newReported keeps it from being reported twice.
// Returns -1 when nothing is new.
int TakeNewConnection() {
    qv::EngineCallGuard lock;
    if (qv::EnterNetCall() != 0) return -1;
    for (qv::NetConnection* c = qv::Net().first; c; c = c->next) {
        if (c->listener || !c->connected || c->newReported) continue;
        c->newReported = true;
        return c->handle;
    }
    return -1;
}

int TakeLostConnection() {
    qv::EngineCallGuard lock;
    if (qv::EnterNetCall() != 0) return -1;
    for (qv::NetConnection* c = qv::Net().first; c; c = c->next) {
        // A connection that is still connecting is skipped, so a pending connect is not reported
        // as lost. Setting lostReported is also what lets the close pass close it when autoClose
        // is set.
        if (c->listener || c->connected || c->connecting || c->lostReported) continue;
        c->lostReported = true;
        return c->handle;
    }
    return -1;
}

// Returns 1 while connected. Returning 0 marks the connection as already reported lost, so
// TakeLostConnection will skip it.
int GetNetWorkAcceptState(int handle) {
    qv::EngineCallGuard lock;
    if (qv::EnterNetCall() != 0) return -1;
    qv::NetConnection* c = qv::NetHandles().Get(handle);
    if (!c || c->listener || c->error) return -1;
    if (c->connected) return 1;
    c->lostReported = true;
    return 0;
}
