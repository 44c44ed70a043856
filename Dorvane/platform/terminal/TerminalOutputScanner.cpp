#include "platform/terminal/TerminalOutputScanner.h"

#include "platform/PathNames.h"
#include "platform/terminal/ZshIntegration.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr char esc = 0x1b;
constexpr char bel = 0x07;
constexpr char can = 0x18;
constexpr char sub = 0x1a;

// A byte that ends a string sequence or may end it (ESC, when ST follows).
bool endsString(char c)
{
    return c == bel || c == esc || c == can || c == sub;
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

// Where the UTF-8 character that the end of `data` cuts short begins, or -1.
// Only the end matters: a character broken in the middle goes to the emulator
// as it is, and none of its bytes can be ESC or end a sequence.
qsizetype splitCharacterStart(const char *data, qsizetype size)
{
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto c = static_cast<unsigned char>(data[size - back]);
        if ((c & 0xc0) == 0x80)
            continue;
        return utf8TrailLength(c) >= back ? size - back : -1;
    }
    return -1;
}

QString plainTitle(QByteArrayView bytes)
{
    const QString decoded = QString::fromUtf8(bytes);
    QString title;
    title.reserve(decoded.size());
    for (const QChar ch : decoded) {
        const char16_t u = ch.unicode();
        if (u < 0x20 || (u >= 0x7f && u < 0xa0))
            continue;
        title.append(ch);
    }
    if (title.size() > TerminalOutputScanner::maxTitleLength) {
        title.truncate(TerminalOutputScanner::maxTitleLength);
        if (title.back().isHighSurrogate())
            title.chop(1);
    }
    return title;
}

} // namespace

TerminalOutputScanner::TerminalOutputScanner() : m_hostName(PathNames::machineHostName()) {}

void TerminalOutputScanner::reset()
{
    takeHeld();
}

QByteArray TerminalOutputScanner::takeHeld()
{
    m_state = State::Ground;
    m_passing = false;
    m_payload.clear();
    m_overflow = false;
    return std::exchange(m_held, QByteArray());
}

QByteArray TerminalOutputScanner::push(QByteArrayView bytes, QList<Report> &reports)
{
    // Positions are in the stream of what is held followed by `bytes`; what
    // is held has been read already. `holdFrom` is where the sequence in
    // progress started: what is held starts one.
    QByteArray stream;
    const char *data = bytes.data();
    qsizetype size = bytes.size();
    qsizetype from = 0;
    if (!m_held.isEmpty()) {
        stream = std::exchange(m_held, QByteArray());
        from = stream.size();
        stream.append(bytes);
        data = stream.constData();
        size = stream.size();
    }
    qsizetype holdFrom = 0;
    scan(data, from, size, holdFrom, reports);

    qsizetype keep = size; // what goes out now: [0, keep)
    if (m_state == State::Ground) {
        if (const qsizetype split = splitCharacterStart(data, size); split >= 0)
            keep = split;
    } else if (!m_passing) {
        // An ESC that ended an over-long string may have gone out already.
        holdFrom = std::max<qsizetype>(holdFrom, 0);
        if (size - holdFrom <= maxHeldBytes)
            keep = holdFrom;
        else if (m_state != State::Escape)
            m_passing = true; // libvterm stays inside the string on its own and skips the rest
        // else: an escape sequence drawn out with control characters goes on
        // unheld too, and the next piece of it is held afresh.
    }

    if (keep == size)
        return from == 0 ? bytes.toByteArray() : stream;
    if (from == 0) {
        m_held = bytes.sliced(keep).toByteArray();
        return bytes.first(keep).toByteArray();
    }
    m_held = stream.sliced(keep);
    stream.truncate(keep);
    return stream;
}

