// HTTP requests against a server on the loopback interface that this test
// runs on a thread of its own: plain, and TLS with a certificate made here.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QvLib.h"
#include "engine_fixture.h"
#include "network/http.h"

namespace {

using qvtest::FileExists;
using qvtest::ReadFile;

// What the server does with one request: the bytes it sends back, after
// which it closes the connection.
using Handler = std::function<std::string(const std::string& request)>;

class LoopbackServer {
public:
    // sin_port is left at zero by the value-initialised address, so bind takes a port the system
    // picks, and getsockname then reads it back into port_.
    explicit LoopbackServer(Handler handler, SSL_CTX* tls = nullptr) : handler_(std::move(handler)), tls_(tls) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // The backlog of 16 lets clients connect while Serve is still busy with an earlier
        // connection; they wait in the queue because connections are served one after another.
        listen(listener_, 16);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // The thread starts last, so listener_ and port_ already hold their values when Serve
        // first reads them.
        thread_ = std::thread([this] { Serve(); });
    }
    // Serve sees stop_ within one 20 ms poll period unless it is inside a read or a handler. The
    // join comes before close so the thread never polls a closed descriptor.
    ~LoopbackServer() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }

    int port() const { return port_; }
    std::string Url(const std::string& path) const {
        // The scheme follows tls_, so callers build the same URL for plain and TLS servers.
        return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Returns a copy taken under the lock, because the server thread may append while the test
    // reads.
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    // Connections are handled strictly in order on this thread. The short poll timeout keeps the
    // loop checking stop_ instead of blocking in accept forever.
    void Serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            // A timeout gives 0 and an error gives a negative value; both go back to the stop_
            // check.
            if (poll(&p, 1, 20) <= 0) continue;
            const int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            SSL* ssl = nullptr;
            if (tls_) {
                ssl = SSL_new(tls_);
                SSL_set_fd(ssl, fd);
                // A failed handshake, for example a client that rejects the certificate, drops the
                // connection before anything is recorded, so such attempts never appear in
                // Requests().
                if (SSL_accept(ssl) <= 0) {
                    SSL_free(ssl);
                    close(fd);
                    continue;
                }
            }
            const std::string request = ReadRequest(fd, ssl);
            {
                // The request is recorded before the answer is sent, so once the client has its
                // answer, Requests() already holds the request.
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request);
            }
            // The handler runs on the server thread; anything it captures by reference must
            // outlive the server.
            const std::string answer = handler_(request);
            // Sends may be partial, so the loop continues from the offset reached. MSG_NOSIGNAL
            // keeps a client that closed early from raising SIGPIPE, and any failed write abandons
            // the rest of the answer.
            for (size_t sent = 0; sent < answer.size();) {
                const int n = ssl ? SSL_write(ssl, answer.data() + sent, static_cast<int>(answer.size() - sent))
                                  : static_cast<int>(send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL));
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            if (ssl) {
                // close_notify is sent before the descriptor is closed, so the client sees an
                // orderly TLS end rather than a truncated stream.
                SSL_shutdown(ssl);
                SSL_free(ssl);
            }
            // Closing here is what ends bodies sent without Content-Length.
            close(fd);
        }
    }

    // The header and as much body as its Content-Length names.
    static std::string ReadRequest(int fd, SSL* ssl) {
        std::string data;
        char buffer[4096];
        // need stays npos until the blank line after the header arrives, so the loop keeps reading
        // until then. For example, a header ending at offset 100 with "Content-Length: 20" gives
        // need = 100 + 4 + 20 = 124.
        size_t need = std::string::npos;
        while (data.size() < need) {
            const int n = ssl ? SSL_read(ssl, buffer, sizeof buffer) : static_cast<int>(recv(fd, buffer, sizeof buffer, 0));
            // If the peer closes or an error occurs, whatever has arrived is returned as the
            // request.
            if (n <= 0) break;
            data.append(buffer, static_cast<size_t>(n));
            const size_t end = data.find("\r\n\r\n");
            // need is computed only once, from the first complete header.
            if (end != std::string::npos && need == std::string::npos) {
                // The match is case-sensitive and counts only if it lies before the header's end,
                // so a body containing the same text is ignored. 16 is the length of
                // "Content-Length: ", so strtoul starts at the digits; without the field only the
                // header is awaited.
                const size_t at = data.find("Content-Length: ");
                need = end + 4 + (at != std::string::npos && at < end ? std::strtoul(data.c_str() + at + 16, nullptr, 10) : 0);
            }
        }
        return data;
    }

    Handler handler_;
    // This context is not owned here; TestCertificate frees it, so it must outlive the server.
    SSL_CTX* tls_;
    int listener_ = -1;
    int port_ = 0;
    // Atomic because the destructor writes it on one thread and Serve reads it on another.
    std::atomic<bool> stop_{false};
    // Guards requests_ only.
    std::mutex mutex_;
    std::vector<std::string> requests_;
    // Declared last; it is assigned in the constructor body after every other member is ready.
    std::thread thread_;
};

