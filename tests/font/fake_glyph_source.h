// A glyph source of synthetic glyphs whose every pixel the test knows, for
// checking cache cells and composed text bit for bit. It stands in for the
// platform's glyph source through qv::InstallPlatform; the rest of the
// platform stays the headless one.
//
// Faces: the names in `faces` exist; any other non-empty name is reported as
// substituted. Metrics of a face opened at height h: height h, ascent
// `ascent` (-1: h × 3 / 4), widest advance `maxCharWidth` (-1: h - 1).
//
// Glyphs: a code given a shape with SetGlyph draws that shape. Every other
// code is a filled box of boxWidth × boxHeight standing on the baseline
// (origin x 1), with advance `advance`. The space 0x20 and the full-width
// space 0x8140 have no ink and advance spaceAdvance and fullSpaceAdvance.
// Rows of a shape are strings: '.' no ink, '#' full coverage (16), '1'-'9'
// and 'a'-'g' the coverages 1-16; a mono bitmap sets every pixel with any
// coverage. Bitmap rows carry padding bytes of 0xA5 after the glyph's pixels,
// so a reader that trusts the width over the pitch shows up at once.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qvtest {

class FakeGlyphSource : public qv::GlyphService {
public:
    struct Shape {
        int originX = 1;
        int originTop = 0;  // rows above the baseline to the top row
        int advance = 8;
        std::vector<std::string> rows;
    };
    struct Render {
        int font;
        uint32_t code;
        qv::GlyphDepth depth;
    };
    struct OpenedFont {
        std::string face;
        qv::FontRequest request;  // request.face points at `face`
        qv::FontMetrics metrics;
    };

    // Settings a test may change before opening fonts or rendering.
    std::vector<std::string> faces{"FakeSans", "FakeSerif"};
    int ascent = -1;
    int maxCharWidth = -1;
    int boxWidth = 5, boxHeight = 7, advance = 8;
    int spaceAdvance = 4, fullSpaceAdvance = 9;
    bool failOpen = false;
    bool failAllRenders = false;
    std::set<uint32_t> failingCodes;

    // What the engine asked for.
    std::vector<qv::FontRequest> requests;  // face strings copied to requestFaces
    std::vector<std::string> requestFaces;
    std::vector<Render> renders;
    int closes = 0;

    void SetGlyph(uint32_t code, Shape shape) { shapes_[code] = std::move(shape); }
    // Full-coverage box shape helper: width × height of '#', standing on the baseline.
    static Shape Box(int width, int height, int advance, int originX = 1) {
        Shape s;
        s.originX = originX;
        s.originTop = height;
        s.advance = advance;
        s.rows.assign(height, std::string(width, '#'));
        return s;
    }

    int OpenFonts() const { return int(open_.size()); }
    const OpenedFont* Opened(int font) const {
        auto it = open_.find(font);
        return it == open_.end() ? nullptr : &it->second;
    }
    int RenderCount(uint32_t code) const {
        int n = 0;
        for (const Render& r : renders) n += r.code == code;
        return n;
    }

    int OpenFont(const qv::FontRequest& request, qv::FontMetrics* metrics) override {
        const std::string face = request.face ? request.face : "";
        requestFaces.push_back(face);
        requests.push_back(request);
        requests.back().face = nullptr;
        if (failOpen) return -1;
        qv::FontMetrics m{};
        m.height = request.height;
        m.ascent = ascent >= 0 ? ascent : request.height * 3 / 4;
        m.maxCharWidth = maxCharWidth >= 0 ? maxCharWidth : request.height - 1;
        m.substituted = !face.empty() && !IsKnownFace(face);
        const int id = nextFont_++;
        OpenedFont& opened = open_[id];
        opened.face = face;
        opened.request = request;
        opened.request.face = opened.face.c_str();
        opened.metrics = m;
        if (metrics) *metrics = m;
        return id;
    }

    void CloseFont(int font) override {
        if (open_.erase(font)) ++closes;
    }

    bool RenderGlyph(int font, uint32_t code, qv::GlyphDepth depth, qv::GlyphImage* out) override {
        renders.push_back({font, code, depth});
        if (!open_.count(font) || failAllRenders || failingCodes.count(code)) return false;
        Shape shape = ShapeOf(code);
        const int height = int(shape.rows.size());
        const int width = height ? int(shape.rows[0].size()) : 0;
        const bool mono = depth == qv::GlyphDepth::kMono;
        const int used = mono ? (width + 7) / 8 : width;
        const int pitch = used + 2;
        bits_.assign(size_t(pitch) * height, 0);
        for (int y = 0; y < height; ++y) {
            uint8_t* row = bits_.data() + size_t(y) * pitch;
            for (int x = 0; x < width; ++x) {
                const int v = Coverage(shape.rows[y][x]);
                if (mono) {
                    if (v) row[x / 8] |= uint8_t(0x80 >> (x % 8));
                } else {
                    row[x] = uint8_t(v);
                }
            }
            std::memset(row + used, 0xA5, pitch - used);
        }
        out->width = width;
        out->height = height;
        out->pitch = pitch;
        out->originX = shape.originX;
        out->originTop = shape.originTop;
        out->advance = shape.advance;
        out->bits = bits_.data();
        return true;
    }

    void ListFaces(bool, bool (*visit)(const char*, void*), void* context) override {
        for (const std::string& face : faces) {
            if (!visit(face.c_str(), context)) return;
        }
    }

    // The shape a code draws (SetGlyph's, or the default rule above).
    Shape ShapeOf(uint32_t code) const {
        auto it = shapes_.find(code);
        if (it != shapes_.end()) return it->second;
        if (code == 0x20 || code == 0x8140) {
            Shape space;
            space.advance = code == 0x20 ? spaceAdvance : fullSpaceAdvance;
            return space;
        }
        return Box(boxWidth, boxHeight, advance);
    }

    static int Coverage(char c) {
        if (c == '#') return 16;
        if (c >= '1' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'g') return c - 'a' + 10;
        return 0;
    }

private:
    bool IsKnownFace(const std::string& face) const {
        for (const std::string& known : faces) {
            if (known == face) return true;
        }
        return false;
    }

    std::map<uint32_t, Shape> shapes_;
    std::map<int, OpenedFont> open_;
    std::vector<uint8_t> bits_;
    int nextFont_ = 1;
};

// Puts the fake in place of the glyph source of the headless platform. The
// platform copy lives as long as the program, like the headless one.
inline void InstallFakeGlyphs(FakeGlyphSource& source) {
    static qv::Platform platform;
    platform = qv::HeadlessPlatform();
    platform.glyphs = &source;
    qv::InstallPlatform(&platform);
}

}  // namespace qvtest
