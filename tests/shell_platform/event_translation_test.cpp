// SDL events to window messages, on synthetic events: the key table's virtual-key codes, the
// mouse's key-state word and coordinates, double clicks, the wheel in screen coordinates,
// size changes, closing, and posted messages.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "player/shell/event_translation.h"
#include "player/shell/window_messages.h"

namespace velvica::player {
namespace {

// The event type handed to each translator as the one that carries posted messages. The offset
// from SDL_USEREVENT shows that the translator goes by the number it was given.
constexpr std::uint32_t kMessageEvent = SDL_USEREVENT + 5;

// Builds a key press with both the layout's symbol and the physical place, since the translation
// draws on either. Like the other builders it starts from a zeroed event, so fields left unset are
// 0.
SDL_Event Key(SDL_Keycode sym, SDL_Scancode scancode, bool repeat = false) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = sym;
    event.key.keysym.scancode = scancode;
    event.key.repeat = repeat ? 1 : 0;
    return event;
}

SDL_Event Motion(int x, int y, std::uint32_t state) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    // SDL's mask of buttons held during the move, such as SDL_BUTTON_LMASK, not a button number.
    event.motion.state = state;
    return event;
}

SDL_Event Button(bool down, std::uint8_t button, std::uint8_t clicks, int x, int y) {
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = button;
    // SDL's running count of quick clicks: 1 for a single click, 2 for the second of a pair, and
    // so on upward.
    event.button.clicks = clicks;
    event.button.x = x;
    event.button.y = y;
    return event;
}

SDL_Event Wheel(int x, int y, int mouseX, int mouseY, bool flipped = false) {
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.x = x;
    event.wheel.y = y;
    // Pointer position relative to the window, like the other mouse events; the translator has to
    // add the client origin to get screen coordinates.
    event.wheel.mouseX = mouseX;
    event.wheel.mouseY = mouseY;
    // Flipped means that the system has reversed the scroll direction, so the sign of x and y has
    // to be turned back.
    event.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    return event;
}

SDL_Event Window(SDL_WindowEventID id, int data1 = 0, int data2 = 0) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    // The kind of window event sits in this inner field; the outer type is SDL_WINDOWEVENT for all
    // of them.
    event.window.event = id;
    event.window.data1 = data1;
    event.window.data2 = data2;
    return event;
}

// Packs a window message into an SDL user event: the number goes into the 32-bit code, and the two
// parameters travel as the bits of the data pointers, which are never followed.
SDL_Event Posted(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    SDL_Event event{};
    event.type = kMessageEvent;
    event.user.code = static_cast<Sint32>(message);
    event.user.data1 = reinterpret_cast<void*>(wparam);
    event.user.data2 = reinterpret_cast<void*>(lparam);
    return event;
}

struct KeyCase {
    const char* name;
    SDL_Keycode sym;
    SDL_Scancode scancode;
    std::uint32_t virtualKey;  // 0: no message
};

class KeyTranslation : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyTranslation, GivesTheKeyTablesCode) {
    const KeyCase& c = GetParam();
    // Each case gets a fresh translator because a translator remembers things between events, such
    // as held buttons and a close already reported.
    EventTranslator translator(kMessageEvent);
    const std::optional<WindowMessage> message =
        translator.Translate(Key(c.sym, c.scancode), TranslationContext{});
    if (c.virtualKey == 0) {
        EXPECT_FALSE(message.has_value());
        return;
    }
    ASSERT_TRUE(message.has_value());
    // The 1 in lparam is the repeat count of a first press, with the bit for "was already down"
    // clear.
    EXPECT_EQ(*message, (WindowMessage{WM_KEYDOWN, c.virtualKey, 1}));
}