// Answer("200 OK", "hello") gives "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length:
// 5\r\n\r\nhello". With withLength false, only the server closing the connection marks where the
// body ends.
std::string Answer(const std::string& status, const std::string& body, bool withLength = true) {
    std::string text = "HTTP/1.1 " + status + "\r\nConnection: close\r\n";
    if (withLength) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

std::string Pattern(size_t size) {
    std::string text(size, '\0');
    // The product is taken before the modulus, so letters step by 7 through the alphabet: 'a',
    // 'h', 'o', 'v', then 28 % 26 = 2 gives 'c'. Since 7 and 26 share no factor, the text repeats
    // only every 26 bytes, so misplaced or dropped bytes change the content.
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i * 7 % 26);
    return text;
}

// Runs the transfers until the request has ended (10 s at the most).
int Finish(int request) {
    // 1000 rounds of at most 10 ms each bound the wait at about 10 s. Status -1 means still
    // running, so a request that never ends returns -1 here. The tests treat 0 as success and 2 as
    // failure.
    for (int i = 0; i < 1000 && GetHttpStatus(request) == -1; ++i) qv::WaitForHttpActivity(10);
    return GetHttpStatus(request);
}

// The tests compare this sorted list with exact expectations to show that no temporary or partial
// files are left beside Log.txt.
std::vector<std::string> FolderEntries() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Copies size bytes from the block, so the block must hold at least that many.
std::string Body(void* block, long long size) { return std::string(static_cast<const char*>(block), size); }

class HttpTest : public qvtest::LoggedTest {};

// --- URLs and their encoding -------------------------------------------------

TEST(HttpUrlTest, ParsesHostPortPathAndFileName) {
    // port is -1 when the URL names none, and also for ":0". fileName falls back to index.htm when
    // the path is empty, ends in a slash or ends in "..". A space becomes '+' in the path but
    // stays in fileName, the fragment after '#' is dropped, and ':' in a name becomes '_'.
    struct Case {
        const char* url;
        bool secure;
        const char* host;
        int port;
        const char* path;
        const char* fileName;
    } cases[] = {
        {"http://example.com/dir/file.txt", false, "example.com", -1, "/dir/file.txt", "file.txt"},
        {"http://example.com", false, "example.com", -1, "/", "index.htm"},
        {"http://example.com/dir/", false, "example.com", -1, "/dir/", "index.htm"},
        {"http://h:8080/a b", false, "h", 8080, "/a+b", "a b"},
        {"http://h:0/x", false, "h", -1, "/x", "x"},
        {"HTTPS://h/get?a=1&b=2#top", true, "h", -1, "/get?a=1&b=2", "get"},
        {"http://h/表.txt", false, "h", -1, "/%95%5C.txt", "表.txt"},
        {"http://h/a/..", false, "h", -1, "/a/..", "index.htm"},
        {"http://h/C:x", false, "h", -1, "/C:x", "C_x"},
    };
    // ASSERT stops at the first URL that fails to parse, since its fields would mean nothing.
    for (const Case& c : cases) {
        qv::HttpUrl url;
        ASSERT_TRUE(qv::ParseHttpUrl(c.url, url)) << c.url;
        EXPECT_EQ(url.secure, c.secure) << c.url;
        EXPECT_EQ(url.host, c.host) << c.url;
        EXPECT_EQ(url.port, c.port) << c.url;
        EXPECT_EQ(url.path, c.path) << c.url;
        EXPECT_EQ(url.fileName, c.fileName) << c.url;
    }
}

TEST(HttpUrlTest, RefusesUrlsThatDoNotParse) {
    // Refused in order: no scheme, another scheme, a port above 65535, a port that is not all
    // digits, an empty host, CR LF in the host, a user part, and the empty string.
    for (const char* url : {"example.com/x", "ftp://h/x", "http://h:99999/", "http://h:8a/", "http:///x",
                            "http://h\r\nX: y/", "http://user@h/", ""}) {
        qv::HttpUrl parsed;
        EXPECT_FALSE(qv::ParseHttpUrl(url, parsed)) << url;
    }
}

