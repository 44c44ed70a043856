/*
 * Draws a TerminalEmulator's scrollback and screen in a Qt widget and turns keys, the input
 * method, the mouse, the wheel and the clipboard into terminal input through libvterm. Private
 * holds the view: the attached emulator (a placeholder stands in when there is none), fonts and
 * cell metrics, the scroll offset into the scrollback, a dirty range of view rows, and the
 * selection in stable line numbers. Emulator updates reach screenUpdated, which moves the offset,
 * drops an overwritten selection, marks rows and schedules a repaint. scheduleRepaint limits
 * updates to about one per frame interval, and paintEvent paints only the rows it is given.
 */
#include "platform/terminal/TerminalWidget.h"

#include "platform/terminal/TerminalFindBar.h"
#include "platform/terminal/TerminalKeyboard.h"
#include "platform/terminal/TerminalEmulator.h"
#include "platform/terminal/TerminalScreen.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRawFont>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QPointer>
#include <QWheelEvent>

#include <vterm.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

namespace {

// A change that comes sooner than this after the last paint waits on repaintTimer until the
// interval ends.
constexpr int FrameIntervalMs = 16;      // at most about 60 repaints a second
// Blank pixels around the grid on each side; gridRect, flushRepaint and paintEvent all allow for
// them.
constexpr int Margin = 2;
// Lines scrolled per wheel notch; on the alternate screen, also the number of arrow keys sent per
// notch.
constexpr int WheelLinesPerNotch = 3;

// Same word rules as the selection code: null, space and wide right halves separate words;
// non-ASCII letters, digits and marks count, and so does ASCII path and URL punctuation.
bool isWordChar(char32_t ch)
{
    if (ch == 0 || ch == U' ' || ch == TerminalCell::WideContinuation)
        return false;
    if (ch > 0x7f)
        return QChar::isLetterOrNumber(ch) || QChar::isMark(ch);
    return QChar::isLetterOrNumber(ch) || std::u32string_view(U"-_./~:@+%#=,").find(ch) != std::u32string_view::npos;
}

// Text typed by a paste: line ends become CR, and control characters other
// than tab and CR are dropped so pasted text can neither end a bracketed
// paste early nor run editor commands.
QString pasteText(QString text)
{
    // CRLF is replaced first, so it becomes one CR rather than two.
    text.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        // Drops C0 controls except tab and CR, plus DEL and the C1 range 0x7f..0x9f. For example,
        // ESC (0x1b) is removed.
        if ((u < 0x20 && u != u'\t' && u != u'\r') || (u >= 0x7f && u < 0xa0))
            continue;
        out.append(ch);
    }
    return out;
}

// Glyph indexes of one font variant by character; 0 when the font lacks it.
struct GlyphCache {
    // Made from the QFont so that glyph indexes can be placed directly with QGlyphRun.
    QRawFont rawFont;
    std::unordered_map<char32_t, quint32> glyphs;

    void reset(const QFont &font)
    {
        rawFont = QRawFont::fromFont(font);
        glyphs.clear();
    }
    // Looks up a character once and remembers the answer, zero included, so a missing glyph is not
    // looked up again.
    quint32 glyph(char32_t ch)
    {
        if (const auto it = glyphs.find(ch); it != glyphs.end())
            return it->second;
        // The whole map is emptied rather than trimmed; it fills again as characters come back.
        if (glyphs.size() > 8192)
            glyphs.clear(); // output full of distinct characters must not grow this
        quint32 index = 0;
        if (rawFont.isValid() && rawFont.supportsCharacter(uint(ch))) {
            const QString text = QString::fromUcs4(&ch, 1);
            const QList<quint32> indexes = rawFont.glyphIndexesForString(text);
            // A character that maps to more than one glyph counts as missing and is drawn with
            // drawText.
            if (indexes.size() == 1)
                index = indexes.first();
        }
        glyphs.emplace(ch, index);
        return index;
    }
};

} // namespace

struct TerminalWidget::Private {
    // A position in the scrollback + screen: stable line number and column.
    struct Pos {
        qint64 line = 0;
        int column = 0;
        auto operator<=>(const Pos &) const = default;
    };
    enum class SelectionUnit { Character, Word, Line };

    explicit Private(TerminalWidget *widget)
        : q(widget)
    {
    }

    TerminalWidget *q;
    // The terminal drawn; owned when the widget made its own.
    QPointer<TerminalEmulator> emulator;
    // Set only by the constructor that makes its own terminal; `emulator` then points at it.
    std::unique_ptr<TerminalEmulator> ownEmulator;
    // Stands in for a terminal that is gone, so painting and input stay safe.
    std::unique_ptr<TerminalEmulator> placeholder;
    // The QPointer becomes null when the emulator is destroyed, and calls from then on go to a
    // placeholder made on first use.
    TerminalEmulator &term()
    {
        if (emulator)
            return *emulator;
        if (!placeholder)
            placeholder = std::make_unique<TerminalEmulator>();
        return *placeholder;
    }
    TerminalScreen &screen() { return term().screen(); }
    // const_cast because term() may create the placeholder.
    const TerminalScreen &screen() const { return const_cast<Private *>(this)->term().screen(); }
    void flushInput() { term().flushInput(); }
    // The focus state last sent through keyboardFocusChanged; a signal goes out only when it
    // changes.
    bool hasFocus = false;
    // Kept so the destructor can cut it before QWidget's destructor moves the focus.
    QMetaObject::Connection focusConnection;

    // Painting.
    QTimer repaintTimer;
    // Restarted by each paintEvent; scheduleRepaint measures the frame interval from it.
    QElapsedTimer lastPaint;
    // Dirty view rows, empty while dirtyFirst > dirtyLast; flushRepaint turns them into an update
    // and resets them.
    int dirtyFirst = 1; // view rows
    int dirtyLast = 0;
    // Requested size, scaled by 72 / logical DPI in applyFont.
    qreal pointSize = 11;
    // Indexed by bold | italic << 1, matching glyphCaches.
    std::array<QFont, 4> fonts; // [bold | italic << 1]
    std::array<GlyphCache, 4> glyphCaches;
    // Height above the baseline of the strike-through line: half the x-height.
    int strikeOffset = 4;
    QFont baseFont;
    int cellWidth = 8;
    int cellHeight = 16;
    int baseline = 12;
    QColor foreground;
    QColor background;
    QColor caret;
    // False while a caret colour set by setCaretColor is in force; palette changes then leave the
    // caret alone.
    bool caretFromPalette = true;
    // While true, palette changes reapply the foreground and background.
    bool colorsFromPalette = true;
    QScrollBar *scrollBar = nullptr;
    // Set while updateScrollBar moves the bar, so its valueChanged handler does not read that back
    // as a scroll.
    bool updatingScrollBar = false;
    // Lines scrolled back from the bottom: 0 shows the live screen, and scrollback().size() puts
    // the oldest line at the top.
    int scrollOffset = 0;
    // Wheel delta short of a 120-unit notch, carried into the next event for high-resolution
    // wheels.
    int wheelRemainder = 0;

    // Selection, in stable line numbers.
    bool hasSelection = false;
    // True from a left press until its release; screen output then leaves the selection alone.
    bool selecting = false;
    SelectionUnit selectionUnit = SelectionUnit::Character;
    // The unit first pressed; drags grow the selection from it.
    Pos anchorStart; // the unit first clicked
    Pos anchorEnd;
    Pos selectionStart; // ordered, end exclusive
    Pos selectionEnd;
    QElapsedTimer lastClick;
    QPoint lastClickPos;
    // 1, 2 or 3 for a single, double or triple press at one spot; a fourth press starts again at
    // 1.
    int clickCount = 0;
    // Buttons whose press went to the program, so their releases go there too even if reporting
    // has stopped since.
    Qt::MouseButtons reportedButtons;

