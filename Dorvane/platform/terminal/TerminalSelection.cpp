/*
 * Implements selection and search over a TerminalScreen's scrollback and screen, addressed by
 * stable line number and column. begin() sets an anchor range by unit (character, word or line),
 * and extendTo() grows it from that anchor toward the pointer. Both go through select(), which
 * orders the pair and reports whether anything changed, so the view knows when to repaint. text()
 * and find() read lines through the screen; find() puts its hit into the same selection, so the
 * next find continues from it.
 */
#include "platform/terminal/TerminalSelection.h"

#include "platform/terminal/TerminalLine.h"
#include "platform/terminal/TerminalScreen.h"

#include <QStringList>

#include <algorithm>
#include <limits>
#include <string_view>
#include <vector>

namespace {

bool isWordChar(char32_t ch)
{
    // Null cells, spaces and the right halves of wide characters end a word; wordStart and wordEnd
    // step over right halves themselves.
    if (ch == 0 || ch == U' ' || ch == TerminalCell::wideContinuation)
        return false;
    // Outside ASCII, any letter, digit or combining mark counts, so accented and non-Latin words
    // are taken whole.
    if (ch > 0x7f)
        return QChar::isLetterOrNumber(ch) || QChar::isMark(ch);
    // ASCII also admits the punctuation of paths, options and URLs, so a double press takes a
    // whole path or address.
    return QChar::isLetterOrNumber(ch) || std::u32string_view(U"-_./~:@+%#=,").find(ch) != std::u32string_view::npos;
}

// The line with stable number `number`, or nullptr when it is gone (or not
// there yet); screen rows are read into `scratch`.
const TerminalLine *lineByNumber(const TerminalScreen &screen, qint64 number, TerminalLine &scratch)
{
    // A negative index means the line was dropped from the scrollback; an index at or past
    // lineCount means it is not there yet.
    const qint64 index = screen.indexOfLineNumber(number);
    if (index < 0 || index >= screen.lineCount())
        return nullptr;
    return &screen.line(int(index), scratch);
}

} // namespace

bool TerminalSelection::begin(const TerminalScreen &screen, Pos pos, Unit unit)
{
    m_dragging = true;
    m_unit = unit;
    switch (unit) {
    case Unit::Character:
        m_anchorStart = m_anchorEnd = pos;
        // A single press only anchors. clear() reports whether an earlier selection went away,
        // which is what needs a repaint.
        return clear();
    case Unit::Word:
        // A pointer may map to column columns(), one past the last cell; word lookup needs a real
        // cell.
        pos.column = std::min(pos.column, screen.columns() - 1);
        m_anchorStart = wordStart(screen, pos);
        m_anchorEnd = wordEnd(screen, pos);
        break;
    case Unit::Line:
        m_anchorStart = {pos.line, 0};
        // The end is exclusive at column 0 of the next line, so the whole line and its line break
        // are selected.
        m_anchorEnd = {pos.line + 1, 0};
        break;
    }
    return select(m_anchorStart, m_anchorEnd);
}

bool TerminalSelection::extendTo(const TerminalScreen &screen, Pos pos)
{
    switch (m_unit) {
    case Unit::Character:
        return select(m_anchorStart, pos);
    case Unit::Word: {
        Pos cell = pos;
        cell.column = std::min(cell.column, screen.columns() - 1);
        // Dragging before the anchor word keeps its end and snaps the start to the word under the
        // pointer.
        if (cell < m_anchorStart)
            return select(wordStart(screen, cell), m_anchorEnd);
        // Dragging after keeps the anchor start, and the max keeps the anchor word selected even
        // when the pointer goes back over it.
        return select(m_anchorStart, std::max(m_anchorEnd, wordEnd(screen, cell)));
    }
    case Unit::Line:
        // Whole lines: the start moves up to the pointer's line, or the end moves down to just
        // after it.
        if (pos.line < m_anchorStart.line)
            return select({pos.line, 0}, m_anchorEnd);
        return select(m_anchorStart, {pos.line + 1, 0});
    }
    // Reached only for a unit value outside the enum.
    return false;
}

