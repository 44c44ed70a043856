/*
 * Translates Qt key events into libvterm keyboard calls, which then produce the bytes for the
 * child. sendKey tries a fixed order of cases: Return, Enter, Tab, Backspace and Escape first,
 * then cursor, editing and function keys, then keypad keys, then Ctrl combinations through
 * controlByte, and finally the event's text. Each case passes on only the modifiers it allows.
 * wantsKey repeats the same cases to decide whether the terminal claims a key before the window's
 * shortcuts, so the two functions must be changed together.
 */
#include "platform/terminal/TerminalKeyboard.h"

#include <QKeyEvent>

#include <vterm.h>

namespace terminalkeyboard {

namespace {

VTermModifier modifiersOf(Qt::KeyboardModifiers mods)
{
    return VTermModifier(vtermModifiers(mods));
}

// Keeps only the modifier bits named in `keep`; for example, Ctrl+Alt masked with VTERM_MOD_ALT
// leaves Alt alone.
VTermModifier only(VTermModifier mod, int keep)
{
    return VTermModifier(int(mod) & keep);
}

// Editing, cursor and function keys; VTERM_KEY_NONE for others.
VTermKey specialKey(int key)
{
    switch (key) {
    case Qt::Key_Up:
        return VTERM_KEY_UP;
    case Qt::Key_Down:
        return VTERM_KEY_DOWN;
    case Qt::Key_Left:
        return VTERM_KEY_LEFT;
    case Qt::Key_Right:
        return VTERM_KEY_RIGHT;
    case Qt::Key_Home:
        return VTERM_KEY_HOME;
    case Qt::Key_End:
        return VTERM_KEY_END;
    case Qt::Key_PageUp:
        return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown:
        return VTERM_KEY_PAGEDOWN;
    case Qt::Key_Insert:
        return VTERM_KEY_INS;
    case Qt::Key_Delete:
        return VTERM_KEY_DEL;
    default:
        break;
    }
    // Qt's F1 to F35 codes are consecutive, so F5 becomes VTERM_KEY_FUNCTION(5).
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return VTermKey(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1));
    return VTERM_KEY_NONE;
}

VTermKey keypadKey(int key)
{
    // Qt's digit codes are consecutive, so Key_7 becomes VTERM_KEY_KP_0 + 7.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return VTermKey(VTERM_KEY_KP_0 + (key - Qt::Key_0));
    switch (key) {
    case Qt::Key_Asterisk:
        return VTERM_KEY_KP_MULT;
    case Qt::Key_Plus:
        return VTERM_KEY_KP_PLUS;
    case Qt::Key_Comma:
        return VTERM_KEY_KP_COMMA;
    case Qt::Key_Minus:
        return VTERM_KEY_KP_MINUS;
    case Qt::Key_Period:
        return VTERM_KEY_KP_PERIOD;
    case Qt::Key_Slash:
        return VTERM_KEY_KP_DIVIDE;
    case Qt::Key_Equal:
        return VTERM_KEY_KP_EQUAL;
    default:
        return VTERM_KEY_NONE;
    }
}

// True when every UTF-16 unit is a C0 control or DEL, and also for empty text; sendKey and
// wantsKey refuse such text.
bool isControlText(const QString &text)
{
    for (const QChar ch : text)
        if (ch.unicode() >= 0x20 && ch.unicode() != 0x7f)
            return false;
    return true;
}

} // namespace

// Ctrl with a letter gives 1 to 26: Key_C is Key_A + 2, so it yields 0x03. Digits 2 to 8 share
// their bytes with @, [, \, ], ^, _ and ?.
int controlByte(int qtKey)
{
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return qtKey - Qt::Key_A + 1;
    switch (qtKey) {
    case Qt::Key_Space:
    case Qt::Key_At:
    case Qt::Key_2:
        return 0x00;
    case Qt::Key_BracketLeft:
    case Qt::Key_3:
        return 0x1b;
    case Qt::Key_Backslash:
    case Qt::Key_4:
        return 0x1c;
    case Qt::Key_BracketRight:
    case Qt::Key_5:
        return 0x1d;
    case Qt::Key_AsciiCircum:
    case Qt::Key_6:
        return 0x1e;
    case Qt::Key_Underscore:
    case Qt::Key_Slash:
    case Qt::Key_7:
        return 0x1f;
    case Qt::Key_Question:
    case Qt::Key_8:
        return 0x7f;
    default:
        return -1;
    }
}

void sendText(VTerm *vt, const QString &text, bool alt)
{
    const VTermModifier mod = alt ? VTERM_MOD_ALT : VTERM_MOD_NONE;
    // By code point: a QChar loop would send lone surrogates for emoji.
    for (const char32_t cp : text.toUcs4())
        vterm_keyboard_unichar(vt, uint32_t(cp), mod);
}