    TerminalFindBar *findBar = nullptr;
    // Keys left to the application's shortcuts instead of the terminal; Shift+F4 by default.
    QList<QKeySequence> applicationKeys{QKeySequence(Qt::SHIFT | Qt::Key_F4)};
    // Limits the bell to one beep per 200 ms.
    QElapsedTimer lastBell;

    // --- screen updates ---------------------------------------------------
    void screenUpdated(const TerminalScreen::Changes &changes);
    void attach(TerminalEmulator *emulator);
    void paste(QClipboard::Mode mode);
    void updateFocusReport();

    // --- view -----------------------------------------------------------
    void applyFont();
    void applyPalette();
    void layoutGrid();
    // Line index of the top view row. With 100 scrollback lines and offset 10, index 90 is on top.
    int viewTopIndex() const { return screen().scrollback().size() - scrollOffset; }
    void setScrollOffset(int offset);
    void updateScrollBar();
    void markDirty(int firstViewRow, int lastViewRow);
    void markAllDirty() { markDirty(0, screen().rows() - 1); }
    void scheduleRepaint();
    void flushRepaint();
    QRect gridRect() const;
    QColor colorOf(TerminalColor color, bool isForeground, bool bold) const;
    void paintRow(QPainter &painter, int viewRow, const TerminalLine &line, qint64 lineNumber);
    void paintCursor(QPainter &painter);

    // --- selection and find ----------------------------------------------
    Pos positionAt(const QPoint &point, bool roundToBoundary) const;
    QPoint cellAt(const QPoint &point) const;
    Pos wordStart(Pos pos) const;
    Pos wordEnd(Pos pos) const;
    void setSelectionFromAnchor(Pos current);
    void setSelection(Pos start, Pos end);
    void clearSelection();
    bool isSelected(qint64 lineNumber, int column) const;
    const TerminalLine *lineByNumber(qint64 number, TerminalLine &scratch) const;
    void scrollLineIntoView(qint64 lineNumber);

    // --- mouse reporting -------------------------------------------------
    bool reportsMouse(const QMouseEvent *event) const;
    void reportMouseButton(const QMouseEvent *event, bool pressed);
};

// ---------------------------------------------------------------------------
// Screen updates

void TerminalWidget::Private::screenUpdated(const TerminalScreen::Changes &changes)
{
    // Size after this update; the adjusted offset is clamped to it.
    const int scrollbackSize = screen().scrollback().size();
    bool everything = false;

    if (changes.linesPushed || changes.linesPopped) {
        // At offset 0 the view follows the live screen, so only the scroll bar range changes.
        if (scrollOffset > 0) {
            // Keep the lines the user scrolled back to where they are.
            scrollOffset = std::clamp(scrollOffset + changes.linesPushed - changes.linesPopped, 0, scrollbackSize);
            everything = true;
        }
        updateScrollBar();
    }
    if (changes.modesChanged) {
        // Plain pointer motion is only wanted by programs that ask for every move.
        q->setMouseTracking(screen().mouseMode() == TerminalScreen::MouseMode::Move);
        // The alternate screen has no scrollback, so the view goes back to the bottom.
        if (screen().isAltScreen() && scrollOffset != 0) {
            scrollOffset = 0;
            updateScrollBar();
        }
        // Reverse video, the alternate screen and mouse mode can change how every row looks.
        everything = true;
    }
    if (changes.firstRow <= changes.lastRow) {
        if (hasSelection) {
            // Output over selected screen rows replaces what was selected.
            const qint64 first = screen().lineNumber(scrollbackSize + changes.firstRow);
            const qint64 last = screen().lineNumber(scrollbackSize + changes.lastRow);
            // Not during a drag, so output does not remove the selection the user is still making.
            if (first <= selectionEnd.line && last >= selectionStart.line && !selecting)
                clearSelection();
        }
        // Screen row r appears at view row r + scrollOffset; markDirty drops rows that fall
        // outside the view.
        markDirty(changes.firstRow + scrollOffset, changes.lastRow + scrollOffset);
    }
    if (everything)
        markAllDirty();
    // Beeps only while the widget is visible, and not again within 200 ms.
    if (changes.bell && q->isVisible() && (!lastBell.isValid() || lastBell.elapsed() > 200)) {
        lastBell.start();
        QApplication::beep();
    }
    scheduleRepaint();
}

void TerminalWidget::Private::attach(TerminalEmulator *target)
{
    // Cuts every connection from the old emulator to this widget, so its updates stop arriving.
    if (emulator && emulator != target)
        emulator->disconnect(q);
    emulator = target;
    // The selection and the offset were in the old terminal's line numbers.
    clearSelection();
    scrollOffset = 0;
    // With no terminal, term() falls back to the placeholder.
    if (!target)
        return;
    connect(target, &TerminalEmulator::screenUpdated, q,
            [this](const TerminalScreen::Changes &changes) { screenUpdated(changes); });
    connect(target, &TerminalEmulator::scrollbackCleared, q, [this] {
        scrollOffset = 0;
        // Lines before the screen's first number are gone, and a selection starting among them
        // goes too.
        if (hasSelection && selectionStart.line < screen().lineNumber(0))
            clearSelection();
        updateScrollBar();
        markAllDirty();
        scheduleRepaint();
    });
    connect(target, &TerminalEmulator::sizeChanged, q, &TerminalWidget::sizeChanged);
    connect(target, &TerminalEmulator::titleChanged, q, &TerminalWidget::titleChanged);
    connect(target, &TerminalEmulator::currentDirectoryReported, q, &TerminalWidget::currentDirectoryReported);
    connect(target, &TerminalEmulator::shellHookAnnounced, q, &TerminalWidget::shellHookAnnounced);
    connect(target, &TerminalEmulator::processTerminated, q, &TerminalWidget::processTerminated);
    connect(target, &TerminalEmulator::outputProcessed, q, &TerminalWidget::outputProcessed);
    // Another terminal, or one drawn before at another size: fit it to this view.
    target->screen().setDefaultColors(foreground, background);
    q->setMouseTracking(target->screen().mouseMode() == TerminalScreen::MouseMode::Move);
    // Resizes the new terminal to this view's grid if its size differs.
    layoutGrid();
    updateScrollBar();
    markAllDirty();
    scheduleRepaint();
}

void TerminalWidget::Private::updateFocusReport()
{
    // Focused means visible and holding the window's focus widget, either itself or a child such
    // as the find bar.
    const QWidget *focus = q->window()->focusWidget();
    const bool focused = q->isVisible() && focus && (focus == q || q->isAncestorOf(focus));
    if (focused == hasFocus)
        return;
    hasFocus = focused;
    Q_EMIT q->keyboardFocusChanged(focused);
}

void TerminalWidget::Private::paste(QClipboard::Mode mode)
{
    // Cleaned by pasteText before it reaches libvterm.
    const QString text = pasteText(QGuiApplication::clipboard()->text(mode));
    if (text.isEmpty())
        return;
    // libvterm adds ESC[200~ and ESC[201~ only when the program asked for them.
    vterm_keyboard_start_paste(screen().vterm());
    terminalkeyboard::sendText(screen().vterm(), text, false);
    vterm_keyboard_end_paste(screen().vterm());
    flushInput();
    // Pasting returns the view to the live screen.
    setScrollOffset(0);
}

// ---------------------------------------------------------------------------
// View