bool TerminalSelection::select(Pos start, Pos end)
{
    if (end < start)
        std::swap(start, end);
    // start == end, for example a press without movement, leaves nothing selected.
    const bool has = start < end;
    // No change is reported when the emptiness is the same and, if something is selected, both
    // ends are too. An empty range after a clear returns false.
    if (has == m_hasSelection && (!has || (start == m_start && end == m_end)))
        return false;
    m_hasSelection = has;
    m_start = start;
    m_end = end;
    return true;
}

bool TerminalSelection::clear()
{
    if (!m_hasSelection)
        return false;
    m_hasSelection = false;
    return true;
}

bool TerminalSelection::contains(qint64 line, int column) const
{
    const Pos pos{line, column};
    // Compares (line, column) pairs: the start is inclusive and the end exclusive.
    return m_hasSelection && !(pos < m_start) && pos < m_end;
}

std::pair<int, int> TerminalSelection::columnsOn(qint64 line) const
{
    if (!m_hasSelection || line < m_start.line || line > m_end.line)
        return {0, 0};
    const int first = line == m_start.line ? m_start.column : 0;
    // Lines before the last run to INT_MAX, which the painter cuts at the row's width.
    const int last = line == m_end.line ? m_end.column : std::numeric_limits<int>::max();
    // The max keeps the pair ordered; an end at column 0 of a later line gives {0, 0} on that
    // line, an empty range.
    return {first, std::max(first, last)};
}

bool TerminalSelection::touchesLines(qint64 first, qint64 last) const
{
    // Overlap test of the closed line range first..last against start.line..end.line.
    return m_hasSelection && first <= m_end.line && last >= m_start.line;
}

QString TerminalSelection::text(const TerminalScreen &screen) const
{
    if (!m_hasSelection)
        return {};
    QStringList lines;
    TerminalLine scratch;
    for (qint64 number = m_start.line; number <= m_end.line; ++number) {
        const int from = number == m_start.line ? m_start.column : 0;
        // Earlier lines are read up to the screen width, and a trimmed scrollback line stops at
        // its own cells.
        const int to = number == m_end.line ? m_end.column : screen.columns();
        if (number == m_end.line && to == 0 && number != m_start.line)
            break; // a selection ending at the start of a line takes its line break only
        // A line dropped since it was selected becomes an empty string, so the line breaks stay in
        // place.
        const TerminalLine *line = lineByNumber(screen, number, scratch);
        if (!line) {
            lines.append(QString());
            continue;
        }
        TerminalLine part;
        for (int column = from; column < to && size_t(column) < line->cells.size(); ++column) {
            part.cells.push_back(line->cells[size_t(column)]);
            // Combining marks go with their cell, shifted so they sit relative to the part's
            // column 0.
            if (const std::u32string *more = line->combiningAt(column))
                part.combining.emplace_back(column - from, *more);
        }
        lines.append(part.text());
    }
    QString text = lines.join(QLatin1Char('\n'));
    // Puts back the line break of an end at column 0, whose line the loop skipped.
    if (m_end.column == 0 && m_end.line > m_start.line)
        text.append(QLatin1Char('\n'));
    return text;
}

