// SDL events to window messages.

#include "player/shell/event_translation.h"

#include "player/shell/window_messages.h"

namespace velvica::player {
namespace {

// Bit 30 of a key message's lparam: the key was already down (auto-repeat); the low word is
// the repeat count.
constexpr std::intptr_t kKeyRepeatCount = 1;
constexpr std::intptr_t kKeyWasDown = std::intptr_t{1} << 30;

// The result 10 means "not a keypad digit"; VirtualKeyOf tests for a value below 10 before adding
// it to VK_NUMPAD0.
std::uint32_t KeypadDigit(SDL_Keycode sym) {
    switch (sym) {
        case SDLK_KP_0:
            return 0;
        case SDLK_KP_1:
            return 1;
        case SDLK_KP_2:
            return 2;
        case SDLK_KP_3:
            return 3;
        case SDLK_KP_4:
            return 4;
        case SDLK_KP_5:
            return 5;
        case SDLK_KP_6:
            return 6;
        case SDLK_KP_7:
            return 7;
        case SDLK_KP_8:
            return 8;
        case SDLK_KP_9:
            return 9;
        default:
            return 10;
    }
}

// Takes SDL's button number, not a mask. Extra buttons give 0, and Translate drops their events.
std::uint32_t ButtonBit(std::uint8_t button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return MK_LBUTTON;
        case SDL_BUTTON_RIGHT:
            return MK_RBUTTON;
        case SDL_BUTTON_MIDDLE:
            return MK_MBUTTON;
        default:
            return 0;
    }
}

// SDL's mask cannot be passed on as it is, since its bits are ordered differently: the right
// button is bit value 4 in SDL but 2 in MK_RBUTTON.
std::uint32_t ButtonsOfMask(std::uint32_t mask) {
    std::uint32_t buttons = 0;
    if ((mask & SDL_BUTTON_LMASK) != 0) {
        buttons |= MK_LBUTTON;
    }
    if ((mask & SDL_BUTTON_RMASK) != 0) {
        buttons |= MK_RBUTTON;
    }
    if ((mask & SDL_BUTTON_MMASK) != 0) {
        buttons |= MK_MBUTTON;
    }
    return buttons;
}

}  // namespace

// The order of the tests decides which key wins. Letters go by what the layout produces, so a
// digit-row key that yields a letter counts as that letter; only then is the digit row read by
// position. The result 0 means the key has no virtual key, and Translate then sends nothing.
std::uint32_t VirtualKeyOf(const SDL_Keysym& key) {
    const SDL_Keycode sym = key.sym;
    if (sym >= SDLK_a && sym <= SDLK_z) {
        return VK_A + static_cast<std::uint32_t>(sym - SDLK_a);
    }
    // The digit row gives its digits whatever the layout puts on it (shifted or not).
    if (key.scancode >= SDL_SCANCODE_1 && key.scancode <= SDL_SCANCODE_9) {
        // SDL's scancodes run from 1 to 9 with 0 after them, so 0 needs its own test. The key 3
        // gives VK_0 + 1 + 2, which is VK_0 + 3.
        return VK_0 + 1 + static_cast<std::uint32_t>(key.scancode - SDL_SCANCODE_1);
    }
    if (key.scancode == SDL_SCANCODE_0) {
        return VK_0;
    }
    if (const std::uint32_t digit = KeypadDigit(sym); digit < 10) {
        return VK_NUMPAD0 + digit;
    }
    if (sym >= SDLK_F1 && sym <= SDLK_F12) {
        return VK_F1 + static_cast<std::uint32_t>(sym - SDLK_F1);
    }
    switch (sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return VK_RETURN;
        case SDLK_ESCAPE:
            return VK_ESCAPE;
        case SDLK_SPACE:
            return VK_SPACE;
        case SDLK_PAGEUP:
            return VK_PRIOR;
        case SDLK_PAGEDOWN:
            return VK_NEXT;
        case SDLK_END:
            return VK_END;
        case SDLK_HOME:
            return VK_HOME;
        case SDLK_LEFT:
            return VK_LEFT;
        case SDLK_UP:
            return VK_UP;
        case SDLK_RIGHT:
            return VK_RIGHT;
        case SDLK_DOWN:
            return VK_DOWN;
        case SDLK_INSERT:
            return VK_INSERT;
        case SDLK_DELETE:
            return VK_DELETE;
        case SDLK_KP_PLUS:
            return VK_ADD;
        case SDLK_KP_MINUS:
            return VK_SUBTRACT;
        default:
            break;
    }
    // Layouts without Latin letters: the letter at the key's position.
    if (key.scancode >= SDL_SCANCODE_A && key.scancode <= SDL_SCANCODE_Z &&
        (sym & SDLK_SCANCODE_MASK) == 0 && sym > 0x7F) {
        // Reached only for characters beyond ASCII: a Cyrillic letter on the key at the A position
        // gives VK_A, while ASCII punctuation on a letter position gives 0. The mask test excludes
        // keys without a character, whose codes are also above 0x7F.
        return VK_A + static_cast<std::uint32_t>(key.scancode - SDL_SCANCODE_A);
    }
    return 0;
}