TEST(HttpUrlTest, EncodesValuesByteForByteInCodePage932) {
    std::string out;
    // 17 is the byte length of the input. true turns a space into '+'; letters, digits, '*', '-',
    // '.' and '_' pass unchanged, and everything else becomes %XX.
    qv::AppendUrlEncoded("a b/c:d%e&f=g*-._", 17, true, out);
    EXPECT_EQ(out, "a+b%2Fc%3Ad%25e%26f%3Dg*-._");
    out.clear();
    // The second byte of ア is 'A': it is encoded with its character.
    qv::AppendUrlEncoded("ア", 2, true, out);
    EXPECT_EQ(out, "%83%41");
}

TEST(HttpUrlTest, DownloadNamesStayInTheCurrentFolder) {
    // Dot names and the empty name fall back to index.htm, backslash separators keep only the last
    // component, and a tab becomes '_'.
    const char* cases[][2] = {{"..", "index.htm"}, {".", "index.htm"}, {"", "index.htm"},
                              {"a\\..\\b", "b"},   {"..\\x", "x"},    {"ソ.txt", "ソ.txt"},  // 0x5C ends ソ
                              {"a\tb", "a_b"}};
    for (const auto& c : cases) EXPECT_EQ(qv::SanitiseDownloadName(c[0], std::strlen(c[0])), c[1]) << c[0];
}

// Each call returns -1 at once and writes its own log line. The third call asks for memory mode
// (0) with no place for the body, which is refused even though the URL is valid.
TEST_F(HttpTest, BadUrlsGiveMinusOneAndTheLogLine) {
    void* body = nullptr;
    EXPECT_EQ(HttpGet("no-slashes", 0, &body, nullptr), -1);
    EXPECT_EQ(HttpHead("gopher://h/"), -1);
    EXPECT_EQ(HttpGet("http://127.0.0.1/x", 0, nullptr, nullptr), -1);
    const std::string log = LogText();
    EXPECT_NE(log.find("ＵＲＬ no-slashes の解析に失敗しました\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ＵＲＬ gopher://h/ の解析に失敗しました\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("保存先の指定が不正なためダウンロード出来ません\r\n"), std::string::npos) << log;
}

// Every parameter must hold '='; one without it fails the whole call.
TEST_F(HttpTest, ParametersWithoutEqualsSignGiveMinusOne) {
    const char* parameters[] = {"name", nullptr};
    void* body = nullptr;
    EXPECT_EQ(HttpGet("http://127.0.0.1/x", 0, &body, parameters), -1);
    EXPECT_NE(LogText().find("HTTP のパラメータ解析に失敗しました\r\n"), std::string::npos);
}

TEST_F(HttpTest, ARefusedConnectionGivesMinusOneAndTheLogLines) {
    // Binding to port 0 and closing again yields a port number with no listener, so the connect is
    // refused.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);  // nothing listens on the port now
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/f.txt";
    // Mode 1 saves to a file; the refused connection must leave neither f.txt nor a temporary
    // file, as the final check shows.
    EXPECT_EQ(HttpGet(url.c_str(), 1, nullptr, nullptr), -1);
    EXPECT_FALSE(FileExists("f.txt"));
    const std::string log = LogText();
    EXPECT_NE(log.find("ダウンロード先ホスト 127.0.0.1 への接続に失敗しました\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("HTTP ホストへの接続に失敗しました\r\n"), std::string::npos) << log;
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"Log.txt"});
}

// --- Requests -----------------------------------------------------------------

TEST_F(HttpTest, TheHundredAndFirstRequestFindsTheTableFull) {
    // A server that takes connections in but never answers keeps every request running.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // A backlog of 200 exceeds the slot count, so every connection completes its handshake in the
    // kernel without ever being accepted or answered, and each request stays running.
    listen(fd, 200);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    // Request numbers are handed out from 0 upward in order while all slots are free.
    for (int i = 0; i < qv::kHttpRequestSlots; ++i) ASSERT_EQ(HttpHead(url.c_str()), i);
    EXPECT_EQ(HttpHead(url.c_str()), -1);
    EXPECT_NE(LogText().find("同時にダウンロードしているファイルが限界に達していたためダウンロードを開始できませんでした\r\n"),
              std::string::npos);
    // Slot 57 still runs, so its status is -1.
    EXPECT_EQ(GetHttpStatus(57), -1);
    EXPECT_EQ(ReleaseHttpRequest(57), 0);
    EXPECT_EQ(HttpHead(url.c_str()), 57);  // the freed number is taken again
    // After releasing all, slot 0 has no detail either; -1 stands for "no such request".
    EXPECT_EQ(ReleaseAllHttpRequests(), 0);
    EXPECT_EQ(GetHttpDetail(0), -1);
    close(fd);
}

TEST_F(HttpTest, GetToMemoryHandsTheBodyToTheProgram) {
    LoopbackServer server([](const std::string&) { return Answer("200 OK", "hello"); });
    // The pointer is preset to a non-null value so the checks below show that the engine wrote the
    // body pointer.
    void* body = reinterpret_cast<void*>(1);
    const int request = HttpGet(server.Url("/greeting").c_str(), 0, &body, nullptr);
    ASSERT_GE(request, 0);
    ASSERT_EQ(Finish(request), 0);
    // A successful request reports detail -1, meaning no failure detail.
    EXPECT_EQ(GetHttpDetail(request), -1);
    EXPECT_EQ(GetHttpContentLength(request), 5);
    EXPECT_EQ(GetHttpReceived(request), 5);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(Body(body, 5), "hello");
    const std::string sent = server.Requests().at(0);
    // rfind at position 0 returns 0 only when the text starts with the given line.
    EXPECT_EQ(sent.rfind("GET /greeting HTTP/1.1\r\n", 0), 0u) << sent;
    // The Host header carries the explicit port as well as the address.
    EXPECT_NE(sent.find("Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"), std::string::npos);
    EXPECT_EQ(ReleaseHttpRequest(request), 0);
    EXPECT_EQ(GetHttpStatus(request), -1);  // the number is free again
    // The body block stays valid after its request is released and is freed on its own.
    FreeMemory(body);
}

TEST_F(HttpTest, GetToFileAppearsUnderItsNameOnlyWhenComplete) {
    // 300000 bytes need many socket reads, so the file is written in pieces before it takes its
    // final name.
    const std::string content = Pattern(300000);
    LoopbackServer server([&](const std::string&) { return Answer("200 OK", content); });
    const int request = HttpGet(server.Url("/files/data.bin").c_str(), 1, nullptr, nullptr);
    ASSERT_GE(request, 0);
    ASSERT_EQ(Finish(request), 0);
    EXPECT_EQ(GetHttpReceived(request), 300000);
    EXPECT_EQ(ReadFile("data.bin"), content);
    // Only the final name remains; no temporary file is left behind.
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"Log.txt", "data.bin"}));
    ReleaseAllHttpRequests();
}

