// assetgen: paints every picture Vorlindo loads into one folder, under the
// names the game asks for (the names are UTF-8 on disk; the archive tool
// turns them into code page 932). Usage: assetgen FOLDER
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "dungeon_view.h"
#include "picture_files.h"
#include "pictures.h"
#include "text.h"

namespace {

using namespace assetgen;

// Pairs an output file name with the function that paints it. std::function lets entries be
// lambdas that bind arguments.
struct Picture {
    const char8_t* name;
    std::function<cairo_surface_t*()> paint;
};

// The u8 literals are char8_t. The bytes pass through unchanged as UTF-8.
std::string Name(const char8_t* name) { return reinterpret_cast<const char*>(name); }

// The error_code overload does not throw. A folder that already exists reports no error.
bool MakeFolder(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (!error) return true;
    std::fprintf(stderr, "assetgen: cannot make %s: %s\n", path.c_str(), error.message().c_str());
    return false;
}

// The comparison is case-sensitive. Only doukutu.jpg matches ".jpg", so every other picture,
// including the ".PNG" names, is written with WritePng.
bool EndsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 means a usage error and 1 means failure.
    if (argc != 2) {
        std::fprintf(stderr, "usage: assetgen FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    // If the folder cannot be made, LoadFonts is skipped because of short-circuiting.
    if (!MakeFolder(folder) || !LoadFonts()) return 1;

    const Picture pictures[] = {
        {u8"title.png", PaintTitle},
        {u8"name.png", PaintKeyboard},
        {u8"name2.png", PaintNameStrip},
        {u8"towa.png", PaintHero},
        {u8"doukutu.jpg", PaintCaveBackground},
        {u8"waku1.PNG", PaintViewFrame},
        {u8"waku2.PNG", PaintMessageFrame},
        {u8"ber.PNG", PaintBars},
        {u8"背景0.PNG", [] { return PaintViewPicture(0); }},
        {u8"背景1.PNG", [] { return PaintViewPicture(1); }},
        {u8"背景2.PNG", [] { return PaintViewPicture(2); }},
        {u8"背景3.PNG", [] { return PaintViewPicture(3); }},
        {u8"takara1.PNG", [] { return PaintChest(false); }},
        {u8"takara2.PNG", [] { return PaintChest(true); }},
        {u8"jita.png", PaintHome},
        {u8"teki.png", [] { return PaintEnemy(false); }},
        {u8"tekisibou.png", [] { return PaintEnemy(true); }},
    };
    bool ok = true;
    for (const Picture& p : pictures) {
        cairo_surface_t* s = p.paint();
        const std::string path = folder + "/" + Name(p.name);
        // ok comes after the write so a failed file does not prevent later files from being
        // written. JPEG quality is 90.
        ok = (EndsWith(path, ".jpg") ? WriteJpeg(s, path, 90) : WritePng(s, path)) && ok;
        cairo_surface_destroy(s);
    }
    // Fonts are freed only after every painter has run.
    FreeFonts();
    return ok ? 0 : 1;
}
