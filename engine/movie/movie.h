// Movies as the rest of the engine sees them: start and end, the frame
// delivery that a graphic showing a movie sets, and the passes the window and
// the device run over every movie. The public calls are in QvLib.h.
#pragma once

#include "QvLib.h"

namespace qv {

void InitMovies();
void EndMovies();  // discards every movie

// Called with the movie's handle whenever a new frame is ready; null stops it.
using MovieFrameDelivery = void (*)(int movie, void* argument);
int SetMovieFrameDelivery(int handle, MovieFrameDelivery delivery, void* argument);
// Closes the movie when it delivers its frames into the graphic (the one
// loaded from the movie file, not a graphic cut from it). Deleting a graphic does this.
void CloseMovieShownBy(int movie, int graph);
// Brings the movie's current frame up to date and delivers it when it is new.
// wait: the platform path waits for its next sample (the Theora player always waits).
int RefreshMovieFrame(int handle, int wait);
// The image holding the movie's current frame (32-bit, the movie's size),
// converted up to date; null for an invalid handle or a frame that will not come.
const BaseImage* MovieFrameImage(int handle);

// Window deactivation halts every movie with the keep flag; activation
// starts again those shown by graphics that were playing then.
int HaltAllMovies();
void ResumeMovieGraphs();
// Device loss on the platform path, which has no movies here: nothing to drop.
void DropMovieStreams();
void ReopenMovieStreams();

}  // namespace qv
