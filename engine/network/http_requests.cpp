// HTTP requests: the table of 100 requests, each one transfer of libcurl's
// multi interface. The transfers advance when the message pump runs (or a
// status is asked for), never on a thread of their own; the program polls
// each request's status, detail and byte counts.
#include <netdb.h>
#include <strings.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <curl/curl.h>

#include "QvLib.h"
#include "core/call_lock.h"
#include "core/log.h"
#include "core/pump.h"
#include "core/test_reset.h"
#include "network/http.h"

namespace qv {

namespace {

enum Method { kGet = 0, kPost = 1, kHead = 2 };

// Failure details as the program sees them.
constexpr int kDetailOtherStatus = 0;
constexpr int kDetailNotFound = 1;
constexpr int kDetailNoMemory = 2;
constexpr int kDetailLost = 3;

constexpr long kConnectWaitMs = 2000;
// A large receive buffer lets one pump pass take in a large share of what
// the connection holds.
constexpr long kReceiveBufferSize = 512 * 1024;

struct HttpRequest {
    bool inUse;
    int method;
    int status;       // -1 running, 0 finished, 2 failed
    int detail;
    int failDetail;   // set when a callback stops the transfer
    bool connected;
    bool sawLocation; // the answer being read names where to go instead
    CURL* easy;
    curl_slist* headers;
    HttpBodySink sink;
    long long contentLength;
    long long received;
    char host[256];
};

HttpRequest g_requests[kHttpRequestSlots];
CURLM* g_multi = nullptr;
int g_running = 0;  // requests whose transfer is still in the multi handle
std::string g_certificateFile;

bool StartTransferMachinery() {
    if (g_multi) return true;
    static bool globalStarted = false;
    if (!globalStarted) {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
        globalStarted = true;
    }
    g_multi = curl_multi_init();
    return g_multi != nullptr;
}

HttpRequest* RequestAt(int request) {
    if (request < 0 || request >= kHttpRequestSlots || !g_requests[request].inUse) return nullptr;
    return &g_requests[request];
}

void DetachTransfer(HttpRequest& r) {
    if (r.easy) {
        curl_multi_remove_handle(g_multi, r.easy);
        curl_easy_cleanup(r.easy);
        r.easy = nullptr;
        --g_running;
    }
    curl_slist_free_all(r.headers);
    r.headers = nullptr;
}

// Ends a request: the transfer let go, the body put in place or thrown away.
void Conclude(HttpRequest& r, bool success, int detail) {
    DetachTransfer(r);
    if (r.method != kHead && !FinishDownload(r.sink, success) && success) {
        success = false;
        detail = kDetailNoMemory;
    }
    if (r.status == -1) r.status = success ? 0 : 2;
    if (r.detail == -1 && !success) r.detail = detail;
}

void OnTransferDone(HttpRequest& r, CURLcode result) {
    if (r.failDetail >= 0) {
        Conclude(r, false, r.failDetail);
        return;
    }
    if (result != CURLE_OK) {
        Conclude(r, false, kDetailLost);
        return;
    }
    long code = 0;
    curl_easy_getinfo(r.easy, CURLINFO_RESPONSE_CODE, &code);
    if (code != 200) {
        Conclude(r, false, code == 404 ? kDetailNotFound : kDetailOtherStatus);
        return;
    }
    // A HEAD answer without a length never tells what the program asked for.
    if (r.method == kHead && r.contentLength < 0) {
        Conclude(r, false, kDetailLost);
        return;
    }
    Conclude(r, true, -1);
}

void CollectFinishedTransfers() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(g_multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        HttpRequest* r = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&r));
        if (r && r->easy == message->easy_handle) OnTransferDone(*r, message->data.result);
    }
}

void AdvanceTransfers() {
    if (!g_multi || g_running == 0) return;
    int stillRunning = 0;
    curl_multi_perform(g_multi, &stillRunning);
    CollectFinishedTransfers();
}

// The connection is up and the request is about to go out.
int OnConnected(void* user, char*, char*, int, int) {
    static_cast<HttpRequest*>(user)->connected = true;
    return CURL_PREREQFUNC_OK;
}

bool IsHeaderEnd(const char* line, size_t size) {
    return (size == 2 && line[0] == '\r' && line[1] == '\n') || (size == 1 && line[0] == '\n');
}

