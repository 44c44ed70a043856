#include "platform/terminal/TerminalScreen.h"

#include <vterm.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

// libvterm 0.1.4 writes past the end of a row when a double-width character
// arrives on a screen one column wide.
constexpr int minimumColumns = 2;

TerminalColor colorFromVTerm(const VTermColor &color, bool foreground)
{
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color))
        return TerminalColor::defaultColor();
    if (VTERM_COLOR_IS_INDEXED(&color))
        return TerminalColor::indexed(color.indexed.idx);
    return TerminalColor::rgb(color.rgb.red, color.rgb.green, color.rgb.blue);
}

// The width libvterm reports for a cell: two when the next cell holds the
// right half of a double-width character, else one. Recomputed for the cells
// whose right neighbour a write may have changed.
void fixWidths(TerminalLine &line, int first, int last)
{
    const int columns = int(line.cells.size());
    first = std::max(first, 0);
    last = std::min(last, columns - 1);
    for (int col = first; col <= last; ++col) {
        const bool wide = col + 1 < columns && line.cells[size_t(col + 1)].ch == TerminalCell::wideContinuation;
        line.cells[size_t(col)].width = wide ? 2 : 1;
    }
}

void eraseCombining(TerminalLine &line, int first, int end)
{
    if (!line.combining.empty())
        std::erase_if(line.combining, [&](const auto &entry) { return entry.first >= first && entry.first < end; });
}

} // namespace

static_assert(std::is_trivially_copyable_v<TerminalCell>);

// libvterm's state calls these while it parses; they change only our cells,
// the cursor and the recorded changes.
struct TerminalScreen::Callbacks {
    static const VTermStateCallbacks table;

    static TerminalScreen *self(void *user) { return static_cast<TerminalScreen *>(user); }

