#include "platform/terminal/OutputAligner.h"

namespace {

constexpr char esc = 0x1b;
constexpr char bel = 0x07;
constexpr char can = 0x18;
constexpr char sub = 0x1a;

bool introducesString(unsigned char c)
{
    // OSC, DCS, APC, PM, SOS
    return c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X';
}

int utf8TrailLength(unsigned char lead)
{
    if (lead >= 0xc2 && lead <= 0xdf)
        return 1;
    if (lead >= 0xe0 && lead <= 0xef)
        return 2;
    if (lead >= 0xf0 && lead <= 0xf4)
        return 3;
    return 0;
}

} // namespace

QByteArray OutputAligner::push(QByteArrayView bytes)
{
    // Positions below are in the combined stream m_held + bytes. `holdFrom` is
    // where the sequence in progress started; at the end everything before it
    // goes out and the rest is kept.
    const qsizetype heldBefore = m_held.size();
    qsizetype holdFrom = 0;
    const char *data = bytes.data();
    const qsizetype size = bytes.size();

    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        bool again = true;
        while (again) {
            again = false;
            switch (m_state) {
            case State::Ground:
                if (c == esc) {
                    m_state = State::Escape;
                    holdFrom = heldBefore + i;
                } else if (c >= 0xc2) {
                    if (const int trail = utf8TrailLength(c)) {
                        m_state = State::Utf8;
                        m_utf8Remaining = trail;
                        holdFrom = heldBefore + i;
                    }
                }
                break;
            case State::Escape:
                if (introducesString(c)) {
                    m_state = State::String;
                } else if (c == esc) {
                    holdFrom = heldBefore + i;
                } else if (c == can || c == sub) {
                    m_state = State::Ground;
                } else if (c < 0x20) {
                    // C0 controls are executed inside an escape sequence; it goes on.
                } else if (c >= 0x80) {
                    m_state = State::Ground;
                    again = true;
                } else {
                    // ESC [ and the other escape sequences resume fine across writes.
                    m_state = State::Ground;
                }
                break;
            case State::String:
                if (c == bel || c == can || c == sub)
                    m_state = State::Ground;
                else if (c == esc)
                    m_state = State::StringEscape;
                break;
            case State::StringEscape:
                if (c == '\\') {
                    m_state = State::Ground;
                } else {
                    // ESC followed by anything else ends the string and starts
                    // a new escape sequence at that ESC.
                    m_state = State::Escape;
                    holdFrom = heldBefore + i - 1;
                    again = true;
                }
                break;
            case State::PassString:
                if (c == bel || c == can || c == sub)
                    m_state = State::Ground;
                else if (c == esc)
                    m_state = State::PassStringEscape;
                break;
            case State::PassStringEscape:
                m_state = State::Ground;
                if (c != '\\')
                    again = true;
                break;
            case State::Utf8:
                if ((c & 0xc0) == 0x80) {
                    if (--m_utf8Remaining == 0)
                        m_state = State::Ground;
                } else {
                    // A broken character: pass it on as it is, look at this byte afresh.
                    m_state = State::Ground;
                    again = true;
                }
                break;
            }
        }
    }

    const bool holding = m_state == State::Escape || m_state == State::String || m_state == State::StringEscape
                         || m_state == State::Utf8;
    const qsizetype total = heldBefore + size;
    if (holding && (m_state == State::String || m_state == State::StringEscape)
        && total - holdFrom > maxHeldBytes) {
        // Too long to hold: pass it on; libvterm stays inside the string on
        // its own and skips the rest.
        m_state = m_state == State::String ? State::PassString : State::PassStringEscape;
    } else if (holding) {
        QByteArray out;
        if (holdFrom < heldBefore) {
            out = m_held.left(holdFrom);
            m_held.remove(0, holdFrom);
            m_held.append(bytes);
        } else {
            out.reserve(holdFrom);
            out.append(m_held);
            out.append(bytes.first(holdFrom - heldBefore));
            m_held = bytes.sliced(holdFrom - heldBefore).toByteArray();
        }
        return out;
    }

    if (heldBefore == 0)
        return bytes.toByteArray();
    QByteArray out;
    out.swap(m_held);
    out.append(bytes);
    return out;
}

QByteArray OutputAligner::takeHeld()
{
    QByteArray out;
    out.swap(m_held);
    m_state = State::Ground;
    m_utf8Remaining = 0;
    return out;
}

void OutputAligner::reset()
{
    takeHeld();
}
