// The graphic forms of the movie calls: each takes a graphic that shows a
// movie and passes the call on to that movie. A graphic without a movie
// gives 0, an invalid graphic -1.
#include "QvLib.h"
#include "graphics/graph_handles.h"

namespace {

// The graphic's movie, -1 without one, -2 for an invalid graphic.
int MovieOf(int graph) {
    const qv::GraphRecord* g = qv::Graph(graph);
    return g ? g->movie : -2;
}

template <class Call>
auto Forward(int graph, Call call) -> decltype(call(0)) {
    const int movie = MovieOf(graph);
    if (movie == -2) return -1;
    if (movie == -1) return 0;
    return call(movie);
}

}  // namespace

int StartGraphMovie(int graph, int playType, int resume) {
    return Forward(graph, [&](int movie) { return StartMovie(movie, playType, resume); });
}
int HaltGraphMovie(int graph, int keep) {
    return Forward(graph, [&](int movie) { return HaltMovie(movie, keep); });
}
int IsGraphMoviePlaying(int graph) {
    return Forward(graph, [](int movie) { return IsMoviePlaying(movie); });
}
int JumpGraphMovieToFrame(int graph, int frame) {
    return Forward(graph, [&](int movie) { return JumpMovieToFrame(movie, frame); });
}
int StepGraphMovieFrames(int graph, int count) {
    return Forward(graph, [&](int movie) { return StepMovieFrames(movie, count); });
}
long long GetGraphMovieFrameDuration(int graph) {
    return Forward(graph, [](int movie) { return GetMovieFrameDuration(movie); });
}
int CountGraphMovieFrames(int graph) {
    return Forward(graph, [](int movie) { return CountMovieFrames(movie); });
}
int SetGraphMovieSoundVolume(int graph, int volume) {
    return Forward(graph, [&](int movie) { return SetMovieSoundVolume(movie, volume); });
}
