/*
 * Parses a mimeapps.list into Line records that keep each line's exact text and ending, so bytes()
 * gives the input back unchanged until an edit touches it. A key belongs to the group of the
 * nearest header above it (groupOfLines), so a group split over several headers counts as one. The
 * edits change only the lines they must and leave comments, blanks and unknown lines in place.
 * undoEdit diffs lines to put the earlier text back only where the edited lines still stand
 * intact.
 */
#include "platform/MimeAppsList.h"

#include <algorithm>
#include <vector>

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

// The lines of a text, each with its line ending (the last one may have none).
QList<QByteArray> linesOf(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    // Unlike the constructor, the ending stays inside each line, so joining the list rebuilds the
    // bytes and comparing lines also compares their endings.
    while (start < bytes.size()) {
        const qsizetype newline = bytes.indexOf('\n', start);
        const qsizetype end = newline < 0 ? bytes.size() : newline + 1;
        lines.append(bytes.mid(start, end - start));
        start = end;
    }
    return lines;
}

// For each line of `a`, the line of `b` it pairs with in a longest common
// subsequence of the two, or -1. The common start and end pair up directly;
// only the lines between them are compared pairwise, and nothing is returned
// when that would take more than a few million comparisons.
std::optional<QList<qsizetype>> pairedLines(const QList<QByteArray> &a, const QList<QByteArray> &b)
{
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    QList<qsizetype> pairs(n, -1);
    // Example: a = [x, y, z] and b = [x, q, z] pair x as the common start and z as the common end,
    // leaving rows = columns = 1; y and q never match, giving [0, -1, 2].
    qsizetype head = 0;
    while (head < n && head < m && a.at(head) == b.at(head)) {
        pairs[head] = head;
        ++head;
    }
    qsizetype tail = 0;
    while (tail < n - head && tail < m - head && a.at(n - 1 - tail) == b.at(m - 1 - tail)) {
        pairs[n - 1 - tail] = m - 1 - tail;
        ++tail;
    }
    const qsizetype rows = n - head - tail;
    const qsizetype columns = m - head - tail;
    if (rows == 0 || columns == 0)
        return pairs;
    // A middle of 1999 lines on each side fills 2000 × 2000 = 4,000,000 cells and passes; 2000 on
    // each side does not.
    constexpr qsizetype maximumCells = 4'000'000;
    if ((rows + 1) * (columns + 1) > maximumCells)
        return std::nullopt;

    // length(i, j): the longest common subsequence of the middle parts of
    // a from i and b from j.
    std::vector<quint32> lengths(size_t((rows + 1) * (columns + 1)), 0);
    auto length = [&](qsizetype i, qsizetype j) -> quint32 & { return lengths[size_t(i * (columns + 1) + j)]; };
    // Filled from the bottom right so length(i + 1, ·) and length(·, j + 1) are ready; the extra
    // last row and column stay 0 for the empty tails.
    for (qsizetype i = rows - 1; i >= 0; --i) {
        for (qsizetype j = columns - 1; j >= 0; --j) {
            length(i, j) = a.at(head + i) == b.at(head + j) ? length(i + 1, j + 1) + 1
                                                            : std::max(length(i + 1, j), length(i, j + 1));
        }
    }
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < rows && j < columns) {
        if (a.at(head + i) == b.at(head + j)) {
            pairs[head + i] = head + j;
            ++i;
            ++j;
        } else if (length(i + 1, j) >= length(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    return pairs;
}

} // namespace

// A "\n" or "\r\n" moves into the line's ending; a last line without '\n' gets an empty ending,
// and a final newline adds no empty line.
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
        // Anything after the first ']' is ignored; a '[' with no ']' becomes kind Other, so it
        // never starts a group.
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
    // Lines above the first header belong to the empty group name.
    QString current;
    for (const Line &line : m_lines) {
        if (line.kind == Kind::Group)
            current = line.name;
        groups.append(current);
    }
    return groups;
}

