// HTTP requests and downloads: the engine's own view of them. The public
// calls (HttpGet, HttpHead, the proxy, DownloadWithProgress) are in QvLib.h.
#pragma once

#include <cstddef>
#include <string>

namespace qv {

constexpr int kHttpRequestSlots = 100;

// A URL taken apart by the engine's rules. path is already encoded.
struct HttpUrl {
    bool secure = false;      // https
    std::string host;
    int port = -1;            // -1 when the URL names none
    std::string path;         // encoded, starting with '/'
    std::string fileName;     // the last component of the path, sanitised for the disk
};

// False for a URL that does not parse (no "//", a scheme other than http or
// https, a host with characters no host has, a port above 65535).
bool ParseHttpUrl(const char* url, HttpUrl& out);
// The URL handed to the transfer: scheme, host, the port when one was named,
// and the encoded path.
std::string HttpTransferUrl(const HttpUrl& url);

// Encodes bytes for a URL: space as '+', letters, digits and . _ - * kept,
// and / : % ? = & kept in paths only; every other byte as %XX.
void AppendUrlEncoded(const char* text, size_t length, bool inValue, std::string& out);
// name=value texts up to a null entry, each value encoded, joined with '&'.
// False (and the log line) for an entry without '='.
bool EncodeHttpParameters(const char* const* parameters, std::string& out);
// A file name safe to create in the current folder: no separators, no
// drive, no query, never "", "." or "..".
std::string SanitiseDownloadName(const char* name, size_t length);

// The proxy setting; host empty when none is set.
bool HttpProxyInUse();
const char* HttpProxyHost();
int HttpProxyPort();

// One step of one request, or of all of them (the message pump's hook).
int StepHttpRequest(int request);
void StepAllHttpRequests();
// Waits up to ms milliseconds for any request's connection to have
// something to do; returns at once when no request runs.
void WaitForHttpActivity(int ms);
// A monotonic clock in milliseconds, for waits and transfer speeds.
long long HttpNowMs();
// Trusted certificates for https instead of the system's store (null: the
// system's), for servers of the program's own.
void SetHttpCertificateFile(const char* path);
// The largest body a GET to memory may keep (a setting; 512 MiB unless changed).
void SetHttpMemoryBodyLimit(size_t bytes);
// Engine end: every request released, the transfer machinery let go.
void EndHttp();

// Where a GET's body goes (the request table's part of a download).
struct HttpBodySink {
    int toMemory;             // 1 memory, 0 a file
    void** memoryTarget;      // the program's pointer; null: the body is not kept
    size_t capacity;          // bytes allocated behind *memoryTarget
    int fd;                   // the temporary file, -1 when none
    char tempName[64];
    char finalName[260];
};
// Opens the temporary file for a GET to a file. False (and the log line) when it cannot be made.
bool OpenDownloadFile(HttpBodySink& sink, const std::string& fileName);
// Makes room for a body of length bytes when it is known. False when it cannot be had.
bool ReserveDownloadBody(HttpBodySink& sink, long long length);
// Stores the next body bytes at offset received. False on any failure to store them.
bool StoreDownloadBytes(HttpBodySink& sink, long long received, const char* data, size_t size);
// Success puts the finished file under its name; failure removes the
// temporary file and releases the memory block.
bool FinishDownload(HttpBodySink& sink, bool success);

// Progress texts: "12.5" and 'M' for a byte amount, "2分 5秒" for a time.
void FormatByteAmount(double bytes, char* number, size_t size, char* unit);
std::string FormatRemainingTime(long long seconds);

}  // namespace qv