// Every header line of every answer, redirects included. At the end of the
// final answer's header the status is judged and the body's room is made.
size_t OnHeaderLine(char* line, size_t, size_t size, void* user) {
    HttpRequest& r = *static_cast<HttpRequest*>(user);
    if (size >= 5 && std::strncmp(line, "HTTP/", 5) == 0) r.sawLocation = false;
    if (size >= 9 && strncasecmp(line, "Location:", 9) == 0) r.sawLocation = true;
    if (!IsHeaderEnd(line, size)) return size;
    long code = 0;
    curl_easy_getinfo(r.easy, CURLINFO_RESPONSE_CODE, &code);
    if (code / 100 == 1) return size;
    // libcurl follows this one itself; the answer it leads to is judged.
    if (code / 100 == 3 && r.sawLocation) return size;
    if (code != 200) {
        if (r.method == kGet) AddLogFormatLine("接続に失敗しました (戻り値:%d)", static_cast<int>(code));
        r.failDetail = code == 404 ? kDetailNotFound : kDetailOtherStatus;
        return 0;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(r.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    r.contentLength = length;
    if (r.method != kHead && !ReserveDownloadBody(r.sink, length)) {
        r.failDetail = kDetailNoMemory;
        return 0;
    }
    return size;
}

size_t OnBodyBytes(char* data, size_t, size_t size, void* user) {
    HttpRequest& r = *static_cast<HttpRequest*>(user);
    if (!StoreDownloadBytes(r.sink, r.received, data, size)) {
        r.failDetail = kDetailNoMemory;
        return 0;
    }
    r.received += static_cast<long long>(size);
    return size;
}

CURL* MakeTransfer(HttpRequest& r, const HttpUrl& url, const std::string& body) {
    CURL* easy = curl_easy_init();
    if (!easy) return nullptr;
    const std::string target = HttpTransferUrl(url);
    curl_easy_setopt(easy, CURLOPT_URL, target.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &r);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectWaitMs);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "QvLib");
    // The engine's proxy setting alone decides; an empty proxy also keeps
    // libcurl from taking one from the environment on its own.
    curl_easy_setopt(easy, CURLOPT_PROXY, HttpProxyInUse() ? HttpProxyHost() : "");
    if (HttpProxyInUse()) curl_easy_setopt(easy, CURLOPT_PROXYPORT, static_cast<long>(HttpProxyPort()));
    if (!g_certificateFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, g_certificateFile.c_str());
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, OnConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &r);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeaderLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &r);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBodyBytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &r);
    if (r.method == kHead) curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    if (r.method == kPost) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
        // The whole body goes at once, without waiting for leave to send it.
        r.headers = curl_slist_append(nullptr, "Expect:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, r.headers);
    }
    return easy;
}

bool HostExists(const char* host) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0) return false;
    freeaddrinfo(found);
    return true;
}

void FreeSlot(HttpRequest& r) {
    curl_slist_free_all(r.headers);
    r = HttpRequest{};
}

// Runs the transfers until this request's connection is up, it has ended, or
// the connect wait has passed.
void WaitForConnection(HttpRequest& r) {
    const long long deadline = HttpNowMs() + kConnectWaitMs + 500;
    while (!r.connected && r.status == -1 && HttpNowMs() < deadline) {
        AdvanceTransfers();
        if (r.connected || r.status != -1) break;
        curl_multi_poll(g_multi, nullptr, 0, 10, nullptr);
    }
}

int StartRequest(const char* url, int method, int toFile, void** memoryTarget, const char* const* parameters) {
    if (method == kGet && !toFile && !memoryTarget) {
        AddLogText("保存先の指定が不正なためダウンロード出来ません\n");
        return -1;
    }
    int slot = 0;
    while (slot < kHttpRequestSlots && g_requests[slot].inUse) ++slot;
    if (slot == kHttpRequestSlots) {
        AddLogText("同時にダウンロードしているファイルが限界に達していたためダウンロードを開始できませんでした\n");
        return -1;
    }
    HttpUrl parsed;
    if (!ParseHttpUrl(url, parsed)) {
        AddLogFormat("ＵＲＬ %s の解析に失敗しました\n", url ? url : "");
        return -1;
    }
    std::string body;
    if (method == kPost && !EncodeHttpParameters(parameters, body)) return -1;
    if (!StartTransferMachinery()) {
        AddLogText("ダウンロード処理用データ領域の確保に失敗しました\n");
        return -1;
    }
    const char* connectHost = HttpProxyInUse() ? HttpProxyHost() : parsed.host.c_str();
    if (!HostExists(connectHost)) {
        AddLogFormatLine("ダウンロード先ホスト %s が見つかりませんでした", connectHost);
        return -1;
    }

    HttpRequest& r = g_requests[slot];
    r = HttpRequest{};
    r.inUse = true;
    r.method = method;
    r.status = r.detail = r.failDetail = -1;
    r.contentLength = -1;
    r.sink.fd = -1;
    std::snprintf(r.host, sizeof r.host, "%s", connectHost);
    if (method != kHead) {
        r.sink.toMemory = toFile ? 0 : 1;
        r.sink.memoryTarget = toFile ? nullptr : memoryTarget;
        if (r.sink.memoryTarget) *r.sink.memoryTarget = nullptr;
        if (toFile && !OpenDownloadFile(r.sink, parsed.fileName)) {
            FreeSlot(r);
            return -1;
        }
    }
    r.easy = MakeTransfer(r, parsed, body);
    if (!r.easy || curl_multi_add_handle(g_multi, r.easy) != CURLM_OK) {
        if (r.easy) curl_easy_cleanup(r.easy);
        r.easy = nullptr;
        if (method != kHead) FinishDownload(r.sink, false);
        AddLogText("ダウンロード処理用データ領域の確保に失敗しました\n");
        FreeSlot(r);
        return -1;
    }
    ++g_running;
    AddPumpHook(StepAllHttpRequests, true);

    WaitForConnection(r);
    if (!r.connected) {
        if (r.status == -1) Conclude(r, false, kDetailLost);
        AddLogFormatLine("ダウンロード先ホスト %s への接続に失敗しました", r.host);
        AddLogText("HTTP ホストへの接続に失敗しました\n");
        FreeSlot(r);
        return -1;
    }
    return slot;
}

