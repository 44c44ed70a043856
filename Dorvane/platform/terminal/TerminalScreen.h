#pragma once

#include "platform/terminal/TerminalLine.h"
#include "platform/terminal/TerminalScrollback.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QColor>
#include <QString>

#include <array>
#include <functional>
#include <utility>
#include <vector>

struct VTerm;
struct VTermState;

// The emulator's screen. libvterm 0.1.4 parses the child's output (already
// aligned, see TerminalOutputScanner) and keeps the terminal's state (cursor, modes,
// pen, scrolling region, character sets); its state callbacks write into the
// cells held here. libvterm's own screen layer is not used: it moves every
// cell of the screen for each line scrolled, so output cost grew with the
// screen's height. Here a screen is a ring of rows: a scroll of the whole
// screen turns the ring, and the line leaving the top is copied (trimmed) into
// the scrollback, whose slots are reused. A line scrolled costs O(columns)
// whatever the height. Records which rows changed so the view repaints only
// those. Bytes the terminal answers with (key presses, replies to queries) go
// to `onOutput`.
//
// Lines are addressed in one range: 0 .. scrollback().size()-1 are the
// scrollback (oldest first), the next rows() lines are the screen.
//
// libvterm is not thread-safe; everything here runs on one thread, and the
// callbacks only record state.
class TerminalScreen
{
public:
    enum class MouseMode { None, Click, Drag, Move };
    enum class CursorShape { Bar, Block, Underline };

    TerminalScreen(int rows, int columns, int scrollbackLimit);
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen &) = delete;
    TerminalScreen &operator=(const TerminalScreen &) = delete;

    VTerm *vterm() const { return m_vt; }

    // Feeds output of the child (complete sequences only).
    void write(QByteArrayView bytes);
    void resize(int rows, int columns);
    int rows() const { return m_rows; }
    int columns() const { return m_columns; }

    // The default colours libvterm reports for cells without a colour of their
    // own, and the 256-colour palette the painter uses.
    void setDefaultColors(const QColor &foreground, const QColor &background);
    QRgb paletteColor(int index) const { return m_palette[size_t(index & 0xff)]; }

    const TerminalScrollback &scrollback() const { return m_scrollback; }
    void clearScrollback();
    int lineCount() const { return m_scrollback.size() + m_rows; }
    // Stable number of line `index` (see TerminalScrollback).
    qint64 lineNumber(int index) const { return m_scrollback.firstLineNumber() + index; }
    // The line index of a stable number; may be out of range.
    qint64 indexOfLineNumber(qint64 number) const { return number - m_scrollback.firstLineNumber(); }
    // Line `index`: a scrollback line or a screen row as stored (a screen row
    // has columns() cells). `scratch` receives an empty line for an index out
    // of range, which the result then refers to.
    const TerminalLine &line(int index, TerminalLine &scratch) const;
    QString lineText(int index) const;
    // Plain text of the screen rows, joined with '\n', trailing blanks trimmed.
    QString screenText() const;
    // Plain text of the scrollback, oldest line first, lines joined with '\n'.
    QString scrollbackText() const;

    int cursorRow() const { return m_cursorRow; }
    int cursorColumn() const { return m_cursorColumn; }
    bool isCursorVisible() const { return m_cursorVisible; }
    CursorShape cursorShape() const { return m_cursorShape; }
    bool isAltScreen() const { return m_altScreen; }
    bool isReverseVideo() const { return m_reverse; }
    MouseMode mouseMode() const { return m_mouseMode; }

    // Changes since the last take: screen rows damaged (first..last, or
    // first > last for none), lines pushed into and popped from the scrollback.
    struct Changes {
        int firstRow = 1;
        int lastRow = 0;
        int linesPushed = 0;
        int linesPopped = 0;
        bool modesChanged = false; // alt screen, mouse mode or reverse video
        bool bell = false;
        bool any() const { return firstRow <= lastRow || linesPushed || linesPopped || modesChanged || bell; }
    };
    Changes takeChanges();

    // Restores the modes a new child expects (main screen, no mouse reporting,
    // no bracketed paste, visible bar cursor) without erasing the screen.
    void softReset();

    std::function<void(const char *bytes, size_t length)> onOutput;

private:
    struct Callbacks;
    friend struct Callbacks;

    // The rows of one screen (main or alternate): row r is lines[(top + r) % rows].
    // extents[i] bounds what lines[i] holds: every cell from that column on is
    // a blank of the default background without attributes (its foreground,
    // which nothing shows, may differ). Scrolling copies and clears only up
    // to it, so a short line costs little on a wide screen.
    struct Buffer {
        std::vector<TerminalLine> lines;
        std::vector<int> extents;
        int top = 0;
    };

    size_t slotOf(int r) const
    {
        int at = m_buffers[m_activeBuffer].top + r;
        if (at >= m_rows)
            at -= m_rows;
        return size_t(at);
    }
    TerminalLine &row(int r) { return m_buffers[m_activeBuffer].lines[slotOf(r)]; }
    const TerminalLine &row(int r) const { return m_buffers[m_activeBuffer].lines[slotOf(r)]; }
    int &extentOf(int r) { return m_buffers[m_activeBuffer].extents[slotOf(r)]; }
    bool isPenBlank() const
    {
        return m_pen.bg.kind() == TerminalColor::Default && (m_pen.attrs & ~TerminalCell::Protected) == 0;
    }
    void damageRow(int r)
    {
        if (r < m_changes.firstRow || r > m_changes.lastRow)
            damageRows(r, r);
    }
    void eraseCells(int r, int firstColumn, int endColumn, bool selective);
    void scrollRows(int top, int bottom, int downward);
    void rotateRows(int top, int bottom, int by);
    void moveCells(int destRow, int destColumn, int srcRow, int srcColumn, int count);
    void resizeBuffers(int rows, int columns, int *cursorRowDelta);
    void pushToScrollback(int r);
    void damageRows(int first, int last);
    void applyBarCursor();

    VTerm *m_vt = nullptr;
    VTermState *m_state = nullptr;
    Buffer m_buffers[2];
    int m_activeBuffer = 0;
    TerminalCell m_pen; // what putglyph and erase write (ch stays 0)
    int m_rows;
    int m_columns;
    TerminalScrollback m_scrollback;
    std::array<QRgb, 256> m_palette{};
    Changes m_changes;
    int m_cursorRow = 0;
    int m_cursorColumn = 0;
    bool m_cursorVisible = true;
    CursorShape m_cursorShape = CursorShape::Bar;
    bool m_altScreen = false;
    bool m_reverse = false;
    MouseMode m_mouseMode = MouseMode::None;
    bool m_inReset = false;
};