    static int putglyph(VTermGlyphInfo *info, VTermPos pos, void *user)
    {
        TerminalScreen *s = self(user);
        if (pos.row < 0 || pos.row >= s->m_rows || pos.col < 0 || pos.col >= s->m_columns)
            return 0;
        const size_t slot = s->slotOf(pos.row);
        Buffer &buffer = s->m_buffers[s->m_activeBuffer];
        TerminalLine &line = buffer.lines[slot];
        TerminalCell *cells = line.cells.data();
        const int col = pos.col;
        const int width = std::clamp(int(info->width), 1, s->m_columns - col);
        // Overwriting the right half of a wide character leaves its left half narrow.
        const bool splitsWide = cells[col].ch == TerminalCell::wideContinuation;
        // The pen is copied straight into the cell and then the character set:
        // building the cell in a local first made the copy read back a store
        // just made, a stall on every character.
        TerminalCell &target = cells[col];
        target = s->m_pen;
        target.ch = info->chars[0];
        if (info->protected_cell)
            target.attrs |= TerminalCell::Protected;
        // The right half takes the pen too, so its background matches the left.
        for (int i = 1; i < width; ++i) {
            cells[col + i] = target;
            cells[col + i].ch = TerminalCell::wideContinuation;
        }
        if (!line.combining.empty())
            eraseCombining(line, col, col + width);
        if (info->chars[0] != 0 && info->chars[1] != 0) {
            std::u32string more;
            for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && info->chars[i]; ++i)
                more.push_back(info->chars[i]);
            line.combining.emplace_back(col, std::move(more));
        }
        if (width == 1 && !splitsWide) {
            const int next = col + 1;
            cells[col].width = next < s->m_columns && cells[next].ch == TerminalCell::wideContinuation ? 2 : 1;
        } else {
            fixWidths(line, col - 1, col + width - 1);
        }
        int &extent = buffer.extents[slot];
        extent = std::max(extent, col + width);
        s->damageRow(pos.row);
        return 1;
    }

    static int scrollrect(VTermRect rect, int downward, int rightward, void *user)
    {
        TerminalScreen *s = self(user);
        if (rightward != 0 || rect.start_col != 0 || rect.end_col != s->m_columns)
            return 0; // libvterm then moves the cells through moverect and erase
        s->scrollRows(std::max(rect.start_row, 0), std::min(rect.end_row, s->m_rows), downward);
        return 1;
    }

    // Only for rectangles narrower than the screen (left and right margins)
    // and sideways moves (inserted and deleted characters).
    static int moverect(VTermRect dest, VTermRect src, void *user)
    {
        TerminalScreen *s = self(user);
        const int columns = src.end_col - src.start_col;
        const int downward = src.start_row - dest.start_row;
        // Rows in the order that never reads a row already written.
        const bool up = downward < 0;
        for (int r = up ? dest.end_row - 1 : dest.start_row; up ? r >= dest.start_row : r < dest.end_row;
             r += up ? -1 : 1)
            s->moveCells(r, dest.start_col, r + downward, src.start_col, columns);
        s->damageRows(dest.start_row, dest.end_row - 1);
        return 1;
    }

    static int erase(VTermRect rect, int selective, void *user)
    {
        TerminalScreen *s = self(user);
        const int first = std::max(rect.start_col, 0);
        const int end = std::min(rect.end_col, s->m_columns);
        for (int r = std::max(rect.start_row, 0); r < std::min(rect.end_row, s->m_rows); ++r)
            s->eraseCells(r, first, end, selective != 0);
        s->damageRows(rect.start_row, rect.end_row - 1);
        return 1;
    }

    static int initpen(void *)
    {
        return 1; // libvterm sets every attribute through setpenattr next
    }

    static int setpenattr(VTermAttr attr, VTermValue *value, void *user)
    {
        TerminalCell &pen = self(user)->m_pen;
        auto setFlag
            = [&](quint8 flag) { pen.attrs = value->boolean ? quint8(pen.attrs | flag) : quint8(pen.attrs & ~flag); };
        switch (attr) {
        case VTERM_ATTR_BOLD:
            setFlag(TerminalCell::Bold);
            return 1;
        case VTERM_ATTR_UNDERLINE:
            pen.attrs = quint8((pen.attrs & ~TerminalCell::UnderlineMask) | ((value->number & 3) << 2));
            return 1;
        case VTERM_ATTR_ITALIC:
            setFlag(TerminalCell::Italic);
            return 1;
        case VTERM_ATTR_BLINK:
            setFlag(TerminalCell::Blink);
            return 1;
        case VTERM_ATTR_REVERSE:
            setFlag(TerminalCell::Reverse);
            return 1;
        case VTERM_ATTR_STRIKE:
            setFlag(TerminalCell::Strike);
            return 1;
        case VTERM_ATTR_FONT:
            return 1; // alternative fonts are not drawn
        case VTERM_ATTR_FOREGROUND:
            pen.fg = colorFromVTerm(value->color, true);
            return 1;
        case VTERM_ATTR_BACKGROUND:
            pen.bg = colorFromVTerm(value->color, false);
            return 1;
        default:
            return 0;
        }
    }

    static int movecursor(VTermPos pos, VTermPos oldPos, int visible, void *user)
    {
        TerminalScreen *s = self(user);
        s->damageRow(oldPos.row);
        s->damageRow(pos.row);
        s->m_cursorRow = pos.row;
        s->m_cursorColumn = pos.col;
        (void)visible; // CURSORVISIBLE carries the same through settermprop
        return 1;
    }

    static int settermprop(VTermProp prop, VTermValue *value, void *user)
    {
        TerminalScreen *s = self(user);
        switch (prop) {
        case VTERM_PROP_CURSORVISIBLE:
            s->m_cursorVisible = value->boolean != 0;
            s->damageRows(s->m_cursorRow, s->m_cursorRow);
            return 1;
        case VTERM_PROP_CURSORBLINK:
            return 1; // the cursor stays steady
        case VTERM_PROP_ALTSCREEN:
            // libvterm erases the alternate screen after switching to it.
            s->m_altScreen = value->boolean != 0;
            s->m_activeBuffer = s->m_altScreen ? 1 : 0;
            s->m_changes.modesChanged = true;
            s->damageRows(0, s->m_rows - 1);
            return 1;
        case VTERM_PROP_TITLE:
        case VTERM_PROP_ICONNAME:
            return 1; // read by our own scanner, which survives split writes
        case VTERM_PROP_REVERSE:
            s->m_reverse = value->boolean != 0;
            s->m_changes.modesChanged = true;
            s->damageRows(0, s->m_rows - 1);
            return 1;
        case VTERM_PROP_CURSORSHAPE:
            switch (value->number) {
            case VTERM_PROP_CURSORSHAPE_BLOCK:
                s->m_cursorShape = CursorShape::Block;
                break;
            case VTERM_PROP_CURSORSHAPE_UNDERLINE:
                s->m_cursorShape = CursorShape::Underline;
                break;
            default:
                s->m_cursorShape = CursorShape::Bar;
                break;
            }
            s->damageRows(s->m_cursorRow, s->m_cursorRow);
            return 1;
        case VTERM_PROP_MOUSE:
            switch (value->number) {
            case VTERM_PROP_MOUSE_CLICK:
                s->m_mouseMode = MouseMode::Click;
                break;
            case VTERM_PROP_MOUSE_DRAG:
                s->m_mouseMode = MouseMode::Drag;
                break;
            case VTERM_PROP_MOUSE_MOVE:
                s->m_mouseMode = MouseMode::Move;
                break;
            default:
                s->m_mouseMode = MouseMode::None;
                break;
            }
            s->m_changes.modesChanged = true;
            return 1;
        default:
            return 0;
        }
    }

    static int bell(void *user)
    {
        self(user)->m_changes.bell = true;
        return 1;
    }

    static int resize(int rows, int columns, VTermPos *delta, void *user)
    {
        self(user)->resizeBuffers(rows, columns, &delta->row);
        return 1;
    }

    static int setlineinfo(int row, const VTermLineInfo *newInfo, const VTermLineInfo *oldInfo, void *user)
    {
        TerminalScreen *s = self(user);
        if (row < 0 || row >= s->m_rows)
            return 1;
        if (newInfo->doublewidth != oldInfo->doublewidth || newInfo->doubleheight != oldInfo->doubleheight) {
            // A double-width line holds half the columns; the right half is blanked.
            if (newInfo->doublewidth)
                s->eraseCells(row, s->m_columns / 2, s->m_columns, false);
            s->damageRows(row, row);
        }
        return 1;
    }

    static void output(const char *bytes, size_t length, void *user)
    {
        TerminalScreen *s = self(user);
        if (s->onOutput && !s->m_inReset)
            s->onOutput(bytes, length);
    }
};

