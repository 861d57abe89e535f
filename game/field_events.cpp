// The field events: writing on a wall, the hero's home, the locked door and
// the chest with its key, the stairs, a hint, the pit and the point of no
// return. Each shows its page over the dungeon screen and ends by returning
// to the field frame or by resuming the field.
#include "field_events.h"

#include <cstddef>

#include "QvLib.h"
#include "field.h"
#include "messages.h"
#include "scenes.h"
#include "state.h"

namespace vorlindo {

namespace {

constexpr const char* kYesNo = "　はい　いいえ";
constexpr int kNorth = 0;
constexpr int kEast = 1;
constexpr int kWest = 3;
constexpr int kAnyDirection = -1;
constexpr int kFramesBeforeLeavingHome = 100;

EventPage Page(const char* line1, const char* line2 = "", const char* line3 = "") {
    EventPage page;
    page.lines[0] = line1;
    page.lines[1] = line2;
    page.lines[2] = line3;
    return page;
}

// A yes/no question: the options stand on line 3.
EventPage Question(const char* line1, const char* line2) {
    EventPage page = Page(line1, line2, kYesNo);
    page.prompt = true;
    return page;
}

EventPage WithPicture(EventPage page, int picture) {
    page.picture = picture;
    page.pictureX = 100;
    page.pictureY = 100;
    page.pictureTransparent = 1;
    return page;
}

// A page dismissed with Z resumes the field.
Outcome ResumeOnZ(const EventPage& page) {
    return RunEventPage(page).acknowledged ? Outcome::Resume : Outcome::Quit;
}

Outcome ReadTheWriting() {
    EventPage page = Page("壁に何か書いてある", "←\"石‥トワ‥ナ\"", "文字が掠れ上手く読めない▽");
    page.zBeforeDrawing = true;
    return RunEventPage(page).acknowledged ? Outcome::Return : Outcome::Quit;
}

Outcome VisitHome() {
    const PageAnswer answer = RunEventPage(Question("自宅だ", "帰りますか？"));
    if (!answer.acknowledged) return Outcome::Quit;
    if (answer.option == 1) return Outcome::Return;
    return RestAtHome();
}

Outcome OpenTheDoor() {
    if (!g_game.doorKey) return ResumeOnZ(Page("ドアがある", "鍵がかかっている･･"));
    const PageAnswer answer = RunEventPage(Question("鍵を使い、扉が開いた", "進みますか？"));
    if (!answer.acknowledged) return Outcome::Quit;
    if (answer.option == 1) return Outcome::Return;
    g_game.position.x -= 1;
    return Outcome::Resume;
}

Outcome GoDownstairs() {
    EventPage page = Question("階段だ", "降りますか?");
    page.stairsMark = true;
    const PageAnswer answer = RunEventPage(page);
    if (!answer.acknowledged) return Outcome::Quit;
    if (answer.option == 1) return Outcome::Return;
    g_game.position.floor += 1;
    return Outcome::Resume;
}

Outcome GoUpstairs() {
    const PageAnswer answer = RunEventPage(Question("階段だ", "昇りますか?"));
    if (!answer.acknowledged) return Outcome::Quit;
    if (answer.option == 1) return Outcome::Return;
    g_game.position.floor -= 1;
    return Outcome::Resume;
}

// Ten frames a second, and Z counts only from the second frame, so the Z
// that opened the chest does not close the page at once.
Outcome TakeTheKey() {
    for (bool firstFrame = true; PumpMessages() == 0 && ReadKeyboardState(g_game.keyState) == 0;
         firstFrame = false) {
        ClearScreen();
        DrawFieldScreen();
        DrawGraphAt(100, 100, g_game.pictures.openChest, 1);
        PushMessagePage("扉のカギを手に入れた▽", "", "", "", "");
        g_game.doorKey = 1;
        PresentScreen();
        WaitMilliseconds(100);
        if (KeyHeld(kKeyZ) && !firstFrame) return Outcome::Resume;
    }
    return Outcome::Quit;
}

Outcome OpenTheChest() {
    if (g_game.doorKey) return ResumeOnZ(WithPicture(Page("箱は空いている"), g_game.pictures.openChest));
    const PageAnswer answer = RunEventPage(WithPicture(Question("宝箱がある", "開けますか?"), g_game.pictures.closedChest));
    if (!answer.acknowledged) return Outcome::Quit;
    if (answer.option == 1) return Outcome::Return;
    return TakeTheKey();
}

Outcome HearTheWind() {
    return ResumeOnZ(Page("真下から風の音が聞こえる･･", "気のせいだろうか？"));
}

Outcome FallIntoThePit() {
    g_game.position.floor += 1;
    return RunEventPage(Page("落とし穴だ！")).acknowledged ? Outcome::Return : Outcome::Quit;
}

Outcome ReachThePointOfNoReturn() {
    const PageAnswer answer = RunEventPage(Question("これ以上進むと引き返せそうに無い", "進みますか?"));
    if (!answer.acknowledged) return Outcome::Quit;
    if (answer.option == 1) return Outcome::Return;
    RunEndOfContentScene();
    return Outcome::Quit;
}

struct EventCase {
    int floor;
    int x;
    int y;
    int direction;  // kAnyDirection for cell events
    Outcome (*run)();
};

constexpr EventCase kFacingEvents[] = {
    {0, 1, 0, kNorth, ReadTheWriting},
    {0, 1, 0, kWest, VisitHome},
    {1, 1, 1, kWest, OpenTheDoor},
};

constexpr EventCase kCellEvents[] = {
    {0, 2, 3, kAnyDirection, GoDownstairs},
    {1, 2, 3, kAnyDirection, GoUpstairs},
    {1, 2, 2, kAnyDirection, OpenTheChest},
    {0, 0, 1, kAnyDirection, HearTheWind},
    {0, 3, 0, kAnyDirection, FallIntoThePit},
    {1, 0, 0, kAnyDirection, ReachThePointOfNoReturn},
};

bool Matches(const EventCase& event) {
    const FieldPosition& position = g_game.position;
    return position.floor == event.floor && position.x == event.x && position.y == event.y &&
           (event.direction == kAnyDirection || position.direction == event.direction);
}

// The cases are tested one after the other against the position as it is
// then, so a case that an earlier one moved the hero away from is skipped.
template <std::size_t N>
Outcome RunMatchingEvents(const EventCase (&events)[N]) {
    for (const EventCase& event : events) {
        if (!Matches(event)) continue;
        const Outcome outcome = event.run();
        if (outcome != Outcome::Return) return outcome;
    }
    return Outcome::Return;
}

}  // namespace

Outcome RunFacingEvent() { return RunMatchingEvents(kFacingEvents); }

Outcome RunCellEvent() { return RunMatchingEvents(kCellEvents); }

Outcome RestAtHome() {
    Character& hero = g_game.hero;
    g_game.position = FieldPosition{0, 0, 0, kEast};
    hero.hp = hero.maxHp;
    hero.mp = hero.maxMp;
    if (g_game.homePicture == 0) g_game.homePicture = LoadGraphFromFile("data\\jita.png", 0);
    int counter = kFramesBeforeLeavingHome;
    int option = 0;
    while (PumpMessages() == 0 && ReadKeyboardState(g_game.keyState) == 0) {
        if (counter < 0) counter = 0;
        counter -= 1;
        ClearScreen();
        DrawFieldScreen();
        DrawGraphAt(30, 30, g_game.homePicture, 0);
        PushMessagePage("疲れが取れた気がする。", "外へ出ますか?", "　出る　やだな", g_game.homeReply, "");
        option = HandleEventPrompt(option);
        if (KeyHeld(kKeyZ) && counter < 1) {
            if (option == 1) {
                g_game.homeReply = "ねむい・・";
            } else {
                g_game.position = FieldPosition{0, 1, 0, kEast};
                return Outcome::Resume;
            }
        }
        PresentScreen();
    }
    return Outcome::Quit;
}

}  // namespace vorlindo
