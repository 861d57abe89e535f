// Every picture of the game besides the view pieces (dungeon_view.h). Each
// function paints one file's picture at the size and layout the game draws
// it with; the caller owns the returned surface.
#pragma once

#include <cairo.h>

namespace assetgen {

// backdrop.cpp
cairo_surface_t* PaintCaveBackground();  // doukutu.jpg, 640 × 480, behind the whole field screen

// title_picture.cpp
cairo_surface_t* PaintTitle();  // title.png, 640 × 480; menu bands y 200-250 and 300-350

// name_pictures.cpp
cairo_surface_t* PaintKeyboard();   // name.png, 640 × 480; kana grid of 38 × 39 cells from (14, 255)
cairo_surface_t* PaintNameStrip();  // name2.png, 240 × 43; one 40-pixel cell per kana

// hud_pictures.cpp
cairo_surface_t* PaintViewFrame();     // waku1.PNG, 340 × 330, drawn at (20, 10) around the view
cairo_surface_t* PaintMessageFrame();  // waku2.PNG, 414 × 124, drawn at (28, 343) around the message box
cairo_surface_t* PaintBars();          // ber.PNG, 250 × 100: HP back, MP back, HP fill, MP fill

// hero.cpp
cairo_surface_t* PaintHero();  // towa.png, 250 × 235, drawn at (380, 30)

// enemy.cpp
cairo_surface_t* PaintEnemy(bool defeated);  // teki.png / tekisibou.png, 320 × 300 over the view

// props.cpp
cairo_surface_t* PaintChest(bool open);  // takara1.PNG / takara2.PNG, 180 × 180, drawn at (100, 100)
cairo_surface_t* PaintHome();            // jita.png, 320 × 300, covers the view

}  // namespace assetgen