const VTermStateCallbacks TerminalScreen::Callbacks::table = {
    &putglyph,   &movecursor,  &scrollrect, &moverect, &erase,       &initpen,
    &setpenattr, &settermprop, &bell,       &resize,   &setlineinfo,
};

TerminalScreen::TerminalScreen(int rows, int columns, int scrollbackLimit)
    : m_rows(std::max(1, rows))
    , m_columns(std::max(minimumColumns, columns))
    , m_scrollback(scrollbackLimit)
{
    for (Buffer &buffer : m_buffers) {
        buffer.lines.assign(size_t(m_rows), TerminalLine{std::vector<TerminalCell>(size_t(m_columns)), {}});
        buffer.extents.assign(size_t(m_rows), 0);
    }
    m_vt = vterm_new(m_rows, m_columns);
    vterm_set_utf8(m_vt, 1);
    vterm_output_set_callback(m_vt, &Callbacks::output, this);
    m_state = vterm_obtain_state(m_vt);
    vterm_state_set_callbacks(m_state, &Callbacks::table, this);
    m_inReset = true;
    vterm_state_reset(m_state, 1);
    applyBarCursor();
    m_inReset = false;
    setDefaultColors(QColor(Qt::black), QColor(Qt::white));
    m_changes = {};
    m_changes.firstRow = 0;
    m_changes.lastRow = m_rows - 1;
}

TerminalScreen::~TerminalScreen()
{
    vterm_free(m_vt);
}