TEST_F(HttpTest, PathEndingInSlashSavesToIndexHtm) {
    LoopbackServer server([](const std::string&) { return Answer("200 OK", "<html>"); });
    const int request = HttpGet(server.Url("/dir/").c_str(), 1, nullptr, nullptr);
    ASSERT_EQ(Finish(request), 0);
    EXPECT_EQ(ReadFile("index.htm"), "<html>");
}

TEST_F(HttpTest, PostSendsJapaneseParametersAsCodePage932Bytes) {
    LoopbackServer server([](const std::string&) { return Answer("200 OK", "ok"); });
    // Parameters turn the request into a POST. They are joined with '&', a space becomes '+', and
    // an '&' inside a value is percent-encoded so it cannot split the pair.
    const char* parameters[] = {"name=山田 太郎", "msg=表示&x", nullptr};
    void* body = nullptr;
    const int request = HttpGet(server.Url("/form").c_str(), 0, &body, parameters);
    ASSERT_EQ(Finish(request), 0);
    EXPECT_EQ(Body(body, GetHttpReceived(request)), "ok");
    const std::string sent = server.Requests().at(0);
    const std::string expected = "name=%8E%52%93%63+%91%BE%98%59&msg=%95%5C%8E%A6%26x";
    EXPECT_EQ(sent.rfind("POST /form HTTP/1.1\r\n", 0), 0u) << sent;
    EXPECT_NE(sent.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos) << sent;
    // The declared length must equal the encoded body's size, here the size of expected.
    EXPECT_NE(sent.find("Content-Length: " + std::to_string(expected.size()) + "\r\n"), std::string::npos) << sent;
    EXPECT_EQ(sent.substr(sent.find("\r\n\r\n") + 4), expected);
    FreeMemory(body);

    // A POST may leave its answer unkept.
    const int unkept = HttpGet(server.Url("/form").c_str(), 0, nullptr, parameters);
    ASSERT_GE(unkept, 0);
    EXPECT_EQ(Finish(unkept), 0);
    // Bytes are counted even when the body is not kept.
    EXPECT_EQ(GetHttpReceived(unkept), 2);
}

