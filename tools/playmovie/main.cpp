// playmovie: plays an Ogg Theora movie, with its sound track, in the engine's
// window until it ends, the window is closed or Escape is pressed, to see on a
// desktop what a program would.
//
//   playmovie FILE [--loop]
//
// The movie is shown the way a program shows one: a graphic loaded from the
// movie file, drawn at the centre of the screen every frame.
#include <cstdio>
#include <cstring>
#include <string>

#include "QvLib.h"
#include "text/encoding.h"

namespace {

constexpr int kEscape = 0x01;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--loop") != 0)) {
        std::fprintf(stderr, "usage: playmovie FILE [--loop]\n");
        return 2;
    }
    // The engine's paths are code page 932 texts; the command line is UTF-8.
    std::string path;
    if (!qv::Utf8ToCp932(argv[1], std::strlen(argv[1]), path)) {
        std::fprintf(stderr, "playmovie: %s: the name has characters the engine cannot name\n", argv[1]);
        return 1;
    }
    SetLogFileOutput(0);
    ChangeWindowMode(1);
    SetWindowTitle("playmovie");
    if (InitEngine() != 0) {
        std::fprintf(stderr, "playmovie: the engine did not start\n");
        return 1;
    }
    const int movie = LoadGraphFromFile(path.c_str(), 1);
    if (movie < 0) {
        std::fprintf(stderr, "playmovie: %s: cannot be played (not an Ogg Theora movie)\n", argv[1]);
        EndEngine();
        return 1;
    }
    int width = 0, height = 0;
    GetGraphSize(movie, &width, &height);
    std::printf("%s: %d x %d, %d frames of %lld us\n", argv[1], width, height, CountGraphMovieFrames(movie),
                GetGraphMovieFrameDuration(movie));
    StartGraphMovie(movie, argc == 3 ? 3 : 1, 0);
    while (PumpMessages() == 0 && ClearScreen() == 0 && !IsKeyDown(kEscape) && IsGraphMoviePlaying(movie) == 1) {
        // Drawing brings the graphic up to the movie's current frame.
        DrawGraphAt((640 - width) / 2, (480 - height) / 2, movie, 0);
        PresentScreen();
    }
    DeleteGraph(movie);
    EndEngine();
    return 0;
}
