#include "platform/terminal/TerminalReportScanner.h"

#include "platform/PathNames.h"
#include "platform/terminal/ZshIntegration.h"

#include <cstring>
#include <utility>

namespace {

constexpr char esc = 0x1b;
constexpr char bel = 0x07;
constexpr char can = 0x18;
constexpr char sub = 0x1a;

// Drops C0 and C1 controls (below 0x20, 0x7F to 0x9F) after decoding, then caps the length in
// UTF-16 units.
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
    if (title.size() > TerminalReportScanner::maxTitleLength) {
        title.truncate(TerminalReportScanner::maxTitleLength);
        // A cut right after a high surrogate would leave half a pair: 1030 units with a surrogate
        // pair at 1023 and 1024 shrink to 1023.
        if (title.back().isHighSurrogate())
            title.chop(1);
    }
    return title;
}

} // namespace

TerminalReportScanner::TerminalReportScanner()
    : m_hostName(PathNames::machineHostName())
{
}

// Drops only a half-read sequence; host name, token and the announced flag stay.
void TerminalReportScanner::reset()
{
    m_state = State::Ground;
    m_payload.clear();
    m_overflow = false;
}

QList<TerminalReportScanner::Report> TerminalReportScanner::scan(QByteArrayView bytes)
{
    QList<Report> reports;
    const char *data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        if (m_state == State::Ground) {
            // Most output holds no escape at all: skip to the next ESC.
            const void *nextEsc = std::memchr(data + i, esc, size_t(size - i));
            // No ESC left: the rest is plain text and the state stays Ground.
            if (!nextEsc)
                break;
            i = static_cast<const char *>(nextEsc) - data + 1;
            m_state = State::Escape;
            continue;
        }
        const char c = data[i];
        switch (m_state) {
        case State::Ground:
            break;
        case State::Escape:
            // ESC ] opens an OSC with an empty payload; P _ ^ X open strings whose content is
            // skipped; another ESC or a C0 control other than CAN or SUB leaves the escape open;
            // anything else ends it.
            if (c == ']') {
                m_state = State::Osc;
                m_payload.clear();
                m_overflow = false;
            } else if (c == 'P' || c == '_' || c == '^' || c == 'X') {
                m_state = State::OtherString;
            } else if (c == esc) {
                // stays
            } else if (static_cast<unsigned char>(c) < 0x20 && c != can && c != sub) {
                // executed inside the escape sequence; it goes on
            } else {
                m_state = State::Ground;
            }
            ++i;
            break;
        case State::Osc: {
            // Copy the run up to the next byte that ends or may end the string.
            qsizetype j = i;
            while (j < size && data[j] != bel && data[j] != esc && data[j] != can && data[j] != sub)
                ++j;
            // The terminator is not consumed here; the next pass sees it as `c`.
            if (j > i) {
                // A run is kept only whole; one that would pass maxPayloadBytes (8000 held plus
                // 300) marks overflow, and finishString() then drops the report.
                if (m_payload.size() + (j - i) <= maxPayloadBytes)
                    m_payload.append(data + i, j - i);
                else
                    m_overflow = true;
                i = j;
                break;
            }
            if (c == bel) {
                finishString(reports);
                m_state = State::Ground;
            } else if (c == esc) {
                m_state = State::OscEscape;
            } else {
                m_state = State::Ground; // CAN or SUB cancel the string
            }
            ++i;
            break;
        }
        case State::OscEscape:
            // Any other byte is not consumed, so it is read again as the start of a new escape;
            // the OSC gives no report.
            if (c == '\\') {
                finishString(reports);
                m_state = State::Ground;
                ++i;
            } else {
                // ESC and anything else: the string is cut off, a new sequence begins.
                m_state = State::Escape;
            }
            break;
        case State::OtherString:
            if (c == bel || c == can || c == sub)
                m_state = State::Ground;
            else if (c == esc)
                m_state = State::OtherStringEscape;
            ++i;
            break;
        case State::OtherStringEscape:
            if (c == '\\') {
                m_state = State::Ground;
                ++i;
            } else {
                m_state = State::Escape;
            }
            break;
        }
    }
    return reports;
}

void TerminalReportScanner::finishString(QList<Report> &reports)
{
    // Both are taken and cleared before any early return, so the next OSC starts fresh.
    const QByteArray payload = std::exchange(m_payload, QByteArray());
    if (std::exchange(m_overflow, false))
        return;
    // Only the first semicolon splits: "2;a;b" gives command "2" and title "a;b".
    const qsizetype semicolon = payload.indexOf(';');
    if (semicolon < 0)
        return;
    const QByteArrayView command = QByteArrayView(payload).first(semicolon);
    const QByteArrayView argument = QByteArrayView(payload).sliced(semicolon + 1);
    if (command == "0" || command == "2") {
        reports.append({Report::Kind::Title, plainTitle(argument)});
    } else if (command == "7") {
        // An empty path means the URL was not local for m_hostName.
        const QString path = PathNames::localPathOfFileUrl(argument, m_hostName);
        if (!path.isEmpty())
            reports.append({Report::Kind::Directory, path});
    } else if (command == QByteArray::number(ZshIntegration::announcementOsc)) {
        if (m_shellHookToken.isEmpty() || !argument.startsWith(m_shellHookToken))
            return;
        const QByteArrayView rest = argument.sliced(m_shellHookToken.size());
        // The bare token announces the hook; later announcements are ignored until
        // setShellHookToken() clears the flag.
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