TEST_F(HttpTest, HeadLearnsTheContentLengthOnly) {
    // The answer declares 12345 bytes but sends none, which a HEAD request must accept; the server
    // then closes.
    LoopbackServer server([](const std::string&) {
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 12345\r\nConnection: close\r\n\r\n");
    });
    const int request = HttpHead(server.Url("/big.zip").c_str());
    ASSERT_EQ(Finish(request), 0);
    EXPECT_EQ(GetHttpContentLength(request), 12345);
    // HEAD receives no body and writes no file.
    EXPECT_EQ(GetHttpReceived(request), 0);
    EXPECT_EQ(server.Requests().at(0).rfind("HEAD /big.zip HTTP/1.1\r\n", 0), 0u);
    EXPECT_FALSE(FileExists("big.zip"));
}

TEST_F(HttpTest, HeadWithoutContentLengthFailsAsLost) {
    LoopbackServer server([](const std::string&) { return std::string("HTTP/1.1 200 OK\r\n\r\n"); });
    const int request = HttpHead(server.Url("/x").c_str());
    // A HEAD answer without Content-Length fails with the same detail 3 that a lost connection
    // gives.
    EXPECT_EQ(Finish(request), 2);
    EXPECT_EQ(GetHttpDetail(request), 3);
}

TEST_F(HttpTest, AnswersOtherThan200FailWithTheirDetail) {
    struct Case {
        const char* status;
        int saveToFile;
        int detail;
    } cases[] = {{"404 Not Found", 0, 1}, {"404 Not Found", 1, 1}, {"500 Server Error", 0, 0}, {"403 Forbidden", 1, 0}};
    for (const Case& c : cases) {
        LoopbackServer server([&](const std::string&) { return Answer(c.status, "error page"); });
        // Preset to non-null so the check shows the engine reset it to null on failure.
        void* body = reinterpret_cast<void*>(1);
        const int request = HttpGet(server.Url("/missing.txt").c_str(), c.saveToFile, &body, nullptr);
        EXPECT_EQ(Finish(request), 2) << c.status;
        EXPECT_EQ(GetHttpDetail(request), c.detail) << c.status;
        if (!c.saveToFile) {
            EXPECT_EQ(body, nullptr) << c.status;
        }
        EXPECT_FALSE(FileExists("missing.txt")) << c.status;
        ReleaseHttpRequest(request);
        // The first three characters of the status are the code expected in the log line.
        const std::string code = std::string(c.status).substr(0, 3);
        EXPECT_NE(LogText().find("接続に失敗しました (戻り値:" + code + ")\r\n"), std::string::npos) << c.status;
    }
    // No failed case may leave any file, partial or temporary.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"Log.txt"});
}

TEST_F(HttpTest, BodyWithoutContentLengthCompletesWhenTheServerCloses) {
    const std::string content = Pattern(200000);
    LoopbackServer server([&](const std::string&) { return Answer("200 OK", content, false); });
    void* body = nullptr;
    const int request = HttpGet(server.Url("/stream").c_str(), 0, &body, nullptr);
    ASSERT_EQ(Finish(request), 0);
    // Without the header the content length reads -1, and the body ends only when the server
    // closes.
    EXPECT_EQ(GetHttpContentLength(request), -1);
    ASSERT_EQ(GetHttpReceived(request), 200000);
    EXPECT_EQ(Body(body, 200000), content);
    FreeMemory(body);
}

