// URLs of HTTP requests: taking them apart, encoding paths and POST
// parameters, and the name a download is saved under. Texts are code page
// 932 bytes and are encoded as they are, a two-byte character as two escapes.
#include <cstring>

#include "QvLib.h"
#include "network/http.h"
#include "text/cp932.h"

namespace qv {

namespace {

bool IsAsciiAlnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

bool IsHostCharacter(unsigned char c) { return IsAsciiAlnum(c) || c == '.' || c == '-' || c == '_'; }

bool StartsWithIgnoringCase(const char* text, size_t length, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (length != n) return false;
    for (size_t i = 0; i < n; ++i)
        if ((text[i] | 0x20) != prefix[i]) return false;
    return true;
}

void AppendEscaped(unsigned char c, std::string& out) {
    static const char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

}  // namespace

void AppendUrlEncoded(const char* text, size_t length, bool inValue, std::string& out) {
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (IsLeadByte(c) && i + 1 < length) {
            // The second byte may look like ASCII; it is part of the character.
            AppendEscaped(c, out);
            AppendEscaped(static_cast<unsigned char>(text[++i]), out);
        } else if (c == ' ') {
            out += '+';
        } else if (IsAsciiAlnum(c) || c == '.' || c == '_' || c == '-' || c == '*') {
            out += static_cast<char>(c);
        } else if (!inValue && (c == '/' || c == ':' || c == '%' || c == '?' || c == '=' || c == '&')) {
            // A path keeps its separators and its query as the program wrote them.
            out += static_cast<char>(c);
        } else {
            AppendEscaped(c, out);
        }
    }
}

bool EncodeHttpParameters(const char* const* parameters, std::string& out) {
    out.clear();
    for (const char* const* p = parameters; *p; ++p) {
        const char* equals = std::strchr(*p, '=');
        if (!equals || equals == *p) {
            AddLogText("HTTP のパラメータ解析に失敗しました\n");
            out.clear();
            return false;
        }
        if (p != parameters) out += '&';
        AppendUrlEncoded(*p, equals - *p, true, out);
        out += '=';
        AppendUrlEncoded(equals + 1, std::strlen(equals + 1), true, out);
    }
    return true;
}

std::string SanitiseDownloadName(const char* name, size_t length) {
    // The last component only, whichever separator came before it; a 0x5C
    // that ends a two-byte character is no separator.
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (IsLeadByte(c) && i + 1 < length) ++i;
        else if (c == '/' || c == '\\') start = i + 1;
    }
    std::string out;
    for (size_t i = start; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (IsLeadByte(c) && i + 1 < length) {
            out.append(name + i, 2);
            ++i;
        } else {
            // A colon would read as a drive, control bytes as nothing good.
            out += c < 0x20 || c == 0x7F || c == ':' ? '_' : static_cast<char>(c);
        }
    }
    if (out.empty() || out == "." || out == "..") return "index.htm";
    return out;
}

bool ParseHttpUrl(const char* url, HttpUrl& out) {
    out = HttpUrl{};
    const char* slashes = url ? std::strstr(url, "//") : nullptr;
    if (!slashes) return false;
    const size_t schemeLength = slashes - url;
    if (schemeLength == 0 || StartsWithIgnoringCase(url, schemeLength, "http:")) out.secure = false;
    else if (StartsWithIgnoringCase(url, schemeLength, "https:")) out.secure = true;
    else return false;

    const char* host = slashes + 2;
    const char* hostEnd = std::strchr(host, '/');
    if (!hostEnd) hostEnd = host + std::strlen(host);
    const char* colon = static_cast<const char*>(std::memchr(host, ':', hostEnd - host));
    const char* nameEnd = colon ? colon : hostEnd;
    if (nameEnd == host) return false;
    for (const char* p = host; p < nameEnd; ++p)
        if (!IsHostCharacter(static_cast<unsigned char>(*p))) return false;
    out.host.assign(host, nameEnd);
    if (colon) {
        long port = 0;
        for (const char* p = colon + 1; p < hostEnd; ++p) {
            if (*p < '0' || *p > '9') return false;
            port = port * 10 + (*p - '0');
            if (port > 65535) return false;
        }
        out.port = port >= 1 ? static_cast<int>(port) : -1;
    }

    // The fragment is the reader's business and never goes to the server.
    std::string rawPath = *hostEnd ? hostEnd : "/";
    const size_t fragment = rawPath.find('#');
    if (fragment != std::string::npos) rawPath.resize(fragment);
    AppendUrlEncoded(rawPath.data(), rawPath.size(), false, out.path);
    const size_t query = rawPath.find('?');
    out.fileName = SanitiseDownloadName(rawPath.data(), query == std::string::npos ? rawPath.size() : query);
    return true;
}

std::string HttpTransferUrl(const HttpUrl& url) {
    std::string text = url.secure ? "https://" : "http://";
    text += url.host;
    if (url.port > 0) {
        text += ':';
        text += std::to_string(url.port);
    }
    text += url.path;
    return text;
}

}  // namespace qv