// Letters and digits give the code of their ASCII capital or digit, so A is 65 and 5 is 53. Keypad
// digits are 96 plus the digit, and function keys 111 plus their number, so F7 is 118; F13 lies
// outside the table. Both Enter keys give 13. The names become part of the test names, so they
// have to be unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyTranslation,
    testing::Values(
        KeyCase{"A", SDLK_a, SDL_SCANCODE_A, 65}, KeyCase{"S", SDLK_s, SDL_SCANCODE_S, 83},
        KeyCase{"Z", SDLK_z, SDL_SCANCODE_Z, 90},
        // The letter follows the layout: on AZERTY the key at Q's place is A.
        KeyCase{"AzertyA", SDLK_a, SDL_SCANCODE_Q, 65},
        // Without Latin letters the key's place decides.
        KeyCase{"CyrillicAtF", 0x0430, SDL_SCANCODE_F, 70},
        KeyCase{"Digit0", SDLK_0, SDL_SCANCODE_0, 48},
        KeyCase{"Digit5", SDLK_5, SDL_SCANCODE_5, 53},
        KeyCase{"Digit9", SDLK_9, SDL_SCANCODE_9, 57},
        // The digit row gives digits whatever the layout puts on it.
        KeyCase{"AzertyDigit1", SDLK_AMPERSAND, SDL_SCANCODE_1, 49},
        KeyCase{"Keypad0", SDLK_KP_0, SDL_SCANCODE_KP_0, 96},
        KeyCase{"Keypad5", SDLK_KP_5, SDL_SCANCODE_KP_5, 101},
        KeyCase{"Keypad9", SDLK_KP_9, SDL_SCANCODE_KP_9, 105},
        KeyCase{"KeypadPlus", SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 107},
        KeyCase{"KeypadMinus", SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, 109},
        KeyCase{"KeypadEnter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 13},
        KeyCase{"Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, 13},
        KeyCase{"Esc", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 27},
        KeyCase{"Space", SDLK_SPACE, SDL_SCANCODE_SPACE, 32},
        KeyCase{"PageUp", SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, 33},
        KeyCase{"PageDown", SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, 34},
        KeyCase{"End", SDLK_END, SDL_SCANCODE_END, 35},
        KeyCase{"Home", SDLK_HOME, SDL_SCANCODE_HOME, 36},
        KeyCase{"Left", SDLK_LEFT, SDL_SCANCODE_LEFT, 37},
        KeyCase{"Up", SDLK_UP, SDL_SCANCODE_UP, 38},
        KeyCase{"Right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, 39},
        KeyCase{"Down", SDLK_DOWN, SDL_SCANCODE_DOWN, 40},
        KeyCase{"Insert", SDLK_INSERT, SDL_SCANCODE_INSERT, 45},
        KeyCase{"Delete", SDLK_DELETE, SDL_SCANCODE_DELETE, 46},
        KeyCase{"F1", SDLK_F1, SDL_SCANCODE_F1, 112}, KeyCase{"F7", SDLK_F7, SDL_SCANCODE_F7, 118},
        KeyCase{"F8", SDLK_F8, SDL_SCANCODE_F8, 119},
        KeyCase{"F12", SDLK_F12, SDL_SCANCODE_F12, 123},
        // The main keyboard's plus and minus are not volume keys; modifiers alone say nothing.
        KeyCase{"MainPlus", SDLK_PLUS, SDL_SCANCODE_EQUALS, 0},
        KeyCase{"MainEquals", SDLK_EQUALS, SDL_SCANCODE_EQUALS, 0},
        KeyCase{"MainMinus", SDLK_MINUS, SDL_SCANCODE_MINUS, 0},
        KeyCase{"Shift", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 0},
        KeyCase{"F13", SDLK_F13, SDL_SCANCODE_F13, 0}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(KeyTranslation, AutoRepeatIsAKeyDownThatWasDown) {
    EventTranslator translator(kMessageEvent);
    const auto message =
        translator.Translate(Key(SDLK_DOWN, SDL_SCANCODE_DOWN, true), TranslationContext{});
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->message, WM_KEYDOWN);
    EXPECT_EQ(message->wparam, VK_DOWN);
    // Bit 30 says that the key was already down, and the low 1 is again the repeat count: 1 +
    // 1073741824 = 1073741825.
    EXPECT_EQ(message->lparam, 1 | (std::intptr_t{1} << 30));
}

TEST(KeyTranslation, KeyReleasesSayNothing) {
    EventTranslator translator(kMessageEvent);
    // The same key gives 65 when pressed, so the changed event type alone must be what silences
    // it.
    SDL_Event up = Key(SDLK_a, SDL_SCANCODE_A);
    up.type = SDL_KEYUP;
    EXPECT_FALSE(translator.Translate(up, TranslationContext{}).has_value());
}

// One SDL event, the modifiers held with it, and the message it should give; an empty `expected`
// means no message at all.
struct MouseCase {
    const char* name;
    SDL_Event event;
    std::uint16_t modifiers;
    std::optional<WindowMessage> expected;
};

class MouseTranslation : public testing::TestWithParam<MouseCase> {};

TEST_P(MouseTranslation, CarriesTheKeyStateWordAndClientCoordinates) {
    const MouseCase& c = GetParam();
    EventTranslator translator(kMessageEvent);
    TranslationContext context;
    // The origin isn't zero, so an offset added to a message that needs client coordinates would
    // show, as would one missing from the wheel. Different values for x and y reveal a swap.
    context.clientOrigin = Point{100, 200};
    context.modifiers = c.modifiers;
    EXPECT_EQ(translator.Translate(c.event, context), c.expected);
}

// A press includes its own button in the key-state word, and a release no longer does. Even click
// counts of the left button give a double click and odd ones a plain press, while the right button
// gives a plain press either way. For the wheel the pointer (30, 40) plus the origin (100, 200)
// gives (130, 240); two notches back are 2 * -120 = -240, and a flipped wheel changes the sign.
INSTANTIATE_TEST_SUITE_P(
    Table, MouseTranslation,
    testing::Values(
        MouseCase{"Move", Motion(10, 20, 0), KMOD_NONE,
                  WindowMessage{WM_MOUSEMOVE, 0, MakeLParam(10, 20)}},
        MouseCase{"DragWithShift", Motion(10, 20, SDL_BUTTON_LMASK), KMOD_LSHIFT,
                  WindowMessage{WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, MakeLParam(10, 20)}},
        // Dragged past the window's left and top edges: negative client coordinates.
        MouseCase{"MoveOutside", Motion(-5, -7, SDL_BUTTON_LMASK), KMOD_NONE,
                  WindowMessage{WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(-5, -7)}},
        MouseCase{"LeftDown", Button(true, SDL_BUTTON_LEFT, 1, 30, 40), KMOD_NONE,
                  WindowMessage{WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(30, 40)}},
        MouseCase{"LeftDownWithCtrl", Button(true, SDL_BUTTON_LEFT, 1, 30, 40), KMOD_RCTRL,
                  WindowMessage{WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MakeLParam(30, 40)}},
        MouseCase{
            "LeftDownWithShiftAndCtrl", Button(true, SDL_BUTTON_LEFT, 1, 1, 2),
            KMOD_LSHIFT | KMOD_LCTRL,
            WindowMessage{WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT | MK_CONTROL, MakeLParam(1, 2)}},
        MouseCase{"DoubleClick", Button(true, SDL_BUTTON_LEFT, 2, 30, 40), KMOD_NONE,
                  WindowMessage{WM_LBUTTONDBLCLK, MK_LBUTTON, MakeLParam(30, 40)}},
        // A third quick click starts a new pair.
        MouseCase{"ThirdClick", Button(true, SDL_BUTTON_LEFT, 3, 30, 40), KMOD_NONE,
                  WindowMessage{WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(30, 40)}},
        MouseCase{"FourthClick", Button(true, SDL_BUTTON_LEFT, 4, 30, 40), KMOD_NONE,
                  WindowMessage{WM_LBUTTONDBLCLK, MK_LBUTTON, MakeLParam(30, 40)}},
        MouseCase{"LeftUp", Button(false, SDL_BUTTON_LEFT, 1, 30, 40), KMOD_NONE,
                  WindowMessage{WM_LBUTTONUP, 0, MakeLParam(30, 40)}},
        MouseCase{"RightDown", Button(true, SDL_BUTTON_RIGHT, 1, 5, 6), KMOD_NONE,
                  WindowMessage{WM_RBUTTONDOWN, MK_RBUTTON, MakeLParam(5, 6)}},
        MouseCase{"RightQuickSecondClick", Button(true, SDL_BUTTON_RIGHT, 2, 5, 6), KMOD_NONE,
                  WindowMessage{WM_RBUTTONDOWN, MK_RBUTTON, MakeLParam(5, 6)}},
        MouseCase{"RightUp", Button(false, SDL_BUTTON_RIGHT, 1, 5, 6), KMOD_NONE, std::nullopt},
        MouseCase{"MiddleDown", Button(true, SDL_BUTTON_MIDDLE, 1, 5, 6), KMOD_NONE,
                  WindowMessage{WM_MBUTTONDOWN, MK_MBUTTON, MakeLParam(5, 6)}},
        MouseCase{"SideButton", Button(true, SDL_BUTTON_X1, 1, 5, 6), KMOD_NONE, std::nullopt},
        // The wheel: 120 per notch, the pointer in screen coordinates.
        MouseCase{"WheelForward", Wheel(0, 1, 30, 40), KMOD_NONE,
                  WindowMessage{WM_MOUSEWHEEL, MakeWheelWParam(120, 0), MakeLParam(130, 240)}},
        MouseCase{"WheelBackTwoNotches", Wheel(0, -2, 0, 0), KMOD_NONE,
                  WindowMessage{WM_MOUSEWHEEL, MakeWheelWParam(-240, 0), MakeLParam(100, 200)}},
        MouseCase{"WheelFlipped", Wheel(0, 1, 30, 40, true), KMOD_NONE,
                  WindowMessage{WM_MOUSEWHEEL, MakeWheelWParam(-120, 0), MakeLParam(130, 240)}},
        MouseCase{
            "WheelWithShift", Wheel(0, 1, 30, 40), KMOD_RSHIFT,
            WindowMessage{WM_MOUSEWHEEL, MakeWheelWParam(120, MK_SHIFT), MakeLParam(130, 240)}},
        MouseCase{"WheelSideways", Wheel(1, 0, 30, 40), KMOD_NONE, std::nullopt}),
    [](const testing::TestParamInfo<MouseCase>& info) { return std::string(info.param.name); });

// SDL's button event names just the button that changed, so the translator has to remember the
// others from earlier events. That is why one translator serves the whole sequence, and why some
// results are thrown away: those calls are made for their effect on its memory.
TEST(MouseTranslation, TheKeyStateWordHoldsEveryButtonStillDown) {
    EventTranslator translator(kMessageEvent);
    const TranslationContext context;
    translator.Translate(Button(true, SDL_BUTTON_RIGHT, 1, 0, 0), context);
    auto left = translator.Translate(Button(true, SDL_BUTTON_LEFT, 1, 0, 0), context);
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(left->wparam, MK_LBUTTON | MK_RBUTTON);
    // A right release gives no message but still has to clear the remembered button. Otherwise the
    // left release below would report MK_RBUTTON instead of 0.
    translator.Translate(Button(false, SDL_BUTTON_RIGHT, 1, 0, 0), context);
    auto up = translator.Translate(Button(false, SDL_BUTTON_LEFT, 1, 0, 0), context);
    ASSERT_TRUE(up.has_value());
    EXPECT_EQ(up->wparam, 0u);
    // The wheel turned while the middle button is held.
    translator.Translate(Button(true, SDL_BUTTON_MIDDLE, 1, 0, 0), context);
    auto wheel = translator.Translate(Wheel(0, 1, 0, 0), context);
    ASSERT_TRUE(wheel.has_value());
    // The held button goes into the low half of wparam, beside the 120 for one notch in the high
    // half.
    EXPECT_EQ(wheel->wparam, MakeWheelWParam(120, MK_MBUTTON));
}

TEST(WindowTranslation, SizeChangesCloseAndQuit) {
    // Shared by all the steps below, because the close and quit checks depend on what this
    // translator has already reported.
    EventTranslator translator(kMessageEvent);
    const TranslationContext context;
    // The new client size travels in lparam, width first and height second.
    EXPECT_EQ(translator.Translate(Window(SDL_WINDOWEVENT_SIZE_CHANGED, 1024, 576), context),
              (WindowMessage{WM_SIZE, 0, MakeLParam(1024, 576)}));
    // The size change follows a resize; moving and exposing say nothing.
    EXPECT_FALSE(translator.Translate(Window(SDL_WINDOWEVENT_RESIZED, 1024, 576), context));
    // Position changes and repaint requests have no counterpart among the messages, so they are
    // dropped rather than passed on with an empty size.
    EXPECT_FALSE(translator.Translate(Window(SDL_WINDOWEVENT_MOVED, 5, 5), context));
    EXPECT_FALSE(translator.Translate(Window(SDL_WINDOWEVENT_EXPOSED), context));
    // The first close gives the destroy message and makes the translator remember that it did.
    EXPECT_EQ(translator.Translate(Window(SDL_WINDOWEVENT_CLOSE), context),
              (WindowMessage{WM_DESTROY, 0, 0}));
    // SDL follows the last window's close with a quit request: destroyed only once.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EXPECT_FALSE(translator.Translate(quit, context));
    // A repeated close is swallowed in the same way, so the window procedure sees one WM_DESTROY
    // however the end is announced.
    EXPECT_FALSE(translator.Translate(Window(SDL_WINDOWEVENT_CLOSE), context));
}

// The other way round from the test above: with no close before it, the quit request itself has to
// bring the destroy message, or the program would never learn that it should end.
TEST(WindowTranslation, AQuitRequestDestroysTheWindow) {
    EventTranslator translator(kMessageEvent);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EXPECT_EQ(translator.Translate(quit, TranslationContext{}), (WindowMessage{WM_DESTROY, 0, 0}));
}

TEST(WindowTranslation, PostedMessagesComeOutAsPosted) {
    EventTranslator translator(kMessageEvent);
    const TranslationContext context;
    // The last entry sets all the bits of wparam and puts lparam beyond 32 bits, so narrowing
    // either on the way through the event would change it. The -3 checks that a negative lparam
    // keeps its sign.
    const std::vector<WindowMessage> posted = {
        {WM_GRAPHNOTIFY, 0, 0},
        {WM_RECORDING_ENDED, 7, -3},
        {WM_POWERBROADCAST, PBT_APMSUSPEND, 0},
        {WM_QUIT, 18, 0},
        {WM_USER + 99, ~std::uintptr_t{0}, std::intptr_t{-1} << 40},
    };
    for (const WindowMessage& message : posted) {
        // The message number comes back from a signed 32-bit field, and the whole message is
        // compared, so parameters that were swapped or altered fail as well.
        EXPECT_EQ(
            translator.Translate(Posted(message.message, message.wparam, message.lparam), context),
            message);
    }
}

}  // namespace
}  // namespace velvica::player
