// The message box, the yes/no prompt and the two loops that wait for the
// player's Z: an event's page and a battle's acknowledgement.
#pragma once

#include <string>

namespace vorlindo {

// Moves the history up by a page and makes the five lines the visible page.
void PushMessagePage(std::string line1, std::string line2, std::string line3, std::string line4,
                     std::string line5);
void ClearMessagePage();
bool VisiblePageIsEmpty();

// The selection as the held cursor keys leave it: left picks 0, then right
// picks 1, so right wins when both are held.
int SelectPromptOption(int option);
// A green outline round the chosen option on a message line.
void DrawPromptHighlight(int line, int option, int x0, int width0, int x1, int width1, int x2, int width2);

// The events' prompt on line 3: the selection after this frame's keys, with
// its highlight drawn.
int HandleEventPrompt(int option);

// An event's page, shown over the dungeon screen until Z.
struct EventPage {
    const char* lines[5] = {"", "", "", "", ""};
    bool prompt = false;         // line 3 holds two options
    int picture = 0;             // drawn under the page when set
    int pictureX = 0;
    int pictureY = 0;
    int pictureTransparent = 0;
    bool zBeforeDrawing = false; // Z is taken at the frame's start, before anything is drawn
    bool stairsMark = false;     // a small green mark while the first option is chosen
};

struct PageAnswer {
    bool acknowledged;  // false: the pump reported the end or the keyboard could not be read
    int option;
};

// Pushes the page in every frame; a frame in which Z is seen is not presented.
PageAnswer RunEventPage(const EventPage& page);

// Shows the page pushed last until Z, which counts only once the message wait
// counter (set by the caller) has fallen to the threshold. False when the
// loop ended for the pump or the keyboard.
bool WaitForAcknowledgement();

}  // namespace vorlindo