TEST_F(HttpTest, ConnectionLostMidBodyFailsWithDetail3AndLeavesNoPartialFile) {
    // An older copy stays as it was; the broken one never takes its name.
    { std::FILE* old = std::fopen("part.bin", "wb"); std::fputs("old", old); std::fclose(old); }
    LoopbackServer server([](const std::string&) {
        // 100000 bytes are promised, 1000 are sent, then the server closes: a connection lost
        // mid-body.
        return "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + Pattern(1000);
    });
    const int toFile = HttpGet(server.Url("/part.bin").c_str(), 1, nullptr, nullptr);
    EXPECT_EQ(Finish(toFile), 2);
    EXPECT_EQ(GetHttpDetail(toFile), 3);
    EXPECT_EQ(ReadFile("part.bin"), "old");
    // Neither a partial file nor a temporary file remains.
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"Log.txt", "part.bin"}));

    void* body = nullptr;
    const int toMemory = HttpGet(server.Url("/part.bin").c_str(), 0, &body, nullptr);
    EXPECT_EQ(Finish(toMemory), 2);
    EXPECT_EQ(GetHttpDetail(toMemory), 3);
    // A memory download lost mid-body hands out no block.
    EXPECT_EQ(body, nullptr);
}

TEST_F(HttpTest, BodyLargerThanTheMemoryLimitFailsWithDetail2) {
    // With a 1000-byte limit, 5000 bytes fail with detail 2, both when the length is known from
    // the header and when it only shows up while receiving.
    qv::SetHttpMemoryBodyLimit(1000);
    const std::string content = Pattern(5000);
    for (bool withLength : {true, false}) {
        LoopbackServer server([&](const std::string&) { return Answer("200 OK", content, withLength); });
        void* body = nullptr;
        const int request = HttpGet(server.Url("/big").c_str(), 0, &body, nullptr);
        EXPECT_EQ(Finish(request), 2) << withLength;
        EXPECT_EQ(GetHttpDetail(request), 2) << withLength;
        EXPECT_EQ(body, nullptr) << withLength;
        ReleaseHttpRequest(request);
    }
}

TEST_F(HttpTest, RedirectsAreFollowedAndChunkedBodiesJoined) {
    LoopbackServer server([](const std::string& request) {
        // The first request gets a 302 to /new. Every other request gets a chunked body of 5 + 6 =
        // 11 bytes, which the engine must join back together.
        if (request.rfind("GET /old ", 0) == 0) return std::string("HTTP/1.1 302 Found\r\nLocation: /new\r\nContent-Length: 0\r\n\r\n");
        return std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
    });
    void* body = nullptr;
    const int request = HttpGet(server.Url("/old").c_str(), 0, &body, nullptr);
    ASSERT_EQ(Finish(request), 0);
    ASSERT_EQ(GetHttpReceived(request), 11);
    EXPECT_EQ(Body(body, 11), "hello world");
    // Two requests reached the server: the original one and the followed redirect.
    EXPECT_EQ(server.Requests().size(), 2u);
    FreeMemory(body);
}

TEST_F(HttpTest, RequestsGoThroughTheProxyAsAbsoluteUrls) {
    LoopbackServer proxy([](const std::string&) { return Answer("200 OK", "via proxy"); });
    // The arguments are on/off, host and port. The target host is never resolved here; the proxy
    // alone receives the connection.
    ASSERT_EQ(SetProxy(1, "127.0.0.1", proxy.port()), 0);
    void* body = nullptr;
    const int request = HttpGet("http://example.invalid:8000/page.html", 0, &body, nullptr);
    ASSERT_EQ(Finish(request), 0);
    EXPECT_EQ(Body(body, GetHttpReceived(request)), "via proxy");
    // Through a proxy, the request line carries the full URL, port included.
    EXPECT_EQ(proxy.Requests().at(0).rfind("GET http://example.invalid:8000/page.html HTTP/1.1\r\n", 0), 0u);
    FreeMemory(body);
}

TEST_F(HttpTest, ProxySettingKeepsHostAndPort) {
    // A port of -1 is stored as 80.
    EXPECT_EQ(SetProxy(1, "proxy.local", -1), 0);
    int on = 0, port = 0;
    char host[40] = {};
    GetProxy(&on, host, &port);
    EXPECT_EQ(on, 1);
    EXPECT_STREQ(host, "proxy.local");
    EXPECT_EQ(port, 80);
    // The host buffer holds 40 bytes, so a host longer than 39 characters is refused, and the
    // earlier setting stays.
    EXPECT_EQ(SetProxy(1, "a-host-name-that-is-longer-than-39-chars.example", 80), -1);
    // Turning the proxy off with a null host keeps the stored host.
    EXPECT_EQ(SetProxy(0, nullptr, 0), 0);
    GetProxy(&on, host, &port);
    EXPECT_EQ(on, 0);
    EXPECT_STREQ(host, "proxy.local");
}