void TerminalWidget::Private::applyFont()
{
    // The system fixed font with kerning off and no bold or italic, so every cell is measured from
    // one upright face.
    QFont base = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const qreal dpi = q->logicalDpiY() > 0 ? q->logicalDpiY() : 96.0;
    // For example, 11 at 96 DPI becomes 8.25 points; the size never drops below 1.
    base.setPointSizeF(std::max<qreal>(1.0, pointSize * 72.0 / dpi));
    base.setKerning(false);
    base.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    base.setWeight(QFont::Normal);
    base.setItalic(false);
    base.setBold(false);
    const QFontMetricsF metrics(base);
    // Cell width is the ceiling of the advance of 'M', at least 1, so the divisions by cellWidth
    // elsewhere never divide by zero.
    cellWidth = std::max(1, int(std::ceil(metrics.horizontalAdvance(QLatin1Char('M')))));
    cellHeight = std::max(1, int(std::ceil(std::max(metrics.height(), metrics.lineSpacing()))));
    // Centres the font's height in the cell. For example, cellHeight 17, height 16 and ascent 12
    // give lround(12.5) = 13.
    baseline = int(std::lround((cellHeight - metrics.height()) / 2.0 + metrics.ascent()));
    strikeOffset = int(std::lround(metrics.xHeight() / 2));
    // Four variants, indexed by bold | italic << 1, each with its own glyph cache because glyph
    // indexes differ between fonts.
    for (int i = 0; i < 4; ++i) {
        QFont font = base;
        font.setBold(i & 1);
        font.setItalic(i & 2);
        fonts[size_t(i)] = font;
        glyphCaches[size_t(i)].reset(font);
    }
    baseFont = base;
    // New metrics change how many rows and columns fit, so the grid is laid out again.
    layoutGrid();
    markAllDirty();
    scheduleRepaint();
}

void TerminalWidget::Private::applyPalette()
{
    const QPalette palette = q->palette();
    foreground = palette.color(QPalette::Active, QPalette::Text);
    background = palette.color(QPalette::Active, QPalette::Base);
    // An explicit caret colour from setCaretColor is kept.
    if (caretFromPalette)
        caret = palette.color(QPalette::Active, QPalette::Highlight);
    // The screen reports these for cells without a colour of their own.
    screen().setDefaultColors(foreground, background);
    markAllDirty();
    scheduleRepaint();
}

QRect TerminalWidget::Private::gridRect() const
{
    // isHidden, not isVisible: before the widget is first shown its children
    // are not visible yet, and the grid would run under the scroll bar.
    const int scrollBarWidth = scrollBar && !scrollBar->isHidden() ? scrollBar->sizeHint().width() : 0;
    // Leaves room for two margins and the scroll bar, and is never negative.
    return QRect(Margin, Margin, std::max(0, q->width() - 2 * Margin - scrollBarWidth),
                 std::max(0, q->height() - 2 * Margin));
}

void TerminalWidget::Private::layoutGrid()
{
    // The scroll bar runs down the widget's right edge.
    const int scrollBarWidth = scrollBar->sizeHint().width();
    scrollBar->setGeometry(q->width() - scrollBarWidth, 0, scrollBarWidth, q->height());
    if (findBar && findBar->isVisible()) {
        const QSize hint = findBar->sizeHint();
        // The find bar is at least 260 wide, or its hint if that is wider, but no wider than the
        // space left of the scroll bar less 8, with a floor of 120. It sits 4 pixels below the top
        // and 4 pixels left of the scroll bar.
        const int width = std::min(std::max(hint.width(), 260), std::max(120, q->width() - scrollBarWidth - 8));
        findBar->setGeometry(q->width() - scrollBarWidth - width - 4, 4, width, hint.height());
    }
    if (!q->isVisible() && !q->testAttribute(Qt::WA_Resized))
        return; // keep 80x24 until the widget has a real size
    const QRect grid = gridRect();
    // At least 2 columns and 1 row. For example, a 644-pixel-wide grid with 8-pixel cells gives 80
    // columns.
    const int columns = std::max(2, grid.width() / cellWidth);
    const int rows = std::max(1, grid.height() / cellHeight);
    if (columns == screen().columns() && rows == screen().rows())
        return;
    if (emulator)
        emulator->resize(rows, columns); // its screen update marks the rows
    // A resize can move lines into or out of the scrollback, so the bar range follows.
    updateScrollBar();
    markAllDirty();
}

void TerminalWidget::Private::setScrollOffset(int offset)
{
    // On the alternate screen the view cannot scroll back at all.
    const int maximum = screen().isAltScreen() ? 0 : screen().scrollback().size();
    offset = std::clamp(offset, 0, maximum);
    if (offset == scrollOffset)
        return;
    scrollOffset = offset;
    updateScrollBar();
    markAllDirty();
    scheduleRepaint();
}

void TerminalWidget::Private::updateScrollBar()
{
    const int lines = screen().isAltScreen() ? 0 : screen().scrollback().size();
    updatingScrollBar = true;
    scrollBar->setRange(0, lines);
    scrollBar->setPageStep(screen().rows());
    // The bar counts from the top, so value = lines - offset and the bottom is the maximum. For
    // example, 100 lines at offset 10 give 90. The valueChanged handler does the inverse.
    scrollBar->setValue(lines - scrollOffset);
    updatingScrollBar = false;
}

void TerminalWidget::Private::markDirty(int firstViewRow, int lastViewRow)
{
    // Clamped to the view's rows; a range lying wholly outside marks nothing.
    firstViewRow = std::max(0, firstViewRow);
    lastViewRow = std::min(screen().rows() - 1, lastViewRow);
    if (firstViewRow > lastViewRow)
        return;
    // An empty dirty range takes the new one; otherwise the range widens to cover both.
    if (dirtyFirst > dirtyLast) {
        dirtyFirst = firstViewRow;
        dirtyLast = lastViewRow;
    } else {
        dirtyFirst = std::min(dirtyFirst, firstViewRow);
        dirtyLast = std::max(dirtyLast, lastViewRow);
    }
}

void TerminalWidget::Private::scheduleRepaint()
{
    // Nothing to paint, or a timer is already pending that will flush the whole dirty range.
    if (dirtyFirst > dirtyLast || repaintTimer.isActive())
        return;
    // Before the first paint, the update goes out at once.
    const qint64 since = lastPaint.isValid() ? lastPaint.elapsed() : FrameIntervalMs;
    // For example, a paint 10 ms ago starts the timer for the remaining 6 ms.
    if (since >= FrameIntervalMs)
        flushRepaint();
    else
        repaintTimer.start(int(FrameIntervalMs - since));
}

void TerminalWidget::Private::flushRepaint()
{
    if (dirtyFirst > dirtyLast)
        return;
    const QRect grid = gridRect();
    // Covers the dirty rows from the left edge through the right margin.
    QRect rect(0, grid.top() + dirtyFirst * cellHeight, grid.right() + Margin + 1,
               (dirtyLast - dirtyFirst + 1) * cellHeight);
    // The first and last rows also take the margin above or below them, so the margins are
    // repainted.
    if (dirtyFirst == 0)
        rect.setTop(0);
    if (dirtyLast == screen().rows() - 1)
        rect.setBottom(q->height());
    // Reset before update(), so changes from now on start a new range.
    dirtyFirst = 1;
    dirtyLast = 0;
    q->update(rect);
}

QColor TerminalWidget::Private::colorOf(TerminalColor color, bool isForeground, bool bold) const
{
    switch (color.kind()) {
    case TerminalColor::Indexed: {
        int index = color.index();
        if (bold && isForeground && index < 8)
            index += 8; // bold brightens the eight basic colours, as xterm does
        // paletteColor masks the index to 0..255.
        return QColor::fromRgb(screen().paletteColor(index));
    }
    case TerminalColor::Rgb:
        return QColor(color.red(), color.green(), color.blue());
    default:
        break;
    }
    // Default colours: reverse video swaps which default a foreground or a background gets.
    const bool wantForeground = isForeground != screen().isReverseVideo();
    return wantForeground ? foreground : background;
}

