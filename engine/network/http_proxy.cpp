// The proxy server HTTP requests go through: set by the program, or read from
// the environment the way the system's other programs find it.
#include <cstdlib>
#include <cstring>
#include <string>

#include "QvLib.h"
#include "core/call_lock.h"
#include "network/http.h"

namespace qv {

namespace {

constexpr size_t kProxyHostMax = 39;

struct ProxySetting {
    bool on = false;
    char host[kProxyHostMax + 1] = {};
    int port = 80;
};
ProxySetting g_proxy;

bool IsProxyHostText(const std::string& host) {
    if (host.empty() || host.size() > kProxyHostMax) return false;
    for (unsigned char c : host) {
        const bool ok = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '.' ||
                        c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// "[scheme://][user:password@]host[:port][/...]" as the environment gives it.
bool ParseProxyText(const char* text, std::string& host, int& port) {
    std::string rest = text;
    const size_t scheme = rest.find("://");
    if (scheme != std::string::npos) rest.erase(0, scheme + 3);
    const size_t slash = rest.find('/');
    if (slash != std::string::npos) rest.resize(slash);
    const size_t at = rest.rfind('@');
    if (at != std::string::npos) rest.erase(0, at + 1);
    port = 80;
    const size_t colon = rest.find(':');
    if (colon != std::string::npos) {
        const std::string digits = rest.substr(colon + 1);
        long value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9' || value > 65535) return false;
            value = value * 10 + (c - '0');
        }
        if (value < 1 || value > 65535) return false;
        port = static_cast<int>(value);
        rest.resize(colon);
    }
    host = rest;
    return IsProxyHostText(host);
}

}  // namespace

bool HttpProxyInUse() { return g_proxy.on && g_proxy.host[0] != '\0'; }
const char* HttpProxyHost() { return g_proxy.host; }
int HttpProxyPort() { return g_proxy.port; }

}  // namespace qv

int SetProxy(int on, const char* host, int port) {
    qv::EngineCallGuard lock;
    if (host) {
        if (*host && !qv::IsProxyHostText(host)) return -1;
        if (port == -1) port = 80;
        if (port < 1 || port > 65535) return -1;
        std::strcpy(qv::g_proxy.host, host);
        qv::g_proxy.port = port;
    }
    qv::g_proxy.on = on != 0;
    return 0;
}

int GetProxy(int* on, char* host, int* port) {
    qv::EngineCallGuard lock;
    if (on) *on = qv::g_proxy.on ? 1 : 0;
    if (host) std::strcpy(host, qv::g_proxy.host);
    if (port) *port = qv::g_proxy.port;
    return 0;
}

int LoadSystemProxy() {
    qv::EngineCallGuard lock;
    // Only the lower-case names: a web server hands its request's "Proxy:"
    // header to programs as HTTP_PROXY, so the upper-case name is not to be trusted.
    const char* text = std::getenv("http_proxy");
    if (!text || !*text) text = std::getenv("https_proxy");
    if (!text || !*text) return -1;
    std::string host;
    int port = 80;
    if (!qv::ParseProxyText(text, host, port)) return -1;
    std::strcpy(qv::g_proxy.host, host.c_str());
    qv::g_proxy.port = port;
    return 0;
}