TEST_F(HttpTest, SystemProxyComesFromLowerCaseVariablesOnly) {
    unsetenv("http_proxy");
    unsetenv("https_proxy");
    setenv("HTTP_PROXY", "attacker:1", 1);
    // With the lower-case names unset, the upper-case HTTP_PROXY alone yields -1.
    EXPECT_EQ(LoadSystemProxy(), -1);
    struct Case {
        const char* text;
        int result;
        const char* host;
        int port;
    } cases[] = {{"http://user:pw@proxy.example:3128/", 0, "proxy.example", 3128},
                 {"cache.lan", 0, "cache.lan", 80},
                 {"proxy:0", -1, "", 0},
                 {"[::1]:8080", -1, "", 0},
                 {"a-host-name-that-is-longer-than-39-chars.example:80", -1, "", 0}};
    for (const Case& c : cases) {
        // Reset before each case so a refused case cannot show the previous case's host.
        SetProxy(0, "", 80);
        setenv("http_proxy", c.text, 1);
        EXPECT_EQ(LoadSystemProxy(), c.result) << c.text;
        // on starts at 1 so the check shows that loading writes 0: the host is stored but the
        // proxy is not switched on.
        int on = 1, port = 0;
        char host[40] = {};
        GetProxy(&on, host, &port);
        EXPECT_EQ(on, 0) << c.text;
        if (c.result == 0) {
            EXPECT_STREQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
    // The environment is process-wide, so both variables are removed for the tests that follow.
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
}

// --- TLS ----------------------------------------------------------------------

// A self-signed certificate for 127.0.0.1, and a server context using it.
struct TestCertificate {
    // Owned here and freed by the destructor; LoopbackServer only borrows it.
    SSL_CTX* context = nullptr;
    std::string pemPath;

    // A fresh P-256 key and a certificate valid from 60 s ago to an hour ahead, so small clock
    // differences do not reject it.
    explicit TestCertificate(const std::string& folder) {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        // Version values count from zero, so 2 makes an X.509 v3 certificate, which the extensions
        // below require.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Issuer equals subject, and the certificate is signed with its own key below: it is
        // self-signed.
        X509_set_issuer_name(cert, name);
        X509V3_CTX v3;
        X509V3_set_ctx_nodb(&v3);
        X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
        for (auto [id, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &v3, id, value);
            X509_add_ext(cert, extension, -1);
            X509_EXTENSION_free(extension);
        }
        // Signing comes after every field and extension is set, because the signature covers them
        // all.
        X509_sign(cert, key, EVP_sha256());
        pemPath = folder + "/test-ca.pem";
        std::FILE* out = std::fopen(pemPath.c_str(), "wb");
        PEM_write_X509(out, cert);
        std::fclose(out);
        context = SSL_CTX_new(TLS_server_method());
        // The context takes its own references to the certificate and key, so freeing the local
        // ones afterwards leaves the context usable.
        SSL_CTX_use_certificate(context, cert);
        SSL_CTX_use_PrivateKey(context, key);
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    ~TestCertificate() { SSL_CTX_free(context); }
};

TEST_F(HttpTest, HttpsGetVerifiesTheServerAgainstTheTrustedCertificate) {
    // The process id in the folder name keeps concurrent runs from sharing one certificate file.
    const std::string certFolder = std::filesystem::temp_directory_path() / ("qvcert-" + std::to_string(getpid()));
    std::filesystem::create_directory(certFolder);
    {
        TestCertificate certificate(certFolder);
        // Declared after the certificate, so the server is destroyed first, and its thread stops
        // before the context it borrows is freed.
        LoopbackServer server([](const std::string&) { return Answer("200 OK", "secret"); }, certificate.context);

        // The system's store does not know this certificate: the transfer fails.
        void* body = nullptr;
        int request = HttpGet(server.Url("/s").c_str(), 0, &body, nullptr);
        // The engine may refuse the request at once (-1) or fail it later with detail 3; either
        // way no body is handed out.
        if (request >= 0) {
            EXPECT_EQ(Finish(request), 2);
            EXPECT_EQ(GetHttpDetail(request), 3);
            ReleaseHttpRequest(request);
        }
        EXPECT_EQ(body, nullptr);

        // From here on the engine trusts the PEM written above, so the same server now verifies.
        qv::SetHttpCertificateFile(certificate.pemPath.c_str());
        request = HttpGet(server.Url("/s").c_str(), 0, &body, nullptr);
        ASSERT_GE(request, 0);
        ASSERT_EQ(Finish(request), 0);
        EXPECT_EQ(Body(body, GetHttpReceived(request)), "secret");
        // back() is used because the earlier failed handshake was never recorded.
        EXPECT_EQ(server.Requests().back().rfind("GET /s HTTP/1.1\r\n", 0), 0u);
        FreeMemory(body);
    }
    std::filesystem::remove_all(certFolder);
}

// --- Progress display -----------------------------------------------------------

TEST(HttpProgressTest, RemainingTimeNamesUnitsFromTheLargest) {
    const std::pair<long long, const char*> cases[] = {
        {125, "2分 5秒"}, {5, "5秒"}, {0, "0秒"}, {60, "1分 0秒"},
        {3600 + 125, "1時間 2分 "}, {2 * 86400 + 3 * 3600 + 300, "2日 3時間 "}, {86400 + 59, "1日 0時間 "}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(qv::FormatRemainingTime(seconds), text) << seconds;
}

TEST(HttpProgressTest, ByteAmountsTakeTheirUnit) {
    const struct {
        double bytes;
        const char* number;
        char unit;
    } cases[] = {{512, "0.5", 'k'},
                 {0.8 * 1048576, "819.2", 'k'},
                 {0.9 * 1048576, "0.9", 'M'},
                 {100.0 * 1048576, "100.0", 'M'},
                 {5.0 * 1073741824, "5.0", 'G'},
                 {-1, "0.0", 'k'}};
    for (const auto& c : cases) {
        char number[32];
        char unit = 0;
        qv::FormatByteAmount(c.bytes, number, sizeof number, &unit);
        EXPECT_STREQ(number, c.number) << c.bytes;
        EXPECT_EQ(unit, c.unit) << c.bytes;
    }
}

class HttpEngineTest : public qvtest::HeadlessEngineTest {};

TEST_F(HttpEngineTest, TheMessagePumpAdvancesRequests) {
    ASSERT_EQ(InitEngine(), 0);
    const std::string content = Pattern(150000);
    LoopbackServer server([&](const std::string&) { return Answer("200 OK", content); });
    void* body = nullptr;
    const int request = HttpGet(server.Url("/pumped").c_str(), 0, &body, nullptr);
    ASSERT_GE(request, 0);
    // Only the pump runs the transfer here: the byte count asks nothing of it.
    for (int i = 0; i < 1000 && GetHttpReceived(request) < 150000; ++i) {
        PumpMessages();
        qv::WaitForHttpActivity(10);
    }
    ASSERT_EQ(GetHttpReceived(request), 150000);
    ASSERT_EQ(GetHttpStatus(request), 0);
    EXPECT_EQ(Body(body, 150000), content);
    FreeMemory(body);
}

TEST_F(HttpEngineTest, EngineEndAbandonsRunningDownloads) {
    ASSERT_EQ(InitEngine(), 0);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);  // takes connections in, never answers
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // This listener never accepts or answers, so the download stays running until the engine ends.
    listen(fd, 4);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/never.bin";
    // The first request after the engine starts takes slot 0.
    ASSERT_EQ(HttpGet(url.c_str(), 1, nullptr, nullptr), 0);
    EXPECT_EQ(FolderEntries().size(), 2u);  // the log and the download's temporary file
    // Ending the engine must delete the temporary file and free every slot.
    EndEngine();
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"Log.txt"});
    EXPECT_EQ(GetHttpStatus(0), -1);
    close(fd);
}

TEST_F(HttpEngineTest, DownloadWithProgressDrawsWhileThePumpRunsTheTransfer) {
    ASSERT_EQ(InitEngine(), 0);
    const std::string content = Pattern(100000);
    LoopbackServer server([&](const std::string& request) {
        // Paths starting with /gone get a 404; every other path gets the content.
        if (request.rfind("GET /gone", 0) == 0) return Answer("404 Not Found", "");
        return Answer("200 OK", content);
    });
    // The file is saved under the last path component, level.dat; success returns 0 and failure
    // returns -1, leaving no file and writing a log line.
    EXPECT_EQ(DownloadWithProgress(server.Url("/pack/level.dat").c_str(), nullptr), 0);
    EXPECT_EQ(ReadFile("level.dat"), content);
    EXPECT_EQ(DownloadWithProgress(server.Url("/gone.dat").c_str(), nullptr), -1);
    EXPECT_FALSE(FileExists("gone.dat"));
    EXPECT_NE(Log().find("ファイル gone.dat のダウンロードでエラーが発生しました\r\n"), std::string::npos);
}

}  // namespace
