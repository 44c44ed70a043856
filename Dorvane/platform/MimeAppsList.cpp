#include "platform/MimeAppsList.h"

namespace {

bool isBlankByte(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

QByteArray trimmed(const QByteArray &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankByte(text.at(begin)))
        ++begin;
    while (end > begin && isBlankByte(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

MimeAppsList::MimeAppsList(const QByteArray &bytes)
{
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype newline = bytes.indexOf('\n', start);
        if (newline < 0) {
            m_lines.append(parseLine(bytes.mid(start), {}));
            break;
        }
        qsizetype end = newline;
        QByteArray ending("\n");
        if (end > start && bytes.at(end - 1) == '\r') {
            --end;
            ending = "\r\n";
        }
        m_lines.append(parseLine(bytes.mid(start, end - start), ending));
        start = newline + 1;
    }
}

MimeAppsList::Line MimeAppsList::parseLine(const QByteArray &text, const QByteArray &ending)
{
    Line line;
    line.text = text;
    line.ending = ending;
    const QByteArray content = trimmed(text);
    if (content.isEmpty()) {
        line.kind = Kind::Blank;
    } else if (content.startsWith('#')) {
        line.kind = Kind::Comment;
    } else if (content.startsWith('[')) {
        const qsizetype close = content.indexOf(']');
        line.kind = close > 0 ? Kind::Group : Kind::Other;
        if (close > 0)
            line.name = QString::fromUtf8(content.mid(1, close - 1));
    } else if (const qsizetype equals = content.indexOf('='); equals > 0) {
        line.kind = Kind::Key;
        line.name = QString::fromUtf8(trimmed(content.left(equals)));
        line.value = QString::fromUtf8(trimmed(content.mid(equals + 1)));
        if (line.name.isEmpty())
            line.kind = Kind::Other;
    }
    return line;
}

QByteArray MimeAppsList::bytes() const
{
    QByteArray result;
    for (const Line &line : m_lines)
        result += line.text + line.ending;
    return result;
}

QStringList MimeAppsList::groupOfLines() const
{
    QStringList groups;
    groups.reserve(m_lines.size());
    QString current;
    for (const Line &line : m_lines) {
        if (line.kind == Kind::Group)
            current = line.name;
        groups.append(current);
    }
    return groups;
}

QList<MimeAppsList::Entry> MimeAppsList::entries(const QString &group) const
{
    QList<Entry> result;
    const QStringList groups = groupOfLines();
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const Line &line = m_lines.at(i);
        if (line.kind == Kind::Key && groups.at(i) == group)
            result.append({line.name, line.value});
    }
    return result;
}

std::optional<QString> MimeAppsList::value(const QString &group, const QString &key) const
{
    std::optional<QString> result;
    for (const Entry &entry : entries(group)) {
        if (entry.key == key)
            result = entry.value;
    }
    return result;
}

int MimeAppsList::removeKey(const QString &group, const QString &key)
{
    int removed = 0;
    qsizetype header = -1; // the header of the part being looked at
    bool inGroup = false;
    bool removedInPart = false;

    // Drops the part starting at `header` when removal left only blank lines
    // in it; returns the index to continue from.
    auto closePart = [&](qsizetype end) -> qsizetype {
        if (!inGroup || !removedInPart || header < 0)
            return end;
        for (qsizetype i = header + 1; i < end; ++i) {
            if (m_lines.at(i).kind != Kind::Blank)
                return end;
        }
        qsizetype first = header;
        // The part ended the file: the blank line that appendEntry() put
        // before its header goes with it.
        if (end == m_lines.size() && first > 0 && m_lines.at(first - 1).kind == Kind::Blank)
            --first;
        m_lines.remove(first, end - first);
        return first;
    };

    qsizetype i = 0;
    while (i < m_lines.size()) {
        const Line &line = m_lines.at(i);
        if (line.kind == Kind::Group) {
            i = closePart(i);
            header = i;
            inGroup = m_lines.at(i).name == group;
            removedInPart = false;
            ++i;
            continue;
        }
        if (inGroup && line.kind == Kind::Key && line.name == key) {
            m_lines.remove(i);
            ++removed;
            removedInPart = true;
            continue;
        }
        ++i;
    }
    closePart(m_lines.size());
    return removed;
}

void MimeAppsList::ensureLastLineEnded()
{
    if (!m_lines.isEmpty() && m_lines.last().ending.isEmpty())
        m_lines.last().ending = "\n";
}

void MimeAppsList::appendEntry(const QString &group, const QString &key, const QString &value)
{
    const QByteArray text = key.toUtf8() + '=' + value.toUtf8();
    qsizetype lastHeader = -1;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (m_lines.at(i).kind == Kind::Group && m_lines.at(i).name == group)
            lastHeader = i;
    }

    if (lastHeader < 0) {
        ensureLastLineEnded();
        if (!m_lines.isEmpty())
            m_lines.append(parseLine({}, "\n"));
        m_lines.append(parseLine('[' + group.toUtf8() + ']', "\n"));
        m_lines.append(parseLine(text, "\n"));
        return;
    }

    qsizetype insertAfter = lastHeader;
    for (qsizetype i = lastHeader + 1; i < m_lines.size() && m_lines.at(i).kind != Kind::Group; ++i) {
        if (m_lines.at(i).kind != Kind::Blank)
            insertAfter = i;
    }
    if (m_lines.at(insertAfter).ending.isEmpty())
        m_lines[insertAfter].ending = "\n";
    m_lines.insert(insertAfter + 1, parseLine(text, "\n"));
}

void MimeAppsList::setValue(const QString &group, const QString &key, const QString &value)
{
    const QStringList groups = groupOfLines();
    qsizetype first = -1;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const Line &line = m_lines.at(i);
        if (line.kind == Kind::Key && line.name == key && groups.at(i) == group) {
            first = i;
            break;
        }
    }
    if (first < 0) {
        appendEntry(group, key, value);
        return;
    }
    m_lines[first] = parseLine(key.toUtf8() + '=' + value.toUtf8(), m_lines.at(first).ending);
    const QStringList after = groupOfLines();
    for (qsizetype i = m_lines.size() - 1; i > first; --i) {
        const Line &line = m_lines.at(i);
        if (line.kind == Kind::Key && line.name == key && after.at(i) == group)
            m_lines.remove(i);
    }
}

QStringList MimeAppsList::splitList(const QString &value)
{
    QStringList ids;
    for (const QString &piece : value.split(QLatin1Char(';'))) {
        const QString id = piece.trimmed();
        if (!id.isEmpty())
            ids.append(id);
    }
    return ids;
}

QString MimeAppsList::joinList(const QStringList &ids)
{
    QString result;
    for (const QString &id : ids)
        result += id + QLatin1Char(';');
    return result;
}
