// Game controllers of the headless platform: SDL's virtual joysticks, so
// that the engine reads them through the same SDL code as a pad on the desk.
// A pad is a raw joystick with 4 axes, 32 buttons and 4 hats; the engine
// hears of plugging in and pulling out through the window's messages.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/headless/headless.h"
#include "platform/headless/headless_joypads.h"
#include "platform/sdl/sdl_joypads.h"

namespace qv::headless {

namespace {

// One slot per pad number. A slot whose control is null is unplugged, and every field returns to
// its default when the pad is pulled out.
struct Pad {
    SDL_Joystick* control = nullptr;  // our own handle, through which the state is set
    int id = -1;
    // Filled with "Headless pad N" on connect; the descriptor's name points at this buffer.
    char name[32] = {};
    int low = 0, high = 0;            // the motors as the engine last set them
};
// Pad number n (1 to kMaxPads) lives in slot n - 1; PadAt maps numbers to slots and returns null
// outside that range.
Pad g_pads[kMaxPads];
// Set once SDL's joystick subsystem has started here, so ResetPads quits it only if this file
// started it.
bool g_subsystem = false;

Pad* PadAt(int pad) { return pad >= 1 && pad <= kMaxPads ? &g_pads[pad - 1] : nullptr; }

// SDL's rumble callback for a virtual pad: userdata is the Pad given in ConnectPad's descriptor.
// The raw motor strengths are stored for PadRumble to report, and returning 0 reports success.
int SDLCALL RecordRumble(void* userdata, Uint16 low, Uint16 high) {
    Pad* pad = static_cast<Pad*>(userdata);
    pad->low = low;
    pad->high = high;
    return 0;
}

// Detaching takes a device index, and indices shift as joysticks come and go, so the index is
// found again from the pad's instance id. Returns -1 when no attached device has that id.
int DeviceIndexOf(int id) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
    return -1;
}

// The pad of a state line, plugged in first when it is not yet.
Pad* ConnectedPad(int pad) {
    Pad* p = PadAt(pad);
    if (!p) return nullptr;
    // A script may press a button on a pad it never connected; the pad is plugged in first.
    if (!p->control && !ConnectPad(pad)) return nullptr;
    return p;
}

// Accepts only a whole decimal word inside [low, high]. With a range of 1-32, "12x", "" and "40"
// all fail, and out is left untouched on failure.
bool ParseNumber(const std::string& word, int low, int high, int& out) {
    char* end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || *end != 0 || v < low || v > high) return false;
    out = int(v);
    return true;
}

struct Direction {
    const char* word;
    int angle;
};
// Angles are hundredths of a degree clockwise from up, so "right" is 9000 for 90 degrees; -1
// stands for centred.
const Direction kDirections[] = {
    {"centred", -1},     {"up", 0},       {"up-right", 4500},  {"right", 9000},   {"down-right", 13500},
    {"down", 18000},     {"down-left", 22500}, {"left", 27000}, {"up-left", 31500},
};

}  // namespace

bool ConnectPad(int pad) {
    Pad* p = PadAt(pad);
    if (!p) return false;
    if (p->control) return true;
    // The subsystem starts on the first connect; a start that failed is tried again on the next
    // connect.
    if (!g_subsystem) g_subsystem = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    if (!g_subsystem) return false;
    std::snprintf(p->name, sizeof p->name, "Headless pad %d", pad);
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;  // no controller mapping: buttons keep their numbers
    desc.naxes = 4;
    desc.nbuttons = 32;
    desc.nhats = 4;
    desc.name = p->name;
    desc.userdata = p;
    desc.Rumble = RecordRumble;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) return false;
    // The attach call returns the new device's index; this handle is then used to set the pad's
    // state.
    p->control = SDL_JoystickOpen(index);
    // A pad that attached but could not be opened is detached again, so no device is left that the
    // code cannot control.
    if (!p->control) {
        SDL_JoystickDetachVirtual(index);
        return false;
    }
    p->id = SDL_JoystickInstanceID(p->control);
    p->low = p->high = 0;
    PostWindowMessage(MessageKind::kJoypadsChanged);
    return true;
}

