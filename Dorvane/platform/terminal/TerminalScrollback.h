#pragma once

#include "platform/terminal/TerminalLine.h"

#include <deque>

// The lines that scrolled off the top of the screen, oldest first, at most
// `limit` of them (the oldest are dropped). Lines keep the width they had and
// are stored without their trailing blank cells.
//
// Every line has a stable number: the count of lines ever dropped from the
// front plus its index. A position kept by number (a selection, a find hit)
// stays on its text while lines are added and old ones dropped.
class TerminalScrollback
{
public:
    explicit TerminalScrollback(int limit);

    int size() const { return int(m_lines.size()); }
    int limit() const { return m_limit; }
    bool isEmpty() const { return m_lines.empty(); }
    const TerminalLine &line(int index) const { return m_lines[size_t(index)]; }
    // Stable number of line(0).
    qint64 firstLineNumber() const { return m_dropped; }

    // Appends a line, dropping the oldest when full. Trailing blanks of the
    // default colour are trimmed first.
    void push(TerminalLine line);
    // Removes and returns the newest line (the screen takes it back).
    TerminalLine popNewest();
    void clear();

private:
    std::deque<TerminalLine> m_lines;
    int m_limit;
    qint64 m_dropped = 0;
};
