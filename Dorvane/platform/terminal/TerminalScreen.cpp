#include "platform/terminal/TerminalScreen.h"

#include <vterm.h>

#include <algorithm>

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

void cellFromVTerm(const VTermScreenCell &in, int column, TerminalLine &line)
{
    TerminalCell &cell = line.cells[size_t(column)];
    cell.ch = in.chars[0];
    cell.width = quint8(std::max(0, int(in.width)));
    cell.fg = colorFromVTerm(in.fg, true);
    cell.bg = colorFromVTerm(in.bg, false);
    quint8 attrs = 0;
    if (in.attrs.bold)
        attrs |= TerminalCell::Bold;
    if (in.attrs.italic)
        attrs |= TerminalCell::Italic;
    attrs |= quint8((in.attrs.underline & 3) << 2);
    if (in.attrs.reverse)
        attrs |= TerminalCell::Reverse;
    if (in.attrs.strike)
        attrs |= TerminalCell::Strike;
    if (in.attrs.blink)
        attrs |= TerminalCell::Blink;
    cell.attrs = attrs;
    if (in.chars[0] != 0 && in.chars[0] != TerminalCell::wideContinuation && in.chars[1] != 0) {
        std::u32string more;
        for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && in.chars[i]; ++i)
            more.push_back(in.chars[i]);
        line.combining.emplace_back(column, std::move(more));
    }
}

} // namespace

struct TerminalScreen::Callbacks {
    static const VTermScreenCallbacks table;

    static TerminalScreen *self(void *user) { return static_cast<TerminalScreen *>(user); }

    static int damage(VTermRect rect, void *user)
    {
        self(user)->damageRows(rect.start_row, rect.end_row - 1);
        return 1;
    }

    static int moverect(VTermRect, VTermRect, void *)
    {
        // Not handled: libvterm then reports the destination as damaged.
        return 0;
    }

    static int movecursor(VTermPos pos, VTermPos oldPos, int visible, void *user)
    {
        TerminalScreen *s = self(user);
        s->damageRows(oldPos.row, oldPos.row);
        s->damageRows(pos.row, pos.row);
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
            s->m_altScreen = value->boolean != 0;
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

    static int resize(int, int, void *)
    {
        return 1;
    }

    static int sbPushline(int columns, const VTermScreenCell *cells, void *user)
    {
        TerminalScreen *s = self(user);
        TerminalLine line;
        line.cells.resize(size_t(columns));
        for (int col = 0; col < columns; ++col)
            cellFromVTerm(cells[col], col, line);
        s->m_scrollback.push(std::move(line));
        ++s->m_changes.linesPushed;
        return 1;
    }

    static int sbPopline(int columns, VTermScreenCell *cells, void *user)
    {
        TerminalScreen *s = self(user);
        if (s->m_scrollback.isEmpty())
            return 0;
        const TerminalLine line = s->m_scrollback.popNewest();
        ++s->m_changes.linesPopped;
        VTermColor defaultFg;
        VTermColor defaultBg;
        vterm_state_get_default_colors(s->m_state, &defaultFg, &defaultBg);
        defaultFg.type |= VTERM_COLOR_DEFAULT_FG;
        defaultBg.type |= VTERM_COLOR_DEFAULT_BG;
        auto toVTerm = [&](TerminalColor color, bool foreground) {
            VTermColor out;
            switch (color.kind()) {
            case TerminalColor::Indexed:
                vterm_color_indexed(&out, color.index());
                break;
            case TerminalColor::Rgb:
                vterm_color_rgb(&out, color.red(), color.green(), color.blue());
                break;
            default:
                out = foreground ? defaultFg : defaultBg;
                break;
            }
            return out;
        };
        for (int col = 0; col < columns; ++col) {
            VTermScreenCell &out = cells[col];
            out = VTermScreenCell{};
            if (size_t(col) >= line.cells.size()) {
                out.width = 1;
                out.fg = defaultFg;
                out.bg = defaultBg;
                continue;
            }
            const TerminalCell &in = line.cells[size_t(col)];
            out.chars[0] = in.ch;
            if (const std::u32string *more = line.combiningAt(col)) {
                for (size_t i = 0; i < more->size() && i + 1 < VTERM_MAX_CHARS_PER_CELL; ++i)
                    out.chars[i + 1] = (*more)[i];
            }
            out.width = char(in.width);
            out.attrs.bold = (in.attrs & TerminalCell::Bold) ? 1 : 0;
            out.attrs.italic = (in.attrs & TerminalCell::Italic) ? 1 : 0;
            out.attrs.underline = unsigned(in.underline());
            out.attrs.reverse = (in.attrs & TerminalCell::Reverse) ? 1 : 0;
            out.attrs.strike = (in.attrs & TerminalCell::Strike) ? 1 : 0;
            out.attrs.blink = (in.attrs & TerminalCell::Blink) ? 1 : 0;
            out.fg = toVTerm(in.fg, true);
            out.bg = toVTerm(in.bg, false);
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

const VTermScreenCallbacks TerminalScreen::Callbacks::table = {
    &damage, &moverect, &movecursor, &settermprop, &bell, &resize, &sbPushline, &sbPopline,
};

TerminalScreen::TerminalScreen(int rows, int columns, int scrollbackLimit)
    : m_rows(std::max(1, rows))
    , m_columns(std::max(minimumColumns, columns))
    , m_scrollback(scrollbackLimit)
{
    m_vt = vterm_new(m_rows, m_columns);
    vterm_set_utf8(m_vt, 1);
    vterm_output_set_callback(m_vt, &Callbacks::output, this);
    m_screen = vterm_obtain_screen(m_vt);
    vterm_screen_set_callbacks(m_screen, &Callbacks::table, this);
    vterm_screen_set_damage_merge(m_screen, VTERM_DAMAGE_SCROLL);
    vterm_screen_enable_altscreen(m_screen, 1);
    m_state = vterm_obtain_state(m_vt);
    m_inReset = true;
    vterm_screen_reset(m_screen, 1);
    applyBarCursor();
    m_inReset = false;
    setDefaultColors(QColor(Qt::black), QColor(Qt::white));
    vterm_screen_flush_damage(m_screen);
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
    vterm_screen_flush_damage(m_screen);
}

void TerminalScreen::resize(int rows, int columns)
{
    rows = std::max(1, rows);
    columns = std::max(minimumColumns, columns);
    if (rows == m_rows && columns == m_columns)
        return;
    m_rows = rows;
    m_columns = columns;
    vterm_set_size(m_vt, rows, columns);
    vterm_screen_flush_damage(m_screen);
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
    const int row = index - m_scrollback.size();
    scratch.clear();
    if (index < 0 || row >= m_rows)
        return scratch;
    scratch.cells.resize(size_t(m_columns));
    VTermScreenCell cell;
    for (int col = 0; col < m_columns; ++col) {
        vterm_screen_get_cell(m_screen, VTermPos{row, col}, &cell);
        cellFromVTerm(cell, col, scratch);
    }
    return scratch;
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

void TerminalScreen::softReset()
{
    QByteArray reset;
    if (m_altScreen)
        reset += "\x1b[?1049l";
    reset += "\x1b[!p"                                   // soft reset of modes and pen
             "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l" // no mouse reporting
             "\x1b[?2004l\x1b[?1l\x1b>\x1b[?25h";          // no bracketed paste, normal keys, cursor on
    if (m_cursorColumn > 0)
        reset += "\r\n";
    m_inReset = true;
    write(reset);
    applyBarCursor();
    m_inReset = false;
}
