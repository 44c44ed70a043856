#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Cuts the child's output into pieces that never end inside a sequence
// libvterm 0.1.4 cannot resume: an unterminated string sequence (OSC, DCS,
// APC, PM, SOS, i.e. ESC ] / P / _ / ^ / X up to BEL or ESC \), a lone
// trailing ESC, or an incomplete UTF-8 character. libvterm drops the head of
// such a string and turns a split UTF-8 character into U+FFFD when the parts
// arrive in separate writes, so those parts are held back until they are
// complete. Everything else passes on at once (CSI sequences resume fine).
//
// What is held stays bounded: a string sequence longer than maxHeldBytes is
// passed on as it stands and the rest of it follows unheld, so a program that
// writes an endless DCS cannot grow our memory. The concatenation of all
// pieces returned always equals the concatenation of the input.
//
// In UTF-8 mode libvterm does not treat raw bytes 0x80-0x9F as C1 controls,
// so only the 7-bit ESC forms introduce a string here.
class OutputAligner
{
public:
    static constexpr qsizetype maxHeldBytes = 64 * 1024;

    // Appends `bytes` and returns the part that is complete and may go to
    // the emulator now (possibly empty).
    QByteArray push(QByteArrayView bytes);
    // Returns and forgets whatever is held (for a child that has ended).
    QByteArray takeHeld();

    qsizetype heldSize() const { return m_held.size(); }
    void reset();

private:
    enum class State {
        Ground,
        Escape,          // after ESC outside a string
        String,          // inside a held string sequence
        StringEscape,    // after ESC inside a held string sequence
        PassString,      // inside an over-long string: passed on unheld
        PassStringEscape,
        Utf8,            // inside a multi-byte UTF-8 character
    };

    State m_state = State::Ground;
    int m_utf8Remaining = 0;
    QByteArray m_held; // bytes of the sequence in progress (its start is held)
};