bool sendKey(VTerm *vt, const QKeyEvent &event)
{
    const int key = event.key();
    const Qt::KeyboardModifiers qtMods = event.modifiers();
    const VTermModifier mod = modifiersOf(qtMods);
    // The keypad flag is taken from Qt's modifiers; it is not part of `mod`.
    const bool keypad = qtMods & Qt::KeypadModifier;

    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Shift and Ctrl would turn these into CSI u forms that shells print as junk.
        vterm_keyboard_key(vt, key == Qt::Key_Enter ? VTERM_KEY_KP_ENTER : VTERM_KEY_ENTER, only(mod, VTERM_MOD_ALT));
        return true;
    case Qt::Key_Tab:
        // Ctrl+Tab is refused here and in wantsKey, so the caller can pass it on.
        if (mod & VTERM_MOD_CTRL)
            return false;
        vterm_keyboard_key(vt, VTERM_KEY_TAB, only(mod, VTERM_MOD_SHIFT | VTERM_MOD_ALT));
        return true;
    case Qt::Key_Backtab:
        if (mod & VTERM_MOD_CTRL)
            return false;
        // Shift is always set, so Backtab sends the shifted Tab even when Qt reports no Shift.
        vterm_keyboard_key(vt, VTERM_KEY_TAB, VTermModifier(only(mod, VTERM_MOD_ALT) | VTERM_MOD_SHIFT));
        return true;
    case Qt::Key_Backspace:
        // Ctrl+Backspace sends the BS character 0x08, which differs from what libvterm's Backspace
        // key sends.
        if (mod & VTERM_MOD_CTRL)
            vterm_keyboard_unichar(vt, 0x08, only(mod, VTERM_MOD_ALT));
        else
            vterm_keyboard_key(vt, VTERM_KEY_BACKSPACE, only(mod, VTERM_MOD_ALT));
        return true;
    case Qt::Key_Escape:
        vterm_keyboard_key(vt, VTERM_KEY_ESCAPE, only(mod, VTERM_MOD_ALT));
        return true;
    default:
        break;
    }

    // These keys keep all their modifiers, so Ctrl+Up reaches libvterm as a modified cursor key.
    if (const VTermKey special = specialKey(key); special != VTERM_KEY_NONE) {
        vterm_keyboard_key(vt, special, mod);
        return true;
    }
    // A keypad key with Ctrl set falls through to controlByte instead; for example, Ctrl with
    // keypad 3 sends ESC.
    if (keypad && !(mod & VTERM_MOD_CTRL)) {
        if (const VTermKey kp = keypadKey(key); kp != VTERM_KEY_NONE) {
            vterm_keyboard_key(vt, kp, only(mod, VTERM_MOD_ALT));
            return true;
        }
    }
    // A Ctrl combination with no control byte is refused; for example, controlByte returns -1 for
    // Ctrl+1. Shift is dropped when the byte is sent.
    if (mod & VTERM_MOD_CTRL) {
        const int byte = controlByte(key);
        if (byte < 0)
            return false;
        vterm_keyboard_unichar(vt, uint32_t(byte), only(mod, VTERM_MOD_ALT));
        return true;
    }
    const QString text = event.text();
    // Empty text (for example, a press of a modifier alone) or control text leaves the key unused.
    if (text.isEmpty() || isControlText(text))
        return false;
    sendText(vt, text, mod & VTERM_MOD_ALT);
    return true;
}

bool wantsKey(const QKeyEvent &event)
{
    const Qt::KeyboardModifiers mods = event.modifiers();
    const int key = event.key();
    if (mods & Qt::MetaModifier)
        return false; // the desktop's and the window's keys
    const bool ctrl = mods & Qt::ControlModifier;
    const bool special = specialKey(key) != VTERM_KEY_NONE || key == Qt::Key_Return || key == Qt::Key_Enter
        || key == Qt::Key_Backspace || key == Qt::Key_Escape;
    // This is checked before the Ctrl branch so that Ctrl+Tab and Ctrl+Backtab are refused, as
    // sendKey also does.
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
        return !ctrl;
    if (ctrl) {
        // Ctrl+Shift+letter is left to the window, even though sendKey would send its control
        // byte.
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return !(mods & Qt::ShiftModifier);
        // Other Ctrl keys are wanted exactly when sendKey would handle them.
        return special || controlByte(key) >= 0;
    }
    if (special)
        return true;
    const QString text = event.text();
    return !text.isEmpty() && !isControlText(text);
}

int vtermModifiers(Qt::KeyboardModifiers mods)
{
    int mod = VTERM_MOD_NONE;
    if (mods & Qt::ShiftModifier)
        mod |= VTERM_MOD_SHIFT;
    if (mods & Qt::AltModifier)
        mod |= VTERM_MOD_ALT;
    if (mods & Qt::ControlModifier)
        mod |= VTERM_MOD_CTRL;
    return mod;
}

} // namespace terminalkeyboard
