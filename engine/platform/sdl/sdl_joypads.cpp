// Game controllers through SDL2. A device SDL knows a controller mapping for
// is read through the game controller interface, so that its buttons come in
// the usual order (A, B, X, Y, shoulders, back, start, stick presses) and its
// D-pad as hat 0; any other device is read as a raw joystick. SDL applies no
// dead zone: the engine does.
#include "platform/sdl/sdl_joypads.h"

#include <SDL.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "text/encoding.h"

namespace qv {

namespace {

// At most this many devices can be open at once; Open fails once every slot holds a device.
constexpr int kMaxOpen = 16;

// Game controller buttons in the order a classic pad numbers them.
const SDL_GameControllerButton kControllerButtons[] = {
    SDL_CONTROLLER_BUTTON_A,         SDL_CONTROLLER_BUTTON_B,          SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,         SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,      SDL_CONTROLLER_BUTTON_START,      SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_CONTROLLER_BUTTON_GUIDE,
};
// The triggers follow as buttons 12 and 13 once pressed half way.
constexpr int kTriggerHalf = 16384;

// One open slot. An id of -1 marks it free, so Find(-1) returns the first free slot. With a
// controller, joystick is the controller's own joystick and is not closed on its own.
struct Opened {
    int id = -1;
    SDL_Joystick* joystick = nullptr;
    SDL_GameController* controller = nullptr;  // null: read as a raw joystick
};

// Converts the UTF-8 name to code page 932 and copies at most size - 1 bytes, always adding a
// terminator. For example, with size 8, a 10-byte name keeps 7 bytes. A null name gives an empty
// string.
void CopyName(const char* utf8, char* out, size_t size) {
    if (!out || size == 0) return;
    std::string cp932;
    if (utf8) Utf8ToCp932(utf8, std::strlen(utf8), cp932);
    const size_t n = cp932.size() < size - 1 ? cp932.size() : size - 1;
    std::memcpy(out, cp932.data(), n);
    out[n] = 0;
}

// Builds SDL hat bits from the four D-pad buttons so HatAngle can turn them into an angle. Up and
// right together make SDL_HAT_RIGHTUP, which is 4500. A set that is not one of the eight
// directions, such as up with down, gives -1.
int ControllerDpadAngle(SDL_GameController* c) {
    int hat = 0;
    if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_UP)) hat |= SDL_HAT_UP;
    if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) hat |= SDL_HAT_RIGHT;
    if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN)) hat |= SDL_HAT_DOWN;
    if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT)) hat |= SDL_HAT_LEFT;
    return HatAngle(hat);
}

// Expects out to be cleared first, since buttons are only ORed in. The table's 11 buttons fill
// bits 0 to 10. The loop leaves bit at 11, so the triggers land in bits 11 and 12.
void ReadController(SDL_GameController* c, JoypadReading& out) {
    out.axes[0] = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    out.axes[1] = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
    out.axes[2] = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    out.axes[3] = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY);
    out.hasZAndR = true;
    int bit = 0;
    for (SDL_GameControllerButton b : kControllerButtons) {
        if (SDL_GameControllerGetButton(c, b)) out.buttons |= 1u << bit;
        ++bit;
    }
    if (SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) >= kTriggerHalf) out.buttons |= 1u << bit;
    if (SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) >= kTriggerHalf) out.buttons |= 1u << (bit + 1);
    out.hats[0] = ControllerDpadAngle(c);
}

// Takes at most 4 axes, 32 buttons and 4 hats. A device with two axes leaves axes 2 and 3 at zero,
// and its hasZAndR stays false.
void ReadJoystick(SDL_Joystick* j, JoypadReading& out) {
    const int axes = SDL_JoystickNumAxes(j);
    for (int i = 0; i < 4 && i < axes; ++i) out.axes[i] = SDL_JoystickGetAxis(j, i);
    out.hasZAndR = axes >= 4;
    const int buttons = SDL_JoystickNumButtons(j);
    for (int i = 0; i < 32 && i < buttons; ++i)
        if (SDL_JoystickGetButton(j, i)) out.buttons |= 1u << i;
    const int hats = SDL_JoystickNumHats(j);
    for (int i = 0; i < 4 && i < hats; ++i) out.hats[i] = HatAngle(SDL_JoystickGetHat(j, i));
}

class SdlJoypadService final : public JoypadService {
public:
    explicit SdlJoypadService(bool virtualOnly) : virtualOnly_(virtualOnly) {}

    // Calling Start again after it has succeeded does nothing.
    bool Start() override {
        if (started_) return true;
        started_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0;
        // The headless window reads no SDL events: its pads tell of plugging
        // in themselves, and the state is read straight from the devices.
        if (started_ && virtualOnly_) {
            SDL_JoystickEventState(SDL_IGNORE);
            SDL_GameControllerEventState(SDL_IGNORE);
        }
        return started_;
    }

    // Every slot is closed before the subsystem quits, so no handle outlives it.
    void Stop() override {
        if (!started_) return;
        for (Opened& o : opened_) CloseOpened(o);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
        started_ = false;
    }

