// The dungeon screen: the first-person view composed of wall strips, the
// hero's picture, the message box and the HP and MP bars.
#include <cmath>
#include <cstdint>

#include "QvLib.h"
#include "field.h"
#include "scenes.h"
#include "state.h"

namespace vorlindo {

namespace {

constexpr int kViewLeft = 30;
constexpr int kViewTop = 30;
constexpr int kViewHeight = 300;
// Also the width of each cell cut from the bar picture, so a full bar fills its picture exactly.
constexpr int kBarWidth = 250;
constexpr int kBarHeight = 25;

// Where each piece is cut from its picture (1-3, its column and width) and
// where it stands in the view.
struct PieceCut {
    // 1-based: the piece is cut from viewSources[source - 1].
    int source;
    int sourceX;
    int width;
    int drawX;
};
// In every entry drawX equals kViewLeft plus sourceX. For example, kB1 is cut at column 97 and
// drawn at 127, so each strip keeps its place from the full-view picture it comes from.
constexpr PieceCut kCuts[kViewPieceCount] = {
    {1, 0, 97, 30},  {1, 97, 28, 127},  {1, 195, 28, 225}, {1, 223, 97, 253},
    {2, 0, 33, 30},  {2, 33, 64, 63},   {2, 97, 126, 127}, {2, 223, 64, 253}, {2, 287, 33, 317},
    {3, 0, 33, 30},  {3, 33, 254, 63},  {3, 287, 33, 317},
};

enum Side { kAhead, kLeftSide, kRightSide };

// A piece shows when the side of the cell at (right, back) is closed. Far
// walls come first so that nearer walls cover them.
struct ViewTest {
    int right;
    int back;
    Side side;
    ViewPiece piece;
};
// back is negative ahead: kB1's (0, -2) is the cell two ahead, and its left wall is tested. The
// hero's own cell (kA3 to kC3) is tested last, so those walls cover all others.
constexpr ViewTest kViewTests[kViewPieceCount] = {
    {-1, -1, kAhead, kA1},    {0, -2, kLeftSide, kB1}, {0, -2, kRightSide, kC1}, {1, -1, kAhead, kD1},
    {-1, 0, kAhead, kA2},     {0, -1, kLeftSide, kB2}, {0, -1, kAhead, kC2},     {0, -1, kRightSide, kD2},
    {1, 0, kAhead, kE2},      {0, 0, kLeftSide, kA3},  {0, 0, kAhead, kB3},      {0, 0, kRightSide, kC3},
};

// Directions run 0 north, 1 east, 2 south, 3 west, so left is three quarter turns on and right
// one. Facing west (3), the left side is south (2) and the right side is north (0).
int SideDirection(Side side, int direction) {
    if (side == kLeftSide) return (direction + 3) % 4;
    if (side == kRightSide) return (direction + 1) % 4;
    return direction;
}

}  // namespace

// A rotation by quarter turns, computed in floating point; the factor 1.001
// makes the truncation land on the exact integers.
CellOffset RelativeCell(int right, int back, int direction) {
    // Facing south (2) with back -1, cos θ is just above -1, so y would be 0.99999999 and truncate
    // to 0. Times 1.001 it is about 1.001, giving 1, one step south, while the tiny sin θ terms
    // still truncate to 0.
    const double theta = direction * 90 * 3.1415926 / 180;
    const double x = (right * std::cos(theta) - back * std::sin(theta)) * 1.001;
    const double y = (right * std::sin(theta) + back * std::cos(theta)) * 1.001;
    return {static_cast<int>(x), static_cast<int>(y)};
}

int VisibleViewPieces(const FieldPosition& position, ViewPiece pieces[kViewPieceCount]) {
    int count = 0;
    for (const ViewTest& test : kViewTests) {
        const CellOffset offset = RelativeCell(test.right, test.back, position.direction);
        const uint32_t cell = CellAt(position.floor, position.x + offset.x, position.y + offset.y);
        // A cell off the floor reads 0, so every side counts as closed and its piece is drawn.
        if (!(cell & OpenBit(SideDirection(test.side, position.direction)))) pieces[count++] = test.piece;
    }
    return count;
}

int BarWidth(int32_t value, int32_t maximum) {
    if (maximum <= 0) return 0;
    // The product is taken in 64 bits so that a large value times 250 cannot overflow; hp 37 of
    // 100 gives 92.
    return static_cast<int>(int64_t{value} * kBarWidth / maximum);
}

// Runs at every field start and loads every picture again.
void LoadFieldPictures() {
    FieldPictures& pictures = g_game.pictures;
    pictures.background = LoadGraphFromFile("data\\doukutu.jpg", 0);
    pictures.viewFrame = LoadGraphFromFile("data\\waku1.PNG", 0);
    pictures.messageFrame = LoadGraphFromFile("data\\waku2.PNG", 0);
    pictures.farView = LoadGraphFromFile("data\\背景0.PNG", 0);
    pictures.closedChest = LoadGraphFromFile("data\\takara1.PNG", 0);
    pictures.openChest = LoadGraphFromFile("data\\takara2.PNG", 0);
    LoadDivGraphFromFile("data\\ber.PNG", 4, 1, 4, kBarWidth, kBarHeight, pictures.bars, 0);
    pictures.viewSources[0] = LoadGraphFromFile("data\\背景1.PNG", 0);
    pictures.viewSources[1] = LoadGraphFromFile("data\\背景2.PNG", 0);
    pictures.viewSources[2] = LoadGraphFromFile("data\\背景3.PNG", 0);
    for (int piece = 0; piece < kViewPieceCount; ++piece) {
        const PieceCut& cut = kCuts[piece];
        pictures.view[piece] =
            CreateSubGraph(cut.sourceX, 0, cut.width, kViewHeight, pictures.viewSources[cut.source - 1]);
    }
}

void DrawFieldScreen() {
    const FieldPictures& pictures = g_game.pictures;
    const Character& hero = g_game.hero;
    // Drawing order sets what covers what: background, black panels, hero, far view, walls far to
    // near, text, the battle overlay, then the frames.
    DrawGraphAt(0, 0, pictures.background, 0);
    const uint32_t black = MakeColor(0, 0, 0);
    DrawRectangle(30, 345, 440, 465, black, 1);
    DrawRectangle(445, 335, 630, 465, black, 1);
    DrawGraphAt(380, 30, hero.picture, 1);
    DrawGraphAt(kViewLeft, kViewTop, pictures.farView, 0);

    ViewPiece pieces[kViewPieceCount];
    const int count = VisibleViewPieces(g_game.position, pieces);
    // The pieces come in kViewTests order, so nearer walls are drawn over farther ones.
    for (int i = 0; i < count; ++i) DrawGraphAt(kCuts[pieces[i]].drawX, kViewTop, pictures.view[pieces[i]], 0);

    // Only the last kPageLines history entries are shown, 20 pixels apart. Each goes in as a %s
    // argument, so its own characters are never read as format codes.
    const int firstVisible = MessageHistory::kLines - MessageHistory::kPageLines;
    for (int i = 0; i < MessageHistory::kPageLines; ++i) {
        DrawFormattedTextToHandle(45, 355 + 20 * i, kTextColor, g_game.font, "%s",
                                  g_game.history.lines[firstVisible + i].c_str());
    }
    // Battles set this to the enemy's picture; 0 means none.
    if (g_game.overlayPicture != 0) DrawGraphAt(kViewLeft, kViewTop, g_game.overlayPicture, 1);
    DrawGraphAt(20, 10, pictures.viewFrame, 1);
    DrawGraphAt(28, 343, pictures.messageFrame, 1);

    DrawGraphAt(380, 270, pictures.bars[0], 0);
    DrawGraphAt(380, 295, pictures.bars[1], 0);
    // bars[0] and bars[1] are full-width backings. The fills bars[2] and bars[3] are cut to
    // BarWidth from their left edge, so a hero at half HP shows 125 pixels.
    DrawGraphPart(380, 270, 0, 0, BarWidth(hero.hp, hero.maxHp), kBarHeight, pictures.bars[2], 0, 0);
    DrawGraphPart(380, 295, 0, 0, BarWidth(hero.mp, hero.maxMp), kBarHeight, pictures.bars[3], 0, 0);
}

}  // namespace vorlindo
