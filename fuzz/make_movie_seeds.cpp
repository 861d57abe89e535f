// Writes a small seed corpus for the Theora scan fuzz target (theora_scan/):
// short movies made by the encoders the movie tests use, with and without a
// sound track, with an odd picture region, and with packets over several pages.
//   make_movie_seeds OUTPUT_FOLDER
#include <sys/stat.h>

#include <string>

#include "movie_fixtures.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string folder = std::string(argv[1]) + "/theora_scan";
    mkdir(folder.c_str(), 0755);
    using movietest::MovieShape;
    const MovieShape shapes[] = {
        {.frames = 6, .width = 32, .height = 32, .keyframeInterval = 3},
        {.frames = 4, .width = 32, .height = 32, .sound = true},
        {.frames = 3, .width = 19, .height = 13, .picX = 5, .picY = 1},
        {.frames = 3, .width = 128, .height = 96, .noise = true, .pagePerPacket = true},
    };
    int n = 0;
    for (const MovieShape& shape : shapes) movietest::WriteFile(folder + "/movie" + std::to_string(n++) + ".ogv", movietest::MakeMovie(shape).data);
    return 0;
}