// Joins the buttons remembered from earlier mouse events with the modifiers of this call, so
// buttons_ has to be updated before this is used for a button or motion message.
std::uint32_t EventTranslator::KeyState(const TranslationContext& context) const {
    std::uint32_t state = buttons_;
    if ((context.modifiers & KMOD_SHIFT) != 0) {
        state |= MK_SHIFT;
    }
    if ((context.modifiers & KMOD_CTRL) != 0) {
        state |= MK_CONTROL;
    }
    return state;
}

// Closing the last window makes SDL send a quit event after the close event; the flag lets just
// the first of them become WM_DESTROY.
std::optional<WindowMessage> EventTranslator::Destroy() {
    if (destroyed_) {
        return std::nullopt;
    }
    destroyed_ = true;
    return WindowMessage{WM_DESTROY, 0, 0};
}

std::optional<WindowMessage> EventTranslator::Translate(const SDL_Event& event,
                                                        const TranslationContext& context) {
    // messageEvent_ is a member and not a constant, so it cannot be a case label below. Such an
    // event carries a ready window message: code is the message number, and the two data pointers
    // hold wparam and lparam as plain integers.
    if (event.type == messageEvent_) {
        return WindowMessage{static_cast<std::uint32_t>(event.user.code),
                             reinterpret_cast<std::uintptr_t>(event.user.data1),
                             reinterpret_cast<std::intptr_t>(event.user.data2)};
    }
    switch (event.type) {
        case SDL_KEYDOWN: {
            const std::uint32_t key = VirtualKeyOf(event.key.keysym);
            if (key == 0) {
                return std::nullopt;
            }
            // A first press has lparam 1; an auto-repeat has bit 30 set as well, giving
            // 0x40000001.
            return WindowMessage{WM_KEYDOWN, key,
                                 kKeyRepeatCount | (event.key.repeat != 0 ? kKeyWasDown : 0)};
        }
        case SDL_MOUSEMOTION:
            // The motion event reports all the buttons held, so this replaces the remembered set
            // and corrects it if a press or release was missed.
            buttons_ = ButtonsOfMask(event.motion.state);
            return WindowMessage{WM_MOUSEMOVE, KeyState(context),
                                 MakeLParam(event.motion.x, event.motion.y)};
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const std::uint32_t bit = ButtonBit(event.button.button);
            if (bit == 0) {
                return std::nullopt;
            }
            const bool down = event.type == SDL_MOUSEBUTTONDOWN;
            // Done before the message is chosen, so a right or middle release that sends no
            // message still clears its bit. A press message includes its own button in the key
            // state, and a release message does not.
            buttons_ = down ? (buttons_ | bit) : (buttons_ & ~bit);
            std::uint32_t message = 0;
            if (bit == MK_LBUTTON) {
                // Every second click of a quick series is the double click.
                const bool second = event.button.clicks >= 2 && event.button.clicks % 2 == 0;
                // Click counts 1, 2, 3, 4 give down, double click, down, double click. A count of
                // 0 is even too, and the lower bound keeps it a plain press.
                message = !down ? WM_LBUTTONUP : (second ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN);
            } else if (down) {
                message = bit == MK_RBUTTON ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
            } else {
                return std::nullopt;  // the tables have no use for these releases
            }
            return WindowMessage{message, KeyState(context),
                                 MakeLParam(event.button.x, event.button.y)};
        }
        case SDL_MOUSEWHEEL: {
            std::int32_t notches = event.wheel.y;
            // A flipped direction means the system has inverted the scrolling; negating the value
            // restores the wheel's own direction.
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
                notches = -notches;
            }
            if (notches == 0) {
                return std::nullopt;  // sideways only
            }
            // Wheel messages carry screen coordinates, unlike the other mouse messages here, so
            // the client area's origin is added: origin 100 and mouse 20 give 120.
            const std::int32_t x = context.clientOrigin.x + event.wheel.mouseX;
            const std::int32_t y = context.clientOrigin.y + event.wheel.mouseY;
            return WindowMessage{WM_MOUSEWHEEL,
                                 MakeWheelWParam(notches * kWheelDelta, KeyState(context)),
                                 MakeLParam(x, y)};
        }
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                // SDL sends this event for size changes made by the user and by the program alike.
                // SDL_WINDOWEVENT_RESIZED can follow it for the same change, so handling that as
                // well would send WM_SIZE twice.
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    return WindowMessage{WM_SIZE, 0,
                                         MakeLParam(event.window.data1, event.window.data2)};
                case SDL_WINDOWEVENT_CLOSE:
                    return Destroy();
                default:
                    return std::nullopt;
            }
        case SDL_QUIT:
            return Destroy();
        default:
            return std::nullopt;
    }
}

}  // namespace velvica::player