bool DisconnectPad(int pad) {
    Pad* p = PadAt(pad);
    if (!p || !p->control) return false;
    SDL_JoystickClose(p->control);
    // The handle is closed first, then the index is looked up from the id saved at connect.
    const int index = DeviceIndexOf(p->id);
    if (index >= 0) SDL_JoystickDetachVirtual(index);
    *p = Pad{};
    PostWindowMessage(MessageKind::kJoypadsChanged);
    return true;
}

bool SetPadButton(int pad, int button, bool down) {
    Pad* p = ConnectedPad(pad);
    // Scripts number buttons 1-32 and SDL numbers them 0-31, so "button 3" sets SDL button 2.
    return p && button >= 1 && button <= 32 && SDL_JoystickSetVirtualButton(p->control, button - 1, down) == 0;
}

bool SetPadAxis(int pad, int axis, int value) {
    Pad* p = ConnectedPad(pad);
    return p && axis >= 0 && axis <= 3 && value >= -32768 && value <= 32767 &&
           SDL_JoystickSetVirtualAxis(p->control, axis, Sint16(value)) == 0;
}

bool SetPadHat(int pad, int hat, int angle) {
    Pad* p = ConnectedPad(pad);
    return p && hat >= 0 && hat <= 3 && SDL_JoystickSetVirtualHat(p->control, hat, Uint8(SdlHatFromAngle(angle))) == 0;
}

// Motor values are zero for an unknown pad number and after a disconnect. The result is true only
// while the pad is plugged in.
bool PadRumble(int pad, int& low, int& high) {
    const Pad* p = PadAt(pad);
    low = p ? p->low : 0;
    high = p ? p->high : 0;
    return p && p->control;
}

void ResetPads() {
    for (int pad = 1; pad <= kMaxPads; ++pad) {
        Pad* p = PadAt(pad);
        if (!p->control) continue;
        SDL_JoystickClose(p->control);
        const int index = DeviceIndexOf(p->id);
        if (index >= 0) SDL_JoystickDetachVirtual(index);
        *p = Pad{};
    }
    if (g_subsystem) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    g_subsystem = false;
}

bool ParsePadEvent(const std::vector<std::string>& w, PadEvent& out, std::string& reason) {
    out = PadEvent{};
    // w[0] is the frame and w[1] is "pad", so the pad number is w[2] and the verb is w[3].
    if (w.size() < 4 || !ParseNumber(w[2], 1, kMaxPads, out.pad)) {
        reason = "a pad line reads 'pad 1-8 connect|disconnect|button|axis|hat ...'";
        return false;
    }
    const std::string& what = w[3];
    if ((what == "connect" || what == "disconnect") && w.size() == 4) {
        out.kind = what == "connect" ? PadEvent::kConnect : PadEvent::kDisconnect;
    } else if (what == "button" && w.size() == 6 && ParseNumber(w[4], 1, 32, out.index) &&
               (w[5] == "down" || w[5] == "up")) {
        out.kind = PadEvent::kButton;
        out.value = w[5] == "down";
    } else if (what == "axis" && w.size() == 6 && ParseNumber(w[4], 0, 3, out.index) &&
               ParseNumber(w[5], -32768, 32767, out.value)) {
        out.kind = PadEvent::kAxis;
    } else if (what == "hat" && w.size() == 6 && ParseNumber(w[4], 0, 3, out.index)) {
        // If w[5] names no direction, kind stays kNone and the error below is given.
        for (const Direction& d : kDirections)
            if (w[5] == d.word) out.kind = PadEvent::kHat, out.value = d.angle;
    }
    if (out.kind != PadEvent::kNone) return true;
    reason = "bad pad line: 'button 1-32 down|up', 'axis 0-3 -32768..32767', 'hat 0-3 up|up-right|...|centred', "
             "'connect' or 'disconnect'";
    return false;
}

// The setters' results are dropped, and kNone does nothing.
void ApplyPadEvent(const PadEvent& e) {
    switch (e.kind) {
    case PadEvent::kConnect: ConnectPad(e.pad); break;
    case PadEvent::kDisconnect: DisconnectPad(e.pad); break;
    case PadEvent::kButton: SetPadButton(e.pad, e.index, e.value != 0); break;
    case PadEvent::kAxis: SetPadAxis(e.pad, e.index, e.value); break;
    case PadEvent::kHat: SetPadHat(e.pad, e.index, e.value); break;
    case PadEvent::kNone: break;
    }
}

}  // namespace qv::headless