void TerminalScreen::applyBarCursor()
{
    VTermValue value;
    value.number = VTERM_PROP_CURSORSHAPE_BAR_LEFT;
    vterm_state_set_termprop(m_state, VTERM_PROP_CURSORSHAPE, &value);
    value.boolean = 0;
    vterm_state_set_termprop(m_state, VTERM_PROP_CURSORBLINK, &value);
}

void TerminalScreen::setDefaultColors(const QColor &foreground, const QColor &background)
{
    VTermColor fg;
    VTermColor bg;
    vterm_color_rgb(&fg, uint8_t(foreground.red()), uint8_t(foreground.green()), uint8_t(foreground.blue()));
    vterm_color_rgb(&bg, uint8_t(background.red()), uint8_t(background.green()), uint8_t(background.blue()));
    vterm_state_set_default_colors(m_state, &fg, &bg);
    for (int i = 0; i < 256; ++i) {
        VTermColor color;
        vterm_state_get_palette_color(m_state, i, &color);
        vterm_state_convert_color_to_rgb(m_state, &color);
        m_palette[size_t(i)] = qRgb(color.rgb.red, color.rgb.green, color.rgb.blue);
    }
    damageRows(0, m_rows - 1);
}

void TerminalScreen::write(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    vterm_input_write(m_vt, bytes.data(), size_t(bytes.size()));
}

void TerminalScreen::resize(int rows, int columns)
{
    rows = std::max(1, rows);
    columns = std::max(minimumColumns, columns);
    if (rows == m_rows && columns == m_columns)
        return;
    vterm_set_size(m_vt, rows, columns); // resizeBuffers() through the resize callback
    VTermPos pos;
    vterm_state_get_cursorpos(m_state, &pos);
    m_cursorRow = pos.row;
    m_cursorColumn = pos.col;
    damageRows(0, m_rows - 1);
}

void TerminalScreen::clearScrollback()
{
    m_scrollback.clear();
}

void TerminalScreen::eraseCells(int r, int firstColumn, int endColumn, bool selective)
{
    if (firstColumn >= endColumn)
        return;
    TerminalLine &line = row(r);
    int &extent = extentOf(r);
    if (!selective) {
        const bool blankPen = isPenBlank();
        // Cells from the extent on are blank already; a blank pen need not
        // write them again.
        const int end = blankPen ? std::min(endColumn, std::max(extent, firstColumn)) : endColumn;
        std::fill(line.cells.begin() + firstColumn, line.cells.begin() + end, m_pen);
        eraseCombining(line, firstColumn, endColumn);
        if (!blankPen)
            extent = std::max(extent, endColumn);
        else if (endColumn >= extent)
            extent = std::min(extent, firstColumn);
        // Blank cells are one wide; only the cell before the range and the
        // last one (next to a possible right half) may read otherwise.
        fixWidths(line, firstColumn - 1, firstColumn - 1);
        fixWidths(line, endColumn - 1, endColumn - 1);
        return;
    }
    for (int col = firstColumn; col < endColumn; ++col) {
        TerminalCell &cell = line.cells[size_t(col)];
        if (cell.attrs & TerminalCell::Protected)
            continue;
        cell = m_pen;
        eraseCombining(line, col, col + 1);
    }
    if (!isPenBlank())
        extent = std::max(extent, endColumn);
    fixWidths(line, firstColumn - 1, endColumn - 1);
}

