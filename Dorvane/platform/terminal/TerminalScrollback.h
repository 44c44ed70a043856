#pragma once

#include "platform/terminal/TerminalLine.h"

#include <climits>
#include <vector>

// The lines that scrolled off the top of the screen, oldest first, at most
// `limit` of them (the oldest are dropped). Lines keep the width they had and
// are stored without their trailing blank cells.
//
// A ring: once full, the slot of the oldest line takes the newest, keeping
// its cell storage when that is large enough, so a line scrolled off costs a
// copy of its cells and, in the steady state, no allocation.
//
// Every line has a stable number: the count of lines ever dropped from the
// front plus its index. A position kept by number (a selection, a find hit)
// stays on its text while lines are added and old ones dropped.
class TerminalScrollback
{
public:
    explicit TerminalScrollback(int limit);

    int size() const { return m_size; }
    int limit() const { return m_limit; }
    bool isEmpty() const { return m_size == 0; }
    const TerminalLine &line(int index) const { return m_lines[slot(index)]; }
    // Stable number of line(0).
    qint64 firstLineNumber() const { return m_dropped; }

    // Appends a copy of `line` without its trailing blanks of the default
    // colour, dropping the oldest line when full. Cells from `extent` on are
    // known to be such blanks.
    void push(const TerminalLine &line, int extent = INT_MAX);
    // Removes and returns the newest line (the screen takes it back).
    TerminalLine popNewest();
    void clear();

private:
    size_t slot(int index) const
    {
        const size_t at = size_t(m_first) + size_t(index);
        return at < m_lines.size() ? at : at - m_lines.size();
    }

    // Grows to `limit` slots; m_first is 0 until then.
    std::vector<TerminalLine> m_lines;
    int m_first = 0;
    int m_size = 0;
    int m_limit;
    qint64 m_dropped = 0;
};