void ResetHttpForTests() {
    for (HttpRequest& r : g_requests) {
        if (r.inUse) {
            DetachTransfer(r);
            if (r.method != kHead && r.status == -1) FinishDownload(r.sink, false);
        }
        FreeSlot(r);
    }
    if (g_multi) curl_multi_cleanup(g_multi);
    g_multi = nullptr;
    g_running = 0;
    g_certificateFile.clear();
}
const TestReset kTestReset{ResetHttpForTests};

}  // namespace

long long HttpNowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int StepHttpRequest(int request) {
    HttpRequest* r = RequestAt(request);
    if (!r) return -1;
    if (r->status == -1) AdvanceTransfers();
    return 0;
}

void StepAllHttpRequests() { AdvanceTransfers(); }

void WaitForHttpActivity(int ms) {
    if (!g_multi || g_running == 0) return;
    curl_multi_poll(g_multi, nullptr, 0, ms, nullptr);
}

void SetHttpCertificateFile(const char* path) { g_certificateFile = path ? path : ""; }

int ReleaseRequest(int request) {
    HttpRequest* r = RequestAt(request);
    if (!r) return -1;
    if (r->status == -1) {
        // Let go before it ended: whatever arrived is thrown away.
        DetachTransfer(*r);
        if (r->method != kHead) FinishDownload(r->sink, false);
        r->status = 0;
    }
    FreeSlot(*r);
    return 0;
}

void EndHttp() {
    for (int i = 0; i < kHttpRequestSlots; ++i) ReleaseRequest(i);
    if (g_multi) curl_multi_cleanup(g_multi);
    g_multi = nullptr;
    g_running = 0;
    RemovePumpHook(StepAllHttpRequests);
}

}  // namespace qv

int HttpGet(const char* url, int saveToFile, void** body, const char* const* parameters) {
    qv::EngineCallGuard lock;
    return qv::StartRequest(url, parameters ? qv::kPost : qv::kGet, saveToFile, body, parameters);
}

int HttpHead(const char* url) {
    qv::EngineCallGuard lock;
    return qv::StartRequest(url, qv::kHead, 0, nullptr, nullptr);
}

int GetHttpStatus(int request) {
    qv::EngineCallGuard lock;
    if (qv::StepHttpRequest(request) != 0) return -1;
    return qv::g_requests[request].status;
}

int GetHttpDetail(int request) {
    qv::EngineCallGuard lock;
    const qv::HttpRequest* r = qv::RequestAt(request);
    return r ? r->detail : -1;
}

long long GetHttpContentLength(int request) {
    qv::EngineCallGuard lock;
    const qv::HttpRequest* r = qv::RequestAt(request);
    return r ? r->contentLength : -1;
}

long long GetHttpReceived(int request) {
    qv::EngineCallGuard lock;
    const qv::HttpRequest* r = qv::RequestAt(request);
    return r ? r->received : -1;
}

int ReleaseHttpRequest(int request) {
    qv::EngineCallGuard lock;
    return qv::ReleaseRequest(request);
}

int ReleaseAllHttpRequests() {
    qv::EngineCallGuard lock;
    for (int i = 0; i < qv::kHttpRequestSlots; ++i) qv::ReleaseRequest(i);
    return 0;
}