// Scrolls rows top..bottom-1 (full width) by `downward` lines: up when
// positive, as a line feed at the bottom of the region does. Lines leaving
// the top of the main screen go to the scrollback. Scrolling the whole screen
// turns the ring: O(columns) per line for the copy into the scrollback and
// the blank line, whatever the height.
void TerminalScreen::scrollRows(int top, int bottom, int downward)
{
    const int height = bottom - top;
    if (height <= 0 || downward == 0)
        return;
    damageRows(top, bottom - 1);
    if (std::abs(downward) >= height) {
        // libvterm erases a region scrolled by its height or more; nothing
        // reaches the scrollback then.
        for (int r = top; r < bottom; ++r)
            eraseCells(r, 0, m_columns, false);
        return;
    }
    Buffer &buffer = m_buffers[m_activeBuffer];
    const bool whole = top == 0 && bottom == m_rows;
    if (downward > 0) {
        if (top == 0 && m_activeBuffer == 0)
            for (int r = 0; r < downward; ++r)
                pushToScrollback(r);
        if (whole)
            buffer.top = (buffer.top + downward) % m_rows;
        else
            rotateRows(top, bottom, downward);
        for (int r = bottom - downward; r < bottom; ++r)
            eraseCells(r, 0, m_columns, false);
    } else {
        const int up = -downward;
        if (whole)
            buffer.top = (buffer.top + m_rows - up) % m_rows;
        else
            rotateRows(top, bottom, height - up);
        for (int r = top; r < top + up; ++r)
            eraseCells(r, 0, m_columns, false);
    }
}

// Row top+i becomes what row top+(i+by)%height was. Lines are moved, not
// their cells: O(height) for a region smaller than the screen.
void TerminalScreen::rotateRows(int top, int bottom, int by)
{
    const int height = bottom - top;
    std::vector<TerminalLine> moved(static_cast<size_t>(height));
    std::vector<int> extents(static_cast<size_t>(height));
    for (int i = 0; i < height; ++i) {
        moved[size_t(i)] = std::move(row(top + (i + by) % height));
        extents[size_t(i)] = extentOf(top + (i + by) % height);
    }
    for (int i = 0; i < height; ++i) {
        row(top + i) = std::move(moved[size_t(i)]);
        extentOf(top + i) = extents[size_t(i)];
    }
}

void TerminalScreen::moveCells(int destRow, int destColumn, int srcRow, int srcColumn, int count)
{
    if (count <= 0)
        return;
    TerminalLine &to = row(destRow);
    const TerminalLine &from = row(srcRow);
    std::vector<std::pair<int, std::u32string>> combining;
    for (const auto &[col, chars] : from.combining)
        if (col >= srcColumn && col < srcColumn + count)
            combining.emplace_back(col - srcColumn + destColumn, chars);
    std::memmove(&to.cells[size_t(destColumn)], &from.cells[size_t(srcColumn)], size_t(count) * sizeof(TerminalCell));
    eraseCombining(to, destColumn, destColumn + count);
    for (auto &entry : combining)
        to.combining.push_back(std::move(entry));
    fixWidths(to, destColumn - 1, destColumn - 1);
    fixWidths(to, destColumn + count - 1, destColumn + count - 1);
    int &extent = extentOf(destRow);
    extent = std::max(extent, destColumn + count);
}

void TerminalScreen::pushToScrollback(int r)
{
    m_scrollback.push(row(r), extentOf(r));
    ++m_changes.linesPushed;
}