QStringList MimeAppsList::groups() const
{
    QStringList names;
    for (const Line &line : m_lines) {
        if (line.kind == Kind::Group && !names.contains(line.name))
            names.append(line.name);
    }
    return names;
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
    // Scans every entry, so a key repeated within the group yields its last value.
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
        // A part is dropped only when this call removed a key from it and it now holds nothing but
        // blank lines; a comment or another key keeps it.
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

    // Each header closes the part before it; when closePart drops that part, i comes back to the
    // same header at its new index, and the new part starts there.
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

    // No such group yet: the new part goes at the end, after a separating blank line unless the
    // file is empty; the last line gets its '\n' first so the header starts a line.
    if (lastHeader < 0) {
        ensureLastLineEnded();
        if (!m_lines.isEmpty())
            m_lines.append(parseLine({}, "\n"));
        m_lines.append(parseLine('[' + group.toUtf8() + ']', "\n"));
        m_lines.append(parseLine(text, "\n"));
        return;
    }

    // Inserts after the last non-blank line of the group's last part, so blank lines spacing it
    // from the next header stay below the new entry.
    qsizetype insertAfter = lastHeader;
    for (qsizetype i = lastHeader + 1; i < m_lines.size() && m_lines.at(i).kind != Kind::Group; ++i) {
        if (m_lines.at(i).kind != Kind::Blank)
            insertAfter = i;
    }
    // This may be the file's last line without an ending; the new entry would otherwise join it.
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
    // Only the first occurrence is rewritten, keeping its line ending; later ones in the group are
    // removed so value() reads the new value.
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
    // Example: "a; ;b ;" gives [a, b]: pieces are trimmed and empty ones dropped.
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
    // Each id is followed by ';', so [a, b] gives "a;b;" and an empty list an empty string.
    for (const QString &id : ids)
        result += id + QLatin1Char(';');
    return result;
}

std::optional<QByteArray> MimeAppsList::undoEdit(const QByteArray &before, const QByteArray &after,
                                                 const QByteArray &current)
{
    const QList<QByteArray> earlier = linesOf(before);
    const QList<QByteArray> edited = linesOf(after);
    const QList<QByteArray> now = linesOf(current);
    // Both diffs start from the edited lines, so each run of the edit can be found in the earlier
    // text and in the current one.
    const std::optional<QList<qsizetype>> toEarlier = pairedLines(edited, earlier);
    const std::optional<QList<qsizetype>> toNow = pairedLines(edited, now);
    if (!toEarlier || !toNow)
        return std::nullopt;

    // The runs the edit changed: edited[editedBegin, editedEnd) stands where
    // earlier[earlierBegin, earlierEnd) stood.
    struct Run {
        qsizetype editedBegin;
        qsizetype editedEnd;
        qsizetype earlierBegin;
        qsizetype earlierEnd;
    };
    // Example: before "A\nB\n", after "A\nX\n", current "A\nX\nC\n": the run edited[1, 2) replaces
    // earlier[1, 2); X sits at index 1 in current, so it is swapped for B, giving "A\nB\nC\n".
    QList<Run> runs;
    qsizetype e = 0;
    qsizetype b = 0;
    // Paired lines advance both sides; an unpaired stretch becomes a run ending at the next paired
    // edited line, whose partner (or the end of earlier) ends the earlier side.
    while (e < edited.size() || b < earlier.size()) {
        if (e < edited.size() && toEarlier->at(e) == b) {
            ++e;
            ++b;
            continue;
        }
        Run run{e, e, b, b};
        while (e < edited.size() && toEarlier->at(e) < 0)
            ++e;
        run.editedEnd = e;
        run.earlierEnd = e < edited.size() ? toEarlier->at(e) : earlier.size();
        b = run.earlierEnd;
        runs.append(run);
    }

    // Each run must stand in `current` as the edit left it: all of its lines,
    // one after the other. A run the edit took lines out of (an empty run)
    // goes back after the line before it, or before the line after it when
    // that one went.
    QList<QByteArray> result = now;
    qsizetype limit = now.size(); // where the later run began
    // Runs go from the last one back, so changing result never shifts runs still to apply; limit
    // rejects a run reaching into the later one.
    for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
        qsizetype begin = 0;
        if (run->editedBegin < run->editedEnd) {
            begin = toNow->at(run->editedBegin);
            for (qsizetype k = run->editedBegin; k < run->editedEnd; ++k) {
                // Every line of the run must still be in current, in order and adjacent, else
                // another change touched it and nothing is undone.
                if (begin < 0 || toNow->at(k) != begin + (k - run->editedBegin))
                    return std::nullopt;
            }
        } else if (run->editedBegin > 0 && toNow->at(run->editedBegin - 1) >= 0) {
            begin = toNow->at(run->editedBegin - 1) + 1;
        } else if (run->editedBegin > 0) {
            if (run->editedEnd >= edited.size() || toNow->at(run->editedEnd) < 0)
                return std::nullopt;
            begin = toNow->at(run->editedEnd);
        }
        const qsizetype end = begin + (run->editedEnd - run->editedBegin);
        if (end > limit)
            return std::nullopt;
        limit = begin;
        result.remove(begin, end - begin);
        // Inserting from the last earlier line to the first at one index leaves them in their
        // original order.
        for (qsizetype k = run->earlierEnd - 1; k >= run->earlierBegin; --k)
            result.insert(begin, earlier.at(k));
    }

    QByteArray bytes;
    for (const QByteArray &line : std::as_const(result))
        bytes += line;
    return bytes;
}
