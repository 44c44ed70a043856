#pragma once

#include <QString>
#include <Qt>

class QKeyEvent;
struct VTerm;

// Turns Qt key presses into what an xterm sends, through libvterm (so cursor
// keys follow the application's cursor-key mode).
namespace terminalkeyboard {

// Sends the key to libvterm; false when the terminal has no use for it.
bool sendKey(VTerm *vt, const QKeyEvent &event);

// Sends typed or committed text, code point by code point; `alt` prefixes ESC.
void sendText(VTerm *vt, const QString &text, bool alt);

// Whether the terminal wants the key before the window's shortcuts see it:
// control and Alt combinations, editing and function keys, typed text. The
// caller excludes the keys it leaves to the application.
bool wantsKey(const QKeyEvent &event);

// libvterm's modifier bits (VTermModifier) for Qt's Shift, Alt and Ctrl.
int vtermModifiers(Qt::KeyboardModifiers mods);

// The control byte for Ctrl with this Qt key (Ctrl+C -> 0x03, Ctrl+[ -> ESC,
// Ctrl+Space -> NUL), or -1.
int controlByte(int qtKey);

} // namespace terminalkeyboard