    // Counts only the devices Wanted accepts. DeviceId and DeviceIndex use the same filtered
    // order.
    int DeviceCount() override {
        if (!started_) return 0;
        int count = 0;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (Wanted(i)) ++count;
        return count;
    }

    int DeviceId(int index) override {
        if (!started_ || index < 0) return -1;
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (!Wanted(i)) continue;
            // For example, under the virtual-only filter with devices [real, virtual, virtual],
            // index 1 skips the real one and returns the instance ID of device 2.
            if (index-- == 0) return SDL_JoystickGetDeviceInstanceID(i);
        }
        return -1;
    }

    // An id that is already open returns true without taking a second slot.
    bool Open(int id) override {
        if (Find(id)) return true;
        const int index = DeviceIndex(id);
        Opened* slot = Find(-1);
        if (index < 0 || !slot) return false;
        // The controller interface is tried first. If it fails, the device falls back to a raw
        // joystick.
        if (SDL_IsGameController(index)) {
            slot->controller = SDL_GameControllerOpen(index);
            slot->joystick = slot->controller ? SDL_GameControllerGetJoystick(slot->controller) : nullptr;
        }
        if (!slot->joystick) slot->joystick = SDL_JoystickOpen(index);
        if (!slot->joystick) return false;
        // The id is set only on success, so a failed open leaves the slot free.
        slot->id = id;
        return true;
    }

    void Close(int id) override {
        if (Opened* o = Find(id)) CloseOpened(*o);
    }

    bool IsOpenAndAttached(int id) override {
        const Opened* o = Find(id);
        return o && SDL_JoystickGetAttached(o->joystick);
    }

    bool Read(int id, JoypadReading& out) override {
        // Hats start at -1, so a hat the device lacks reads as centred. An unknown or unplugged id
        // returns false with this cleared reading.
        out = JoypadReading{};
        for (int& hat : out.hats) hat = -1;
        Opened* o = Find(id);
        if (!o || !SDL_JoystickGetAttached(o->joystick)) return false;
        // This refreshes the device state. The virtual-only service ignores joystick events, so
        // this call is what updates it.
        SDL_JoystickUpdate();
        if (o->controller) ReadController(o->controller, out);
        else ReadJoystick(o->joystick, out);
        return true;
    }

    void Names(int id, char* instance, char* product, size_t size) override {
        const Opened* o = Find(id);
        const char* name = o ? SDL_JoystickName(o->joystick) : nullptr;
        // A raw joystick has no mapping name, so its product name is the same as its instance
        // name. An id that is not open gives two empty strings.
        const char* productName = o && o->controller ? SDL_GameControllerName(o->controller) : name;
        CopyName(name, instance, size);
        CopyName(productName, product, size);
    }

    // Zero as the duration: the engine times the vibration and stops it.
    bool Rumble(int id, uint16_t low, uint16_t high) override {
        const Opened* o = Find(id);
        return o && SDL_JoystickRumble(o->joystick, low, high, 0) == 0;
    }

private:
    // The unfiltered service accepts every device. The virtual-only service accepts only SDL's
    // virtual joysticks.
    bool Wanted(int index) const { return !virtualOnly_ || SDL_JoystickIsVirtual(index); }

    int DeviceIndex(int id) const {
        if (!started_ || id < 0) return -1;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (Wanted(i) && SDL_JoystickGetDeviceInstanceID(i) == id) return i;
        return -1;
    }

    Opened* Find(int id) {
        for (Opened& o : opened_)
            if (o.id == id) return &o;
        return nullptr;
    }

    // Closing the controller also releases its joystick, so only one close is made. Resetting the
    // slot frees it again with id -1.
    static void CloseOpened(Opened& o) {
        if (o.controller) SDL_GameControllerClose(o.controller);
        else if (o.joystick) SDL_JoystickClose(o.joystick);
        o = Opened{};
    }

    bool virtualOnly_;
    bool started_ = false;
    Opened opened_[kMaxOpen];
};

}  // namespace

// Hundredths of a degree in 45-degree steps, clockwise from up. Any other bit pattern, centred
// included, gives -1.
int HatAngle(int sdlHat) {
    switch (sdlHat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return -1;
    }
}

// The inverse of HatAngle. For example, 9000 gives SDL_HAT_RIGHT. Any angle that is not one of the
// eight listed values gives SDL_HAT_CENTERED.
int SdlHatFromAngle(int angle) {
    for (int hat : {SDL_HAT_UP, SDL_HAT_RIGHTUP, SDL_HAT_RIGHT, SDL_HAT_RIGHTDOWN, SDL_HAT_DOWN, SDL_HAT_LEFTDOWN,
                    SDL_HAT_LEFT, SDL_HAT_LEFTUP})
        if (HatAngle(hat) == angle) return hat;
    return SDL_HAT_CENTERED;
}

JoypadService& SdlJoypads() {
    // Each service is a single static object, created on the first call.
    static SdlJoypadService service(false);
    return service;
}

JoypadService& VirtualSdlJoypads() {
    static SdlJoypadService service(true);
    return service;
}

}  // namespace qv
