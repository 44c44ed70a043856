/*
 * Keeps the lines scrolled off the screen in a ring that grows to the limit and then overwrites
 * its oldest slot. Each push trims trailing default blanks before copying. Dropping a line,
 * whether by overwrite, a zero limit or clear(), adds to m_dropped, so stable line numbers only
 * grow. popNewest hands the last line back to the screen.
 */
#include "platform/terminal/TerminalScrollback.h"

#include <algorithm>

TerminalScrollback::TerminalScrollback(int limit) : m_limit(std::max(0, limit)) {}

void TerminalScrollback::push(const TerminalLine &line, int extent)
{
    // A zero limit keeps nothing, but each line still counts as dropped so stable numbers move on.
    if (m_limit == 0) {
        ++m_dropped;
        return;
    }
    // Trimming starts no further right than `extent`, since every cell from there on is already
    // known to be a default blank.
    size_t end = std::min(line.cells.size(), size_t(std::max(extent, 0)));
    while (end > 0 && line.cells[end - 1].isBlankDefault()
           && (line.cells[end - 1].attrs & ~TerminalCell::Protected) == 0)
        --end;

    TerminalLine *target;
    // When full, the oldest slot takes the new line and m_first moves past it. For example, limit
    // 3 and m_first 2 write slot 2, and m_first becomes 0.
    if (m_size == m_limit) {
        target = &m_lines[size_t(m_first)];
        m_first = (m_first + 1) % m_limit;
        ++m_dropped;
    } else if (size_t(m_size) < m_lines.size()) {
        target = &m_lines[slot(m_size)];
        ++m_size;
    } else {
        m_lines.emplace_back();
        target = &m_lines.back();
        ++m_size;
    }
    // Reuse the slot's storage unless it is far larger than needed: a slot
    // keeps what its longest line needed, and memory should follow the text.
    if (target->cells.capacity() > 2 * end + 32)
        target->cells = std::vector<TerminalCell>(line.cells.begin(), line.cells.begin() + qsizetype(end));
    else
        target->cells.assign(line.cells.begin(), line.cells.begin() + qsizetype(end));
    // Combining marks on trimmed cells are left behind with those cells.
    target->combining.clear();
    for (const auto &entry : line.combining)
        if (size_t(entry.first) < end)
            target->combining.push_back(entry);
}

TerminalLine TerminalScrollback::popNewest()
{
    // The newest line is at index m_size - 1 counted from m_first.
    TerminalLine &newest = m_lines[slot(m_size - 1)];
    TerminalLine line = std::move(newest);
    newest = TerminalLine();
    --m_size;
    return line;
}

void TerminalScrollback::clear()
{
    // Cleared lines count as dropped, so a number held by a selection or a find hit never lands on
    // a later line.
    m_dropped += m_size;
    m_lines.clear();
    m_lines.shrink_to_fit();
    m_first = 0;
    m_size = 0;
}