// libvterm's resize callback, with the new size; `cursorRowDelta` moves the
// cursor with the lines. As libvterm's own screen does: a main screen that
// loses rows first scrolls off the rows above the cursor that are not blank,
// into the scrollback; one that gains rows takes lines back from the
// scrollback. The alternate screen keeps its top rows.
void TerminalScreen::resizeBuffers(int rows, int columns, int *cursorRowDelta)
{
    const int oldRows = m_rows;
    if (m_activeBuffer == 0 && rows < oldRows) {
        VTermPos cursor;
        vterm_state_get_cursorpos(m_state, &cursor);
        auto isBlank = [&](int r) {
            return std::all_of(row(r).cells.begin(), row(r).cells.end(),
                               [](const TerminalCell &cell) { return cell.ch == 0; });
        };
        int r = oldRows - 1;
        for (; r >= rows; --r)
            if (!isBlank(r) || cursor.row == r)
                break;
        const int firstBlankRow = r + 1;
        if (firstBlankRow > rows) {
            scrollRows(0, oldRows, firstBlankRow - rows);
            *cursorRowDelta -= firstBlankRow - rows;
        }
    }

    auto fitColumns = [&](TerminalLine &line, const TerminalCell &fill) {
        if (int(line.cells.size()) > columns) {
            line.cells.resize(size_t(columns));
            eraseCombining(line, columns, INT_MAX);
            fixWidths(line, columns - 1, columns - 1);
        } else if (int(line.cells.size()) < columns) {
            line.cells.resize(size_t(columns), fill);
        }
    };
    for (Buffer &buffer : m_buffers) {
        std::vector<TerminalLine> lines(static_cast<size_t>(rows));
        for (int r = 0; r < std::min(oldRows, rows); ++r)
            lines[size_t(r)] = std::move(buffer.lines[size_t((buffer.top + r) % oldRows)]);
        for (TerminalLine &line : lines)
            fitColumns(line, m_pen);
        buffer.lines = std::move(lines);
        buffer.extents.assign(size_t(rows), columns); // found again below
        buffer.top = 0;
    }
    m_rows = rows;
    m_columns = columns;

    if (m_activeBuffer == 0 && rows > oldRows) {
        for (int added = rows - oldRows; added > 0 && !m_scrollback.isEmpty(); --added) {
            TerminalLine line = m_scrollback.popNewest();
            ++m_changes.linesPopped;
            scrollRows(0, m_rows, -1);
            fitColumns(line, TerminalCell{});
            row(0) = std::move(line);
            ++*cursorRowDelta;
        }
    }
    for (Buffer &buffer : m_buffers) {
        for (size_t i = 0; i < buffer.lines.size(); ++i) {
            const std::vector<TerminalCell> &cells = buffer.lines[i].cells;
            int extent = int(cells.size());
            while (extent > 0 && cells[size_t(extent - 1)].isBlankDefault()
                   && (cells[size_t(extent - 1)].attrs & ~TerminalCell::Protected) == 0)
                --extent;
            buffer.extents[i] = extent;
        }
    }
    damageRows(0, m_rows - 1);
}

void TerminalScreen::damageRows(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, m_rows - 1);
    if (first > last)
        return;
    if (m_changes.firstRow > m_changes.lastRow) {
        m_changes.firstRow = first;
        m_changes.lastRow = last;
    } else {
        m_changes.firstRow = std::min(m_changes.firstRow, first);
        m_changes.lastRow = std::max(m_changes.lastRow, last);
    }
}

TerminalScreen::Changes TerminalScreen::takeChanges()
{
    return std::exchange(m_changes, Changes{});
}

const TerminalLine &TerminalScreen::line(int index, TerminalLine &scratch) const
{
    if (index >= 0 && index < m_scrollback.size())
        return m_scrollback.line(index);
    const int r = index - m_scrollback.size();
    if (index < 0 || r >= m_rows) {
        scratch.clear();
        return scratch;
    }
    return row(r);
}

QString TerminalScreen::lineText(int index) const
{
    TerminalLine scratch;
    return line(index, scratch).text();
}

QString TerminalScreen::screenText() const
{
    QStringList rows;
    rows.reserve(m_rows);
    TerminalLine scratch;
    for (int row = 0; row < m_rows; ++row)
        rows.append(line(m_scrollback.size() + row, scratch).text());
    while (!rows.isEmpty() && rows.constLast().isEmpty())
        rows.removeLast();
    return rows.join(QLatin1Char('\n'));
}

QString TerminalScreen::scrollbackText() const
{
    QStringList lines;
    lines.reserve(m_scrollback.size());
    for (int i = 0; i < m_scrollback.size(); ++i)
        lines.append(m_scrollback.line(i).text());
    return lines.join(QLatin1Char('\n'));
}

void TerminalScreen::softReset()
{
    QByteArray reset;
    if (m_altScreen)
        reset += "\x1b[?1049l";
    reset += "\x1b[!p"                                      // soft reset of modes and pen
             "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l" // no mouse reporting
             "\x1b[?2004l\x1b[?1l\x1b>\x1b[?25h";           // no bracketed paste, normal keys, cursor on
    if (m_cursorColumn > 0)
        reset += "\r\n";
    m_inReset = true;
    write(reset);
    applyBarCursor();
    m_inReset = false;
}