void TerminalWidget::Private::paintRow(QPainter &painter, int viewRow, const TerminalLine &line, qint64 lineNumber)
{
    const QRect grid = gridRect();
    const int columns = screen().columns();
    const int y = grid.top() + viewRow * cellHeight;
    const QPalette &palette = q->palette();
    const QColor selectionBackground = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor selectionForeground = palette.color(QPalette::Active, QPalette::HighlightedText);
    // Stands in for columns past the cells a line stores, such as the trimmed end of a scrollback
    // line.
    static const TerminalCell blank;

    struct Resolved {
        QColor fg;
        QColor bg;
    };
    // Cell colours after the Reverse attribute; a selected cell takes the highlight colours
    // instead.
    auto resolve = [&](const TerminalCell &cell, int column) {
        const bool bold = cell.attrs & TerminalCell::Bold;
        Resolved r{colorOf(cell.fg, true, bold), colorOf(cell.bg, false, false)};
        if (cell.attrs & TerminalCell::Reverse)
            std::swap(r.fg, r.bg);
        if (hasSelection && isSelected(lineNumber, column)) {
            r.fg = selectionForeground;
            r.bg = selectionBackground;
        }
        return r;
    };
    auto cellAtColumn = [&](int column) -> const TerminalCell & {
        return size_t(column) < line.cells.size() ? line.cells[size_t(column)] : blank;
    };

    // Backgrounds, in runs of one colour.
    int runStart = 0;
    QColor runColor;
    // Goes one past the last column to fill the final run; a run is filled whenever the colour
    // changes.
    for (int column = 0; column <= columns; ++column) {
        QColor color;
        if (column < columns)
            color = resolve(cellAtColumn(column), column).bg;
        // The column > runStart test keeps the first column from filling an empty run.
        if (column == columns || (column > runStart && color != runColor)) {
            painter.fillRect(grid.left() + runStart * cellWidth, y, (column - runStart) * cellWidth, cellHeight, runColor);
            runStart = column;
        }
        runColor = color;
    }

    // Text: glyphs of the terminal font are placed on the grid directly (no
    // text layout per cell) in runs of one style and colour; characters the
    // font lacks, and cells with combining marks, are drawn one by one with
    // font fallback, clipped to their cells.
    QVector<quint32> runGlyphs;
    QVector<QPointF> runPositions;
    QColor runForeground;
    int runStyle = -1;
    auto flushRun = [&] {
        if (runGlyphs.isEmpty())
            return;
        QGlyphRun glyphRun;
        glyphRun.setRawFont(glyphCaches[size_t(runStyle)].rawFont);
        glyphRun.setGlyphIndexes(runGlyphs);
        glyphRun.setPositions(runPositions);
        painter.setPen(runForeground);
        painter.drawGlyphRun(QPointF(0, 0), glyphRun);
        runGlyphs.clear();
        runPositions.clear();
    };
    for (int column = 0; column < columns; ++column) {
        const TerminalCell &cell = cellAtColumn(column);
        // A right half is drawn by its left cell, which spans both cells.
        if (cell.ch == TerminalCell::WideContinuation)
            continue;
        const Resolved colors = resolve(cell, column);
        const int style = (cell.attrs & TerminalCell::Bold ? 1 : 0) | (cell.attrs & TerminalCell::Italic ? 2 : 0);
        const int x = grid.left() + column * cellWidth;
        // Wide cells get their full width for lines and clipping, and a zero width counts as one
        // cell.
        const int width = std::max(1, int(cell.width)) * cellWidth;
        if (cell.underline() || (cell.attrs & TerminalCell::Strike)) {
            painter.setPen(colors.fg);
            const int underline = cell.underline();
            if (underline) {
                // The underline sits two pixels below the baseline but inside the cell; a value of
                // 2 adds a second line two pixels above it.
                const int lineY = std::min(y + cellHeight - 1, y + baseline + 2);
                painter.drawLine(x, lineY, x + width - 1, lineY);
                if (underline == 2)
                    painter.drawLine(x, lineY - 2, x + width - 1, lineY - 2);
            }
            if (cell.attrs & TerminalCell::Strike) {
                const int lineY = y + baseline - strikeOffset;
                painter.drawLine(x, lineY, x + width - 1, lineY);
            }
        }
        // Blank cells have no glyph; their background and lines are already drawn.
        if (cell.ch == 0 || cell.ch == U' ')
            continue;
        // A cell with combining marks goes through drawText, which shapes the base and its marks
        // together.
        const std::u32string *more = line.combining.empty() ? nullptr : line.combiningAt(column);
        const quint32 glyph = more ? 0 : glyphCaches[size_t(style)].glyph(cell.ch);
        if (glyph != 0) {
            // A new run starts whenever the style or colour changes, since a glyph run has one
            // font and the pen one colour.
            if (style != runStyle || colors.fg != runForeground)
                flushRun();
            runStyle = style;
            runForeground = colors.fg;
            runGlyphs.append(glyph);
            // Each glyph sits on its cell's baseline, so the grid does not depend on the font's
            // advances.
            runPositions.append(QPointF(x, y + baseline));
            continue;
        }
        QString text = QString::fromUcs4(&cell.ch, 1);
        if (more)
            text += QString::fromUcs4(more->data(), qsizetype(more->size()));
        painter.setFont(fonts[size_t(style)]);
        painter.setPen(colors.fg);
        // Fallback path: drawText with font fallback, clipped to the cell's rectangle.
        painter.drawText(QRect(x, y, width, cellHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    flushRun();
}

void TerminalWidget::Private::paintCursor(QPainter &painter)
{
    if (!screen().isCursorVisible())
        return;
    // The cursor's view row; scrolled back far enough, it is below the view and not drawn.
    const int viewRow = screen().cursorRow() + scrollOffset;
    if (viewRow < 0 || viewRow >= screen().rows())
        return;
    const QRect grid = gridRect();
    // Clamped so that a cursor past the last column is drawn on the last cell.
    const int column = std::min(screen().cursorColumn(), screen().columns() - 1);
    const QRect cell(grid.left() + column * cellWidth, grid.top() + viewRow * cellHeight, cellWidth, cellHeight);
    QColor color = caret;
    // Without focus, the caret is half transparent.
    if (!q->hasFocus())
        color.setAlphaF(0.5);
    switch (screen().cursorShape()) {
    case TerminalScreen::CursorShape::Bar:
        painter.fillRect(QRect(cell.left(), cell.top(), 2, cell.height()), color);
        break;
    case TerminalScreen::CursorShape::Underline:
        painter.fillRect(QRect(cell.left(), cell.bottom() - 1, cell.width(), 2), color);
        break;
    case TerminalScreen::CursorShape::Block:
        // With focus the block is filled at alpha 0.6, otherwise only outlined.
        if (q->hasFocus()) {
            color.setAlphaF(0.6);
            painter.fillRect(cell, color);
        } else {
            painter.setPen(color);
            painter.drawRect(cell.adjusted(0, 0, -1, -1));
        }
        break;
    }
}

// ---------------------------------------------------------------------------
// Selection and find

QPoint TerminalWidget::Private::cellAt(const QPoint &point) const
{
    const QRect grid = gridRect();
    // The cell under a point, clamped into the grid, for mouse reporting; scrolling is not
    // counted.
    const int column = std::clamp((point.x() - grid.left()) / cellWidth, 0, screen().columns() - 1);
    const int row = std::clamp((point.y() - grid.top()) / cellHeight, 0, screen().rows() - 1);
    return {column, row};
}

TerminalWidget::Private::Pos TerminalWidget::Private::positionAt(const QPoint &point, bool roundToBoundary) const
{
    const QRect grid = gridRect();
    // When rounding, x shifts by half a cell, so a point in a cell's right half lands on the
    // boundary after it. With cellWidth 8 and x 13, (13 + 4) / 8 = 2.
    const int x = point.x() - grid.left() + (roundToBoundary ? cellWidth / 2 : 0);
    // Column can reach columns(), one past the last cell, so a drag can take the last cell.
    const int column = std::clamp(x / std::max(1, cellWidth), 0, screen().columns());
    const int row = std::clamp((point.y() - grid.top()) / cellHeight, 0, screen().rows() - 1);
    // Maps the view row through the scroll offset to a stable line number.
    return {screen().lineNumber(viewTopIndex() + row), column};
}

const TerminalLine *TerminalWidget::Private::lineByNumber(qint64 number, TerminalLine &scratch) const
{
    // Stable numbers become indexes by subtracting the dropped count; indexes out of range give
    // nullptr.
    const qint64 index = screen().indexOfLineNumber(number);
    if (index < 0 || index >= screen().lineCount())
        return nullptr;
    return &screen().line(int(index), scratch);
}

TerminalWidget::Private::Pos TerminalWidget::Private::wordStart(Pos pos) const
{
    TerminalLine scratch;
    const TerminalLine *line = lineByNumber(pos.line, scratch);
    if (!line)
        return pos;
    auto chAt = [&](int column) { return size_t(column) < line->cells.size() ? line->cells[size_t(column)].ch : 0; };
    int column = pos.column;
    // On a right half, the search starts from the left half of the character.
    if (chAt(column) == TerminalCell::WideContinuation && column > 0)
        --column;
    // A separator is a word of one cell.
    if (!isWordChar(chAt(column)))
        return {pos.line, column};
    // Walks left over word characters and right halves.
    while (column > 0 && (isWordChar(chAt(column - 1)) || chAt(column - 1) == TerminalCell::WideContinuation))
        --column;
    return {pos.line, column};
}

TerminalWidget::Private::Pos TerminalWidget::Private::wordEnd(Pos pos) const
{
    TerminalLine scratch;
    const TerminalLine *line = lineByNumber(pos.line, scratch);
    if (!line)
        return {pos.line, pos.column + 1};
    auto chAt = [&](int column) { return size_t(column) < line->cells.size() ? line->cells[size_t(column)].ch : 0; };
    int column = pos.column;
    // A separator ends one past itself, matching wordStart.
    if (!isWordChar(chAt(column)) && chAt(column) != TerminalCell::WideContinuation)
        return {pos.line, column + 1};
    // Walks right to a separator or the screen width.
    while (column < screen().columns() && (isWordChar(chAt(column)) || chAt(column) == TerminalCell::WideContinuation))
        ++column;
    return {pos.line, column};
}

void TerminalWidget::Private::setSelection(Pos start, Pos end)
{
    if (end < start)
        std::swap(start, end);
    // An empty range clears the selection; every call repaints all rows.
    hasSelection = start < end;
    selectionStart = start;
    selectionEnd = end;
    markAllDirty();
    scheduleRepaint();
}

void TerminalWidget::Private::setSelectionFromAnchor(Pos current)
{
    switch (selectionUnit) {
    case SelectionUnit::Character:
        setSelection(anchorStart, current);
        break;
    case SelectionUnit::Word: {
        Pos cell = current;
        // Clamped because the pointer may map to one past the last cell.
        cell.column = std::min(cell.column, screen().columns() - 1);
        // Before the anchor word, the start snaps to the word under the pointer; after it, the max
        // keeps the anchor word selected.
        if (cell < anchorStart)
            setSelection(wordStart(cell), anchorEnd);
        else
            setSelection(anchorStart, std::max(anchorEnd, wordEnd(cell)));
        break;
    }
    case SelectionUnit::Line:
        // Whole lines toward the pointer, with the end exclusive at column 0 of the next line.
        if (current.line < anchorStart.line)
            setSelection({current.line, 0}, anchorEnd);
        else
            setSelection(anchorStart, {current.line + 1, 0});
        break;
    }
}

void TerminalWidget::Private::clearSelection()
{
    if (!hasSelection)
        return;
    hasSelection = false;
    markAllDirty();
    scheduleRepaint();
}

bool TerminalWidget::Private::isSelected(qint64 lineNumber, int column) const
{
    const Pos pos{lineNumber, column};
    // Start inclusive, end exclusive; callers check hasSelection first, since a clear leaves the
    // ends set.
    return !(pos < selectionStart) && pos < selectionEnd;
}

void TerminalWidget::Private::scrollLineIntoView(qint64 lineNumber)
{
    const qint64 index = screen().indexOfLineNumber(lineNumber);
    const int top = viewTopIndex();
    // A line already in view leaves the offset unchanged.
    if (index >= top && index < top + screen().rows())
        return;
    // Put the line about a third from the top.
    const int wantedTop = int(index) - screen().rows() / 3;
    // offset = scrollback size - top index, clamped by setScrollOffset.
    setScrollOffset(screen().scrollback().size() - wantedTop);
}

// ---------------------------------------------------------------------------
// Mouse reporting

bool TerminalWidget::Private::reportsMouse(const QMouseEvent *event) const
{
    // Shift keeps the mouse for our own selection, as in xterm.
    return screen().mouseMode() != TerminalScreen::MouseMode::None && !(event->modifiers() & Qt::ShiftModifier);
}

namespace {

int vtermButton(Qt::MouseButton button)
{
    // libvterm numbers left, middle and right as 1..3; other buttons are not reported.
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::MiddleButton:
        return 2;
    case Qt::RightButton:
        return 3;
    default:
        return 0;
    }
}

} // namespace

void TerminalWidget::Private::reportMouseButton(const QMouseEvent *event, bool pressed)
{
    const int button = vtermButton(event->button());
    if (!button)
        return;
    // The report returns the view to the live screen, where cellAt's rows match the program's.
    setScrollOffset(0);
    const QPoint cell = cellAt(event->position().toPoint());
    const VTermModifier mod = VTermModifier(terminalkeyboard::vtermModifiers(event->modifiers()));
    // The move goes first so the button event carries this cell; libvterm takes the row before the
    // column.
    vterm_mouse_move(screen().vterm(), cell.y(), cell.x(), mod);
    vterm_mouse_button(screen().vterm(), button, pressed, mod);
    // Remembered so the matching release reaches the program too.
    if (pressed)
        reportedButtons |= event->button();
    else
        reportedButtons &= ~event->button();
    flushInput();
}

// ---------------------------------------------------------------------------
// TerminalWidget

TerminalWidget::TerminalWidget(QWidget *parent)
    : TerminalWidget(parent, nullptr, true)
{
}

TerminalWidget::TerminalWidget(TerminalEmulator *emulator, QWidget *parent)
    : TerminalWidget(parent, emulator, false)
{
}

TerminalWidget::TerminalWidget(QWidget *parent, TerminalEmulator *emulator, bool ownTerminal)
    : QWidget(parent)
    , d(std::make_unique<Private>(this))
{
    // The unique_ptr owns the terminal, and the QPointer refers to it like any other.
    if (ownTerminal) {
        d->ownEmulator = std::make_unique<TerminalEmulator>();
        emulator = d->ownEmulator.get();
    }
    d->emulator = emulator;
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // paintEvent fills the margins and every exposed row itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setCursor(Qt::IBeamCursor);
    setMinimumSize(40, 20);

    d->repaintTimer.setSingleShot(true);
    // Fires when scheduleRepaint has deferred an update to the frame interval.
    connect(&d->repaintTimer, &QTimer::timeout, this, [this] { d->flushRepaint(); });
    d->scrollBar = new QScrollBar(Qt::Vertical, this);
    d->scrollBar->setFocusPolicy(Qt::NoFocus);
    d->scrollBar->setCursor(Qt::ArrowCursor);
    // Turns the bar value back into an offset, except while updateScrollBar is setting it.
    connect(d->scrollBar, &QScrollBar::valueChanged, this, [this](int value) {
        if (!d->updatingScrollBar)
            d->setScrollOffset(d->scrollBar->maximum() - value);
    });

    // The colours and cell metrics are set before attach, which hands the colours to the screen
    // and fits the terminal to the grid.
    d->applyPalette();
    d->applyFont();
    d->attach(emulator);
    // Focus can move into or out of the find bar without this widget's own focus events, so
    // application-wide changes are watched.
    d->focusConnection = connect(qApp, &QApplication::focusChanged, this, [this] { d->updateFocusReport(); });
}

TerminalWidget::~TerminalWidget()
{
    // QWidget's destructor moves the focus away; this object is gone by then.
    disconnect(d->focusConnection);
    // Listeners learn the focus has gone while this object can still signal.
    if (d->hasFocus)
        Q_EMIT keyboardFocusChanged(false);
    // Disconnects the emulator's signals from this widget.
    if (d->emulator)
        d->emulator->disconnect(this);
}

TerminalEmulator *TerminalWidget::emulator() const
{
    return d->emulator;
}

void TerminalWidget::setEmulator(TerminalEmulator *emulator)
{
    d->attach(emulator);
}

bool TerminalWidget::hasKeyboardFocus() const
{
    return d->hasFocus;
}

bool TerminalWidget::startProcess(const QString &executable, const QStringList &arguments,
                                  const QStringList &environment, const QString &argv0,
                                  const QString &workingDirectory)
{
    // With no attached terminal this starts the process in the placeholder.
    return d->term().startProcess(executable, arguments, environment, argv0, workingDirectory);
}

bool TerminalWidget::isProcessRunning() const
{
    // Unlike term(), this checks the pointer, so no placeholder is made.
    return d->emulator && d->emulator->isProcessRunning();
}

PtyProcess *TerminalWidget::process() const
{
    return d->emulator ? d->emulator->process() : nullptr;
}

void TerminalWidget::send(const QByteArray &bytes)
{
    d->term().send(bytes);
}

bool TerminalWidget::isChildInForeground() const
{
    return d->emulator && d->emulator->isChildInForeground();
}

void TerminalWidget::setLastSentDirectory(const QString &path)
{
    d->term().setLastSentDirectory(path);
}

void TerminalWidget::setShellHookToken(const QByteArray &token)
{
    d->term().setShellHookToken(token);
}

void TerminalWidget::setFontPointSize(qreal points)
{
    // Nonpositive sizes are ignored, and qFuzzyCompare keeps a size that differs only by rounding
    // from refitting the grid.
    if (points <= 0 || qFuzzyCompare(points, d->pointSize))
        return;
    d->pointSize = points;
    d->applyFont();
}

qreal TerminalWidget::fontPointSize() const
{
    return d->pointSize;
}

void TerminalWidget::setCaretColor(const QColor &color)
{
    d->caretFromPalette = !color.isValid();
    // An invalid colour returns the caret to the palette's highlight.
    d->caret = color.isValid() ? color : palette().color(QPalette::Active, QPalette::Highlight);
    // Only the cursor's view row needs repainting.
    d->markDirty(d->screen().cursorRow() + d->scrollOffset, d->screen().cursorRow() + d->scrollOffset);
    d->scheduleRepaint();
}

void TerminalWidget::applyPaletteColors()
{
    // Palette changes apply again from now on.
    d->colorsFromPalette = true;
    d->applyPalette();
}

void TerminalWidget::clearScrollback()
{
    d->term().clearScrollback(); // every view of it goes back to the bottom
}

int TerminalWidget::columns() const
{
    return d->screen().columns();
}

int TerminalWidget::rows() const
{
    return d->screen().rows();
}

QString TerminalWidget::screenText() const
{
    return d->screen().screenText();
}

void TerminalWidget::feedOutput(QByteArrayView bytes)
{
    d->term().feedOutput(bytes);
}

void TerminalWidget::setInputSink(std::function<void(const QByteArray &)> sink)
{
    d->term().setInputSink(std::move(sink));
}

int TerminalWidget::scrollbackLineCount() const
{
    return d->screen().scrollback().size();
}

QString TerminalWidget::scrollbackText() const
{
    QStringList lines;
    const TerminalScrollback &scrollback = d->screen().scrollback();
    lines.reserve(scrollback.size());
    for (int i = 0; i < scrollback.size(); ++i)
        lines.append(scrollback.line(i).text());
    return lines.join(QLatin1Char('\n'));
}

int TerminalWidget::scrollOffset() const
{
    return d->scrollOffset;
}

void TerminalWidget::scrollToBottom()
{
    d->setScrollOffset(0);
}

QString TerminalWidget::selectedText() const
{
    if (!d->hasSelection)
        return {};
    QStringList lines;
    TerminalLine scratch;
    // Each selected line is read from the scrollback or the screen by its stable number.
    for (qint64 number = d->selectionStart.line; number <= d->selectionEnd.line; ++number) {
        const int from = number == d->selectionStart.line ? d->selectionStart.column : 0;
        // Lines before the last are read to the screen width; trimmed scrollback lines stop at
        // their own cells.
        const int to = number == d->selectionEnd.line ? d->selectionEnd.column : d->screen().columns();
        if (number == d->selectionEnd.line && to == 0 && number != d->selectionStart.line)
            break; // a selection ending at the start of a line takes its line break only
        // A line dropped since selection gives an empty line, so the line breaks keep their
        // places.
        const TerminalLine *line = d->lineByNumber(number, scratch);
        if (!line) {
            lines.append(QString());
            continue;
        }
        TerminalLine part;
        for (int column = from; column < to && size_t(column) < line->cells.size(); ++column) {
            part.cells.push_back(line->cells[size_t(column)]);
            // Combining marks go with their cell, relative to the part's column 0.
            if (const std::u32string *more = line->combiningAt(column))
                part.combining.emplace_back(column - from, *more);
        }
        lines.append(part.text());
    }
    QString text = lines.join(QLatin1Char('\n'));
    // Puts back the line break of an end at column 0, whose line the loop skipped.
    if (d->selectionEnd.column == 0 && d->selectionEnd.line > d->selectionStart.line)
        text.append(QLatin1Char('\n'));
    return text;
}

void TerminalWidget::copySelection()
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void TerminalWidget::pasteClipboard()
{
    d->paste(QClipboard::Clipboard);
}

void TerminalWidget::pasteSelection()
{
    // Without a primary selection, which some platforms lack, the clipboard is used.
    d->paste(QGuiApplication::clipboard()->supportsSelection() ? QClipboard::Selection : QClipboard::Clipboard);
}

void TerminalWidget::showFindBar()
{
    // Made on first use; each find result sets the bar's not-found state.
    if (!d->findBar) {
        d->findBar = new TerminalFindBar(this);
        d->findBar->setCursor(Qt::ArrowCursor);
        connect(d->findBar, &TerminalFindBar::findRequested, this, [this](const QString &text, bool backward) {
            d->findBar->setNotFound(!find(text, backward));
        });
        connect(d->findBar, &TerminalFindBar::closeRequested, this, [this] {
            d->findBar->hide();
            setFocus(Qt::OtherFocusReason);
        });
    }
    // When the bar opens, a one-line selection that is not only whitespace becomes the search
    // text.
    if (d->hasSelection && d->selectionStart.line == d->selectionEnd.line && !d->findBar->isVisible()) {
        const QString selected = selectedText();
        if (!selected.trimmed().isEmpty())
            d->findBar->setText(selected);
    }
    d->findBar->show();
    d->findBar->raise();
    // layoutGrid places the bar, which is now visible.
    d->layoutGrid();
    d->findBar->focusField();
}

bool TerminalWidget::find(const QString &text, bool backward)
{
    if (text.isEmpty())
        return false;
    const int lineCount = d->screen().lineCount();
    // Start next to the current match (the selection), or at the bottom.
    Private::Pos from;
    if (d->hasSelection) {
        // Continues from the current match's start going backward, or its end going forward, so
        // repeated finds step from match to match.
        from = backward ? d->selectionStart : d->selectionEnd;
    } else {
        // With no selection, backward starts past the last column of the bottom line and forward
        // starts at column 0 of the top line.
        from = backward ? Private::Pos{d->screen().lineNumber(lineCount - 1), d->screen().columns() + 1}
                        : Private::Pos{d->screen().lineNumber(0), 0};
    }
    // Clamped because the selected line may have left the scrollback since.
    qint64 startIndex = std::clamp<qint64>(d->screen().indexOfLineNumber(from.line), 0, lineCount - 1);
    std::vector<int> columns;
    TerminalLine scratch;
    // lineCount + 1 steps: the start line is searched first only on one side of `from`, then in
    // full after wrapping around.
    for (int step = 0; step <= lineCount; ++step) {
        const qint64 offset = backward ? -step : step;
        // The double modulo keeps negative offsets in 0..lineCount-1; for example, 10 lines, start
        // 2 and backward step 5 give 7.
        const int index = int(((startIndex + offset) % lineCount + lineCount) % lineCount);
        const QString lineText = d->screen().line(index, scratch).text(&columns);
        const qint64 number = d->screen().lineNumber(index);
        qsizetype at = -1;
        if (backward) {
            qsizetype limit = lineText.size();
            if (step == 0) {
                // Only matches that start before the current one.
                limit = 0;
                // `columns` maps characters to cell columns; limit ends on the last character
                // before the current match, and only matches starting at or before it count.
                while (limit < qsizetype(columns.size()) && columns[size_t(limit)] < from.column)
                    ++limit;
                limit -= 1;
                if (limit < 0)
                    continue;
            }
            at = lineText.lastIndexOf(text, limit, Qt::CaseInsensitive);
        } else {
            qsizetype start = 0;
            if (step == 0) {
                // Skips the characters before the current match's end, so that match is not found
                // again.
                while (start < qsizetype(columns.size()) && columns[size_t(start)] < from.column)
                    ++start;
            }
            at = lineText.indexOf(text, start, Qt::CaseInsensitive);
        }
        if (at < 0)
            continue;
        const int startColumn = columns[size_t(at)];
        const qsizetype lastChar = at + text.size() - 1;
        // The end is one past the last character's column, or one cell if the match ran past the
        // mapped characters.
        const int endColumn = lastChar < qsizetype(columns.size()) ? columns[size_t(lastChar)] + 1 : startColumn + 1;
        TerminalLine scratch2;
        const TerminalLine &line = d->screen().line(index, scratch2);
        int end = endColumn;
        // A wide last character takes its right half too.
        if (size_t(end) < line.cells.size() && line.cells[size_t(end)].ch == TerminalCell::WideContinuation)
            ++end;
        d->setSelection({number, startColumn}, {number, end});
        // Scrolls only when the match is outside the view.
        d->scrollLineIntoView(number);
        return true;
    }
    return false;
}

void TerminalWidget::setApplicationKeys(const QList<QKeySequence> &keys)
{
    d->applicationKeys = keys;
}

// ---------------------------------------------------------------------------
// Events

bool TerminalWidget::event(QEvent *event)
{
    // Keys the terminal takes are accepted here so that window shortcuts do not take them first;
    // keys listed in applicationKeys go on to normal shortcut handling.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        // The keypad modifier is dropped so keypad keys match their plain sequences.
        const QKeySequence pressed(QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
        if (d->applicationKeys.contains(pressed))
            return QWidget::event(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        // Ctrl+Shift+C, V and F and Shift+Insert are handled by keyPressEvent.
        const bool own = (mods == (Qt::ControlModifier | Qt::ShiftModifier)
                          && (key->key() == Qt::Key_C || key->key() == Qt::Key_V || key->key() == Qt::Key_F))
                         || (mods == Qt::ShiftModifier && key->key() == Qt::Key_Insert);
        if (own || terminalkeyboard::wantsKey(*key)) {
            event->accept();
            return true;
        }
    }
    const bool result = QWidget::event(event);
    // Showing or hiding the widget changes whether it counts as focused.
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
        d->updateFocusReport();
    return result;
}

void TerminalWidget::paintEvent(QPaintEvent *event)
{
    // Starts the frame interval that scheduleRepaint measures.
    d->lastPaint.start();
    QPainter painter(this);
    const QRect grid = d->gridRect();
    const QRect exposed = event->rect();
    // In reverse video the margins take the default foreground, matching the swapped cell
    // defaults.
    const QColor background = d->screen().isReverseVideo() ? d->foreground : d->background;
    // The margins around the grid.
    QRegion outside(exposed);
    // The grid covers whole cells only, so the strip left over on the right and bottom is filled
    // as margin too.
    outside -= QRegion(grid.left(), grid.top(), d->screen().columns() * d->cellWidth, d->screen().rows() * d->cellHeight);
    for (const QRect &rect : outside)
        painter.fillRect(rect, background);

    // Only rows the exposed rectangle touches are painted.
    const int firstRow = std::clamp((exposed.top() - grid.top()) / d->cellHeight, 0, d->screen().rows() - 1);
    const int lastRow = std::clamp((exposed.bottom() - grid.top()) / d->cellHeight, 0, d->screen().rows() - 1);
    const int top = d->viewTopIndex();
    TerminalLine scratch;
    for (int row = firstRow; row <= lastRow; ++row) {
        const int index = top + row;
        d->paintRow(painter, row, d->screen().line(index, scratch), d->screen().lineNumber(index));
    }
    d->paintCursor(painter);
}

void TerminalWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    d->layoutGrid();
    d->flushInput();
}

void TerminalWidget::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const int key = event->key();
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        if (key == Qt::Key_C) {
            copySelection();
            return;
        }
        if (key == Qt::Key_V) {
            pasteClipboard();
            return;
        }
        if (key == Qt::Key_F) {
            showFindBar();
            return;
        }
    }
    if (mods == Qt::ShiftModifier && key == Qt::Key_Insert) {
        pasteSelection();
        return;
    }
    // Shift+PageUp and PageDown scroll by a page less one line; on the alternate screen they go to
    // the program.
    if (mods == Qt::ShiftModifier && !d->screen().isAltScreen() && (key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
        const int page = std::max(1, d->screen().rows() - 1);
        d->setScrollOffset(d->scrollOffset + (key == Qt::Key_PageUp ? page : -page));
        return;
    }
    // The queued size before the key, to tell whether the key added bytes.
    const qsizetype before = d->term().pendingInput().size();
    if (terminalkeyboard::sendKey(d->screen().vterm(), *event)) {
        // libvterm sends LF for keypad Enter outside the application keypad
        // mode; xterm sends CR, as for Return.
        if (key == Qt::Key_Enter && d->term().pendingInput().size() > before && d->term().pendingInput().endsWith('\n'))
            d->term().pendingInput().back() = '\r';
        d->flushInput();
        // Typing returns the view to the live screen.
        d->setScrollOffset(0);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TerminalWidget::inputMethodEvent(QInputMethodEvent *event)
{
    // Only committed text reaches the program.
    if (!event->commitString().isEmpty()) {
        terminalkeyboard::sendText(d->screen().vterm(), event->commitString(), false);
        d->flushInput();
        d->setScrollOffset(0);
    }
    event->accept();
}

QVariant TerminalWidget::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle: {
        const QRect grid = d->gridRect();
        // The cursor's cell in widget coordinates, moved by the scroll offset, for placing the
        // input method's window.
        return QRect(grid.left() + d->screen().cursorColumn() * d->cellWidth,
                     grid.top() + (d->screen().cursorRow() + d->scrollOffset) * d->cellHeight, d->cellWidth, d->cellHeight);
    }
    case Qt::ImFont:
        return d->baseFont;
    default:
        return QWidget::inputMethodQuery(query);
    }
}

void TerminalWidget::mousePressEvent(QMouseEvent *event)
{
    if (d->reportsMouse(event)) {
        d->reportMouseButton(event, true);
        event->accept();
        return;
    }
    if (event->button() == Qt::MiddleButton) {
        pasteSelection();
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    // A press within startDragDistance of the last one and within the double-click interval counts
    // up: 1, 2, 3, then 1 again.
    const bool sameSpot = (point - d->lastClickPos).manhattanLength() <= QApplication::startDragDistance();
    if (d->lastClick.isValid() && d->lastClick.elapsed() <= QApplication::doubleClickInterval() && sameSpot)
        d->clickCount = d->clickCount % 3 + 1;
    else
        d->clickCount = 1;
    d->lastClick.start();
    d->lastClickPos = point;
    d->selecting = true;

    if (d->clickCount == 1) {
        d->selectionUnit = Private::SelectionUnit::Character;
        // Rounded to a boundary, so a press on a cell's right half anchors after that cell.
        d->anchorStart = d->anchorEnd = d->positionAt(point, true);
        d->clearSelection();
    } else {
        // Words and lines use the cell under the point, not the nearest boundary.
        Private::Pos cell = d->positionAt(point, false);
        cell.column = std::min(cell.column, d->screen().columns() - 1);
        if (d->clickCount == 2) {
            d->selectionUnit = Private::SelectionUnit::Word;
            d->anchorStart = d->wordStart(cell);
            d->anchorEnd = d->wordEnd(cell);
        } else {
            d->selectionUnit = Private::SelectionUnit::Line;
            d->anchorStart = {cell.line, 0};
            d->anchorEnd = {cell.line + 1, 0};
        }
        d->setSelection(d->anchorStart, d->anchorEnd);
    }
    event->accept();
}

void TerminalWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Clicks are counted in mousePressEvent (double and triple alike).
    mousePressEvent(event);
}

void TerminalWidget::mouseMoveEvent(QMouseEvent *event)
{
    // Motion goes to the program when it reports the mouse and no selection drag is running; Shift
    // keeps the mouse for selecting.
    if (d->screen().mouseMode() != TerminalScreen::MouseMode::None && !d->selecting
        && !(event->modifiers() & Qt::ShiftModifier)) {
        const QPoint cell = d->cellAt(event->position().toPoint());
        vterm_mouse_move(d->screen().vterm(), cell.y(), cell.x(), VTermModifier(terminalkeyboard::vtermModifiers(event->modifiers())));
        d->flushInput();
        return;
    }
    if (!d->selecting || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    // Dragging past the top or bottom edge scrolls.
    if (point.y() < 0)
        d->setScrollOffset(d->scrollOffset + 1);
    else if (point.y() >= height())
        d->setScrollOffset(d->scrollOffset - 1);
    // Only character drags round to boundaries; word and line drags use the cell under the
    // pointer.
    d->setSelectionFromAnchor(d->positionAt(point, d->selectionUnit == Private::SelectionUnit::Character));
}

void TerminalWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // A release goes to the program whenever its press did.
    if (d->reportedButtons & event->button()) {
        d->reportMouseButton(event, false);
        return;
    }
    if (event->button() == Qt::LeftButton && d->selecting) {
        d->selecting = false;
        if (d->hasSelection) {
            QClipboard *clipboard = QGuiApplication::clipboard();
            // The finished selection becomes the primary selection where the platform has one.
            if (clipboard->supportsSelection())
                clipboard->setText(selectedText(), QClipboard::Selection);
        }
    }
}

void TerminalWidget::wheelEvent(QWheelEvent *event)
{
    // 120 units make one notch; two 60-unit events, for example, add up to one notch.
    d->wheelRemainder += event->angleDelta().y();
    const int notches = d->wheelRemainder / 120;
    // The remainder keeps its sign, so turning back cancels a partial notch.
    d->wheelRemainder %= 120;
    event->accept();
    if (notches == 0)
        return;
    const bool up = notches > 0;
    const int count = std::abs(notches);
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (d->screen().mouseMode() != TerminalScreen::MouseMode::None && !shift) {
        const QPoint cell = d->cellAt(event->position().toPoint());
        const VTermModifier mod = VTermModifier(terminalkeyboard::vtermModifiers(event->modifiers()));
        vterm_mouse_move(d->screen().vterm(), cell.y(), cell.x(), mod);
        for (int i = 0; i < count; ++i)
            vterm_mouse_button(d->screen().vterm(), up ? 4 : 5, true, mod);
        d->flushInput();
    } else if (d->screen().isAltScreen()) {
        // Full-screen programs without mouse reporting get cursor keys, as in xterm.
        for (int i = 0; i < count * WheelLinesPerNotch; ++i)
            vterm_keyboard_key(d->screen().vterm(), up ? VTERM_KEY_UP : VTERM_KEY_DOWN, VTERM_MOD_NONE);
        d->flushInput();
    } else {
        // A positive delta scrolls back into the scrollback.
        d->setScrollOffset(d->scrollOffset + (up ? 1 : -1) * count * WheelLinesPerNotch);
    }
}

void TerminalWidget::contextMenuEvent(QContextMenuEvent *event)
{
    // A program reporting the mouse gets the right button instead; Shift still opens the menu.
    if (d->screen().mouseMode() != TerminalScreen::MouseMode::None && !(event->modifiers() & Qt::ShiftModifier))
        return;
    QMenu menu(this);
    QAction *copy = menu.addAction(tr("Copy"), this, &TerminalWidget::copySelection);
    copy->setEnabled(d->hasSelection);
    menu.addAction(tr("Paste"), this, &TerminalWidget::pasteClipboard);
    menu.addSeparator();
    menu.addAction(tr("Find…"), this, &TerminalWidget::showFindBar);
    menu.addAction(tr("Clear Scrollback"), this, &TerminalWidget::clearScrollback);
    menu.exec(event->globalPos());
}

void TerminalWidget::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    d->updateFocusReport();
    // libvterm reports focus to the program only if it asked for focus events.
    vterm_state_focus_in(vterm_obtain_state(d->screen().vterm()));
    d->flushInput();
    // The caret's look depends on focus, so its row is repainted.
    d->markDirty(d->screen().cursorRow() + d->scrollOffset, d->screen().cursorRow() + d->scrollOffset);
    d->scheduleRepaint();
}

void TerminalWidget::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    d->updateFocusReport();
    // Tells the program focus has gone, if it asked for focus events.
    vterm_state_focus_out(vterm_obtain_state(d->screen().vterm()));
    d->flushInput();
    d->markDirty(d->screen().cursorRow() + d->scrollOffset, d->screen().cursorRow() + d->scrollOffset);
    d->scheduleRepaint();
}

bool TerminalWidget::focusNextPrevChild(bool next)
{
    // Tab belongs to the shell; only the find bar's own field moves focus.
    if (d->findBar && d->findBar->isAncestorOf(focusWidget()))
        return QWidget::focusNextPrevChild(next);
    // Returning false keeps Tab in keyPressEvent, so it goes to the terminal.
    return false;
}

void TerminalWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Ignored while colorsFromPalette is false.
    if (event->type() == QEvent::PaletteChange && d->colorsFromPalette)
        d->applyPalette();
}