void TerminalOutputScanner::scan(const char *data, qsizetype i, qsizetype size, qsizetype &holdFrom,
                                 QList<Report> &reports)
{
    while (i < size) {
        switch (m_state) {
        case State::Ground: {
            // Most output holds no escape at all: skip to the next ESC.
            const void *next = std::memchr(data + i, esc, size_t(size - i));
            if (!next)
                return;
            i = static_cast<const char *>(next) - data;
            holdFrom = i;
            m_state = State::Escape;
            ++i;
            break;
        }
        case State::Escape: {
            const char c = data[i];
            if (c == ']') {
                m_state = State::Osc;
                m_payload.clear();
                m_overflow = false;
            } else if (c == 'P' || c == '_' || c == '^' || c == 'X') {
                m_state = State::OtherString;
            } else if (c == esc) {
                holdFrom = i; // the sequence starts again here
            } else if (c == can || c == sub) {
                m_state = State::Ground;
            } else if (static_cast<unsigned char>(c) < 0x20) {
                // C0 controls are executed inside an escape sequence; it goes on.
            } else {
                // ESC [ and the other escape sequences resume fine across writes.
                m_state = State::Ground;
            }
            ++i;
            break;
        }
        case State::Osc:
        case State::OtherString: {
            // The run up to the next byte that ends or may end the string.
            qsizetype j = i;
            while (j < size && !endsString(data[j]))
                ++j;
            if (m_state == State::Osc && j > i) {
                if (m_payload.size() + (j - i) <= maxPayloadBytes)
                    m_payload.append(data + i, j - i);
                else
                    m_overflow = true;
            }
            if (j == size)
                return;
            const char c = data[j];
            if (c == esc) {
                m_state = m_state == State::Osc ? State::OscEscape : State::OtherStringEscape;
            } else {
                if (c == bel && m_state == State::Osc)
                    finishOsc(reports);
                m_state = State::Ground; // BEL ends the string; CAN and SUB cancel it
                m_passing = false;
            }
            i = j + 1;
            break;
        }
        case State::OscEscape:
        case State::OtherStringEscape:
            if (data[i] == '\\') {
                if (m_state == State::OscEscape)
                    finishOsc(reports);
                m_state = State::Ground;
                m_passing = false;
                ++i;
            } else {
                // ESC followed by anything else cuts the string off and starts
                // a new escape sequence at that ESC.
                m_state = State::Escape;
                m_passing = false;
                holdFrom = i - 1;
            }
            break;
        }
    }
}

void TerminalOutputScanner::finishOsc(QList<Report> &reports)
{
    const QByteArray payload = std::exchange(m_payload, QByteArray());
    if (std::exchange(m_overflow, false))
        return;
    const qsizetype semicolon = payload.indexOf(';');
    if (semicolon < 0)
        return;
    const QByteArrayView command = QByteArrayView(payload).first(semicolon);
    const QByteArrayView argument = QByteArrayView(payload).sliced(semicolon + 1);
    if (command == "0" || command == "2") {
        reports.append({Report::Kind::Title, plainTitle(argument)});
    } else if (command == "7") {
        const QString path = PathNames::localPathOfFileUrl(argument, m_hostName);
        if (!path.isEmpty())
            reports.append({Report::Kind::Directory, path});
    } else if (command == QByteArray::number(ZshIntegration::announcementOsc)) {
        if (m_shellHookToken.isEmpty() || !argument.startsWith(m_shellHookToken))
            return;
        const QByteArrayView rest = argument.sliced(m_shellHookToken.size());
        if (rest.isEmpty()) {
            if (!std::exchange(m_shellHookAnnounced, true)) // once per shell
                reports.append({Report::Kind::ShellHook, QString()});
        } else if (m_shellHookAnnounced && rest.size() > 1 && rest.size() <= 21 && rest.front() == ';') {
            bool ok = false;
            const quint64 serial = rest.sliced(1).toULongLong(&ok);
            if (ok && serial > 0)
                reports.append({Report::Kind::RequestDone, QString::number(serial)});
        }
    }
}
