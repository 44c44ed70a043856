#include "platform/terminal/TerminalScrollback.h"

#include <algorithm>

TerminalScrollback::TerminalScrollback(int limit)
    : m_limit(std::max(0, limit))
{
}

void TerminalScrollback::push(TerminalLine line)
{
    if (m_limit == 0) {
        ++m_dropped;
        return;
    }
    size_t end = line.cells.size();
    while (end > 0 && line.cells[end - 1].isBlankDefault() && line.cells[end - 1].attrs == 0)
        --end;
    line.cells.resize(end);
    line.cells.shrink_to_fit();
    std::erase_if(line.combining, [end](const auto &entry) { return size_t(entry.first) >= end; });
    if (int(m_lines.size()) >= m_limit) {
        m_lines.pop_front();
        ++m_dropped;
    }
    m_lines.push_back(std::move(line));
}

TerminalLine TerminalScrollback::popNewest()
{
    TerminalLine line = std::move(m_lines.back());
    m_lines.pop_back();
    return line;
}

void TerminalScrollback::clear()
{
    m_dropped += qint64(m_lines.size());
    m_lines.clear();
    m_lines.shrink_to_fit();
}