bool TerminalSelection::find(const TerminalScreen &screen, const QString &needle, bool backward)
{
    if (needle.isEmpty())
        return false;
    const int lineCount = screen.lineCount();
    // Start next to the current match (the selection), or at the bottom.
    Pos from;
    // Continues from the current match's start going backward, or from its end going forward, so
    // repeated finds step from match to match.
    if (m_hasSelection)
        from = backward ? m_start : m_end;
    else
        from = backward ? Pos{screen.lineNumber(lineCount - 1), screen.columns() + 1} : Pos{screen.lineNumber(0), 0};
    // Clamped because the selected line may have been dropped from the scrollback since.
    const qint64 startIndex = std::clamp<qint64>(screen.indexOfLineNumber(from.line), 0, lineCount - 1);
    std::vector<int> columns;
    TerminalLine scratch;
    // Runs lineCount + 1 steps: the start line is searched first only on one side of `from`, then
    // again in full after wrapping around.
    for (int step = 0; step <= lineCount; ++step) {
        const qint64 offset = backward ? -step : step;
        // The double modulo keeps negative offsets in range. With 10 lines, start 2 and backward
        // step 5: (2 - 5) % 10 = -3, plus 10 gives 7.
        const int index = int(((startIndex + offset) % lineCount + lineCount) % lineCount);
        const TerminalLine &line = screen.line(index, scratch);
        // `columns` maps each character of lineText to its cell column, so string positions turn
        // back into cells.
        const QString lineText = line.text(&columns);
        qsizetype at = -1;
        if (backward) {
            qsizetype limit = lineText.size();
            if (step == 0) {
                // Only matches that start before the current one.
                limit = 0;
                // Counts the characters whose column lies before the current match. `limit` then
                // indexes the last of them, and lastIndexOf only accepts starts at or before it.
                while (limit < qsizetype(columns.size()) && columns[size_t(limit)] < from.column)
                    ++limit;
                limit -= 1;
                // Nothing lies before the current match on this line, so the search moves to the
                // previous line.
                if (limit < 0)
                    continue;
            }
            at = lineText.lastIndexOf(needle, limit, Qt::CaseInsensitive);
        } else {
            qsizetype start = 0;
            if (step == 0) {
                // Skips the characters before the current match's end, so the same match is not
                // found again.
                while (start < qsizetype(columns.size()) && columns[size_t(start)] < from.column)
                    ++start;
            }
            at = lineText.indexOf(needle, start, Qt::CaseInsensitive);
        }
        if (at < 0)
            continue;
        const int startColumn = columns[size_t(at)];
        const qsizetype lastChar = at + needle.size() - 1;
        // The end is one past the last character's column; if the match ran past the mapped
        // characters, the selection takes one cell.
        int end = lastChar < qsizetype(columns.size()) ? columns[size_t(lastChar)] + 1 : startColumn + 1;
        // If the match ends on a wide character, its right half is included so both cells are
        // selected.
        if (size_t(end) < line.cells.size() && line.cells[size_t(end)].ch == TerminalCell::wideContinuation)
            ++end;
        const qint64 number = screen.lineNumber(index);
        select({number, startColumn}, {number, end});
        return true;
    }
    return false;
}

TerminalSelection::Pos TerminalSelection::wordStart(const TerminalScreen &screen, Pos pos)
{
    TerminalLine scratch;
    const TerminalLine *line = lineByNumber(screen, pos.line, scratch);
    if (!line)
        return pos;
    auto chAt = [&](int column) { return size_t(column) < line->cells.size() ? line->cells[size_t(column)].ch : 0; };
    int column = pos.column;
    // On the right half of a wide character, the search starts from its left half.
    if (chAt(column) == TerminalCell::wideContinuation && column > 0)
        --column;
    // A cell that is not a word character is a word of one cell.
    if (!isWordChar(chAt(column)))
        return {pos.line, column};
    // Walks left over word characters and wide right halves until the line start or a separator.
    while (column > 0 && (isWordChar(chAt(column - 1)) || chAt(column - 1) == TerminalCell::wideContinuation))
        --column;
    return {pos.line, column};
}

TerminalSelection::Pos TerminalSelection::wordEnd(const TerminalScreen &screen, Pos pos)
{
    TerminalLine scratch;
    const TerminalLine *line = lineByNumber(screen, pos.line, scratch);
    if (!line)
        return {pos.line, pos.column + 1};
    auto chAt = [&](int column) { return size_t(column) < line->cells.size() ? line->cells[size_t(column)].ch : 0; };
    int column = pos.column;
    // A separator cell ends one past itself, matching wordStart's one-cell word.
    if (!isWordChar(chAt(column)) && chAt(column) != TerminalCell::wideContinuation)
        return {pos.line, column + 1};
    // Stops at the screen width; past the stored cells chAt reads 0, which also ends the word.
    while (column < screen.columns() && (isWordChar(chAt(column)) || chAt(column) == TerminalCell::wideContinuation))
        ++column;
    return {pos.line, column};
}
