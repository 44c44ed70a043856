/*
 * Turns a row of cells into text. Trailing blank cells are dropped, the right halves of wide
 * characters are skipped, and combining code points are added after their base character. When
 * asked, the column of each UTF-16 unit is recorded, so a position in the text can be mapped back
 * to a cell.
 */
#include "platform/terminal/TerminalLine.h"

namespace {

// Invalid code points become U+FFFD. One column entry is added per UTF-16 unit, so an emoji at
// column 4 adds two entries of 4.
void appendCodePoint(QString &out, char32_t cp, std::vector<int> *columns, int column)
{
    if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        cp = 0xfffd;
    const qsizetype before = out.size();
    if (QChar::requiresSurrogates(cp)) {
        out.append(QChar(QChar::highSurrogate(cp)));
        out.append(QChar(QChar::lowSurrogate(cp)));
    } else {
        out.append(QChar(char16_t(cp)));
    }
    if (columns)
        columns->insert(columns->end(), size_t(out.size() - before), column);
}

} // namespace

QString TerminalLine::text() const
{
    return text(nullptr);
}

QString TerminalLine::text(std::vector<int> *columnOfChar) const
{
    QString out;
    if (columnOfChar)
        columnOfChar->clear();
    int end = int(cells.size());
    // Both 0 and space cells count as trailing blanks, whatever their colours; "ab  " gives "ab".
    while (end > 0 && (cells[size_t(end - 1)].ch == 0 || cells[size_t(end - 1)].ch == U' '))
        --end;
    out.reserve(end);
    for (int col = 0; col < end; ++col) {
        const TerminalCell &cell = cells[size_t(col)];
        // A wide character at column 3 records 3, and the next character is recorded at 5.
        if (cell.ch == TerminalCell::wideContinuation)
            continue;
        appendCodePoint(out, cell.ch == 0 ? U' ' : cell.ch, columnOfChar, col);
        // The empty check avoids combiningAt's linear search on every column.
        if (!combining.empty()) {
            if (const std::u32string *more = combiningAt(col))
                for (char32_t cp : *more)
                    appendCodePoint(out, cp, columnOfChar, col);
        }
    }
    return out;
}
