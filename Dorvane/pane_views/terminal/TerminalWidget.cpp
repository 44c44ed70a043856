/*
 * Connects a terminal emulator to a Qt widget. Key, input-method, mouse and wheel events become
 * libvterm input, which is then flushed to the emulator. The emulator's screen updates become
 * repaints of only the changed rows, capped to a frame rate. Private holds the shared state: the
 * scroll offset (lines back from the live screen), a dirty range of view rows, and the selection,
 * kept in absolute line numbers so it survives scrolling. The update path runs screenUpdated →
 * markDirty → scheduleRepaint → flushRepaint → paintEvent, where TerminalPainter draws each
 * exposed row. Mouse input goes to the program when it asked for mouse reports and Shift is not
 * held; otherwise it drives the selection.
 */
#include "pane_views/terminal/TerminalWidget.h"

#include "pane_views/terminal/TerminalFindBar.h"
#include "pane_views/terminal/TerminalPainter.h"
#include "platform/terminal/TerminalEmulator.h"
#include "platform/terminal/TerminalKeyboard.h"
#include "platform/terminal/TerminalScreen.h"
#include "platform/terminal/TerminalSelection.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>

#include <vterm.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int frameIntervalMs = 16; // at most about 60 repaints a second
// While output scrolls the whole screen, at most about 30: the text moves too
// fast to read, and every such frame repaints the whole grid, which would
// otherwise take a good part of the time the output needs.
constexpr int scrollingFrameIntervalMs = 33;
// Pixels of empty border on every side of the grid. gridRect subtracts it on both sides, and
// flushRepaint widens its rectangle back over it.
constexpr int margin = 2;
// Lines per 120-unit wheel notch. It applies both to scrolling the scrollback and to the arrow
// keys sent to a full-screen program.
constexpr int wheelLinesPerNotch = 3;

// Text typed by a paste: line ends become CR, and control characters other
// than tab and CR are dropped so pasted text can neither end a bracketed
// paste early nor run editor commands.
QString pasteText(QString text)
{
    // This must run before the single-LF replacement so that CRLF becomes one CR. For example,
    // "a\r\nb" gives "a\rb"; in the other order the result would be "a\r\rb".
    text.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        // Drops C0 controls except tab and CR (ESC 0x1b among them), plus DEL and the C1 range
        // 0x7f–0x9f. Each UTF-16 unit is tested alone; surrogate units lie above 0xa0, so
        // characters outside the BMP pass intact.
        if ((u < 0x20 && u != u'\t' && u != u'\r') || (u >= 0x7f && u < 0xa0))
            continue;
        out.append(ch);
    }
    return out;
}

} // namespace

// The widget's own state: which terminal it shows, the scroll position, what
// is waiting to be repainted, and the glue between Qt's events and the
// painter, the selection and the emulator.
struct TerminalWidget::Private {
    using Pos = TerminalSelection::Pos;

    explicit Private(TerminalWidget *widget) : q(widget) {}

    // The owning widget, used for sizes, visibility, mouse tracking and emitting its signals.
    TerminalWidget *q;
    // The terminal drawn; owned when the widget made its own.
    QPointer<TerminalEmulator> emulator;
    // Set only when the constructor was asked to own its terminal. It is kept alive even if
    // setEmulator later attaches another one.
    std::unique_ptr<TerminalEmulator> ownEmulator;
    // Stands in for a terminal that is gone, so painting and input stay safe.
    std::unique_ptr<TerminalEmulator> placeholder;
    // The attached emulator, or a placeholder when none was attached or the QPointer went null
    // because the emulator was destroyed. The placeholder is created on first need and then
    // reused.
    TerminalEmulator &term()
    {
        if (emulator)
            return *emulator;
        if (!placeholder)
            placeholder = std::make_unique<TerminalEmulator>();
        return *placeholder;
    }
    TerminalScreen &screen() { return term().screen(); }
    // Const access must cast away const, because term() may create the placeholder.
    const TerminalScreen &screen() const { return const_cast<Private *>(this)->term().screen(); }
    void flushInput() { term().flushInput(); }
    // The value last announced by keyboardFocusChanged. updateFocusReport compares against it so
    // the signal fires only on a real change.
    bool hasFocus = false;
    // Kept so the destructor can cut this connection before QWidget's destructor moves the focus.
    QMetaObject::Connection focusConnection;

    // Painting.
    TerminalPainter painter;
    // A single-shot timer. scheduleRepaint starts it when the last frame is too recent, and its
    // timeout runs flushRepaint.
    QTimer repaintTimer;
    // Restarted at the start of each paintEvent. It stays invalid until the first paint, which
    // scheduleRepaint treats as a full interval ago.
    QElapsedTimer lastPaint;
    bool scrolledSincePaint = false; // output scrolled the shown lines since the last frame
    // Together with dirtyLast, this is the range of view rows awaiting repaint. Any state with
    // first > last means empty, and 1 > 0 is the reset value.
    int dirtyFirst = 1;              // view rows
    int dirtyLast = 0;
    // Treated as pixels at the logical DPI; see applyFont.
    qreal pointSize = 11;
    QColor foreground;
    QColor background;
    QColor caret;
    QScrollBar *scrollBar = nullptr;
    // Set while updateScrollBar writes the bar, so the bar's valueChanged handler does not feed
    // the value back into setScrollOffset.
    bool updatingScrollBar = false;
    // Lines scrolled back from the live screen. 0 shows the live screen, and the value never
    // exceeds the scrollback size.
    int scrollOffset = 0;
    // Wheel angle below one full notch, carried between events so wheels that send small deltas
    // still scroll.
    int wheelRemainder = 0;

    // Selection, and the clicks that make it.
    TerminalSelection selection;
    QElapsedTimer lastClick;
    QPoint lastClickPos;
    // Cycles through 1, 2, 3 for character, word and line selection.
    int clickCount = 0;
    // Buttons whose press went to the program. Their release is reported too, even if Shift or the
    // mouse mode changed in between.
    Qt::MouseButtons reportedButtons;

    TerminalFindBar *findBar = nullptr;
    // Key sequences left to the application's shortcuts instead of the terminal; Shift+F4 by
    // default.
    QList<QKeySequence> applicationKeys{QKeySequence(Qt::SHIFT | Qt::Key_F4)};
    // Limits the beep to once every 200 ms.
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
    // Index, in the combined scrollback-plus-screen line list, of the top view row. For example,
    // with 500 scrollback lines an offset of 0 gives 500 (the first screen row) and an offset of
    // 10 gives 490.
    int viewTopIndex() const { return screen().scrollback().size() - scrollOffset; }
    void setScrollOffset(int offset);
    void updateScrollBar();
    void markDirty(int firstViewRow, int lastViewRow);
    void markAllDirty() { markDirty(0, screen().rows() - 1); }
    void scheduleRepaint();
    void flushRepaint();
    QRect gridRect() const;
    QRect cellRect(int column, int viewRow) const;

    // --- selection and find ----------------------------------------------
    Pos positionAt(const QPoint &point, bool roundToBoundary) const;
    QPoint cellAt(const QPoint &point) const;
    // Repaints after a selection call that reported a change.
    void selectionChanged(bool changed);
    void scrollLineIntoView(qint64 lineNumber);

    // --- mouse reporting -------------------------------------------------
    bool reportsMouse(const QMouseEvent *event) const;
    void reportMouseButton(const QMouseEvent *event, bool pressed);
};

// ---------------------------------------------------------------------------
// Screen updates

void TerminalWidget::Private::screenUpdated(const TerminalScreen::Changes &changes)
{
    // Read after the update, so it already counts the lines just pushed.
    const int scrollbackSize = screen().scrollback().size();
    bool everything = false;

    if (changes.linesPushed || changes.linesPopped) {
        // A whole screen or more pushed in one update makes the next frame use the slower
        // interval.
        if (changes.linesPushed >= screen().rows())
            scrolledSincePaint = true; // a flood, not a line typed at a prompt
        // For example, offset 10 with 3 lines pushed becomes 13, so the same text stays on screen.
        // The clamp keeps the offset within the scrollback.
        if (scrollOffset > 0) {
            // Keep the lines the user scrolled back to where they are.
            scrollOffset = std::clamp(scrollOffset + changes.linesPushed - changes.linesPopped, 0, scrollbackSize);
            everything = true;
        }
        // The bar's range tracks the scrollback size even at offset 0.
        updateScrollBar();
    }
    if (changes.modesChanged) {
        // Plain pointer motion is only wanted by programs that ask for every move.
        q->setMouseTracking(screen().mouseMode() == TerminalScreen::MouseMode::Move);
        // The alternate screen has no scrollback view, so any scroll offset is dropped.
        if (screen().isAltScreen() && scrollOffset != 0) {
            scrollOffset = 0;
            updateScrollBar();
        }
        everything = true;
    }
    // The changed rows are screen rows, not view rows; an empty range means no cell changed.
    if (changes.firstRow <= changes.lastRow) {
        // Output over selected screen rows replaces what was selected.
        const qint64 first = screen().lineNumber(scrollbackSize + changes.firstRow);
        const qint64 last = screen().lineNumber(scrollbackSize + changes.lastRow);
        // A selection being dragged is kept, so output does not cancel the user's drag.
        if (!selection.isDragging() && selection.touchesLines(first, last))
            selectionChanged(selection.clear());
        // Screen row r appears at view row r + scrollOffset. For example, with offset 5, rows 0–3
        // mark view rows 5–8; rows pushed below the view are clipped off by markDirty.
        markDirty(changes.firstRow + scrollOffset, changes.lastRow + scrollOffset);
    }
    if (everything)
        markAllDirty();
    // Beeps only while the widget is visible and more than 200 ms after the last one; an invalid
    // timer means no beep yet.
    if (changes.bell && q->isVisible() && (!lastBell.isValid() || lastBell.elapsed() > 200)) {
        lastBell.start();
        QApplication::beep();
    }
    // Does nothing when no row was marked dirty.
    scheduleRepaint();
}

void TerminalWidget::Private::attach(TerminalEmulator *target)
{
    // Disconnecting everything the emulator has connected to q also removes the two lambdas below,
    // whose context object is q.
    if (emulator)
        emulator->disconnect(q); // also when it is `target` again: connected once below
    emulator = target;
    // The selection's line numbers belong to the previous terminal.
    selectionChanged(selection.clear());
    scrollOffset = 0;
    // With no target, later painting and input go to the placeholder from term().
    if (!target)
        return;
    connect(target, &TerminalEmulator::screenUpdated, q,
            [this](const TerminalScreen::Changes &changes) { screenUpdated(changes); });
    connect(target, &TerminalEmulator::scrollbackCleared, q, [this] {
        scrollOffset = 0;
        // A selection starting before the first line still kept refers to cleared lines. The full
        // repaint below shows the cleared selection.
        if (selection.hasSelection() && selection.start().line < screen().lineNumber(0))
            selection.clear();
        updateScrollBar();
        markAllDirty();
        scheduleRepaint();
    });
    // Another terminal, or one drawn before at another size: fit it to this view.
    target->screen().setDefaultColors(foreground, background);
    q->setMouseTracking(target->screen().mouseMode() == TerminalScreen::MouseMode::Move);
    // layoutGrid resizes the emulator only when its grid differs from what this view fits.
    layoutGrid();
    updateScrollBar();
    markAllDirty();
    scheduleRepaint();
}

void TerminalWidget::Private::updateFocusReport()
{
    const QWidget *focus = q->window()->focusWidget();
    // The widget counts as focused when the window's focus widget is the widget itself or one of
    // its children (such as the find bar). A hidden widget never counts.
    const bool focused = q->isVisible() && focus && (focus == q || q->isAncestorOf(focus));
    if (focused == hasFocus)
        return;
    hasFocus = focused;
    Q_EMIT q->keyboardFocusChanged(focused);
}

void TerminalWidget::Private::paste(QClipboard::Mode mode)
{
    const QString text = pasteText(QGuiApplication::clipboard()->text(mode));
    // Nothing survived the filter, so no paste markers are sent either.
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
    // The base is the system fixed-pitch font; only its size comes from pointSize.
    QFont base = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const qreal dpi = q->logicalDpiY() > 0 ? q->logicalDpiY() : 96.0;
    // Scaling by 72/dpi makes pointSize a pixel height at the logical DPI. For example, 11 at 96
    // DPI gives 8.25 pt, which is 11 px. A DPI of 0 falls back to 96, and the size is kept at 1 pt
    // or more.
    base.setPointSizeF(std::max<qreal>(1.0, pointSize * 72.0 / dpi));
    // No kerning keeps every advance equal, and a plain regular base lets the painter derive its
    // bold and italic variants from it.
    base.setKerning(false);
    base.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    base.setWeight(QFont::Normal);
    base.setItalic(false);
    base.setBold(false);
    painter.setFont(base);
    layoutGrid();
    markAllDirty();
    scheduleRepaint();
}

void TerminalWidget::Private::applyPalette()
{
    const QPalette palette = q->palette();
    // The Active group is used, so the terminal's colours do not change when the window loses
    // activation.
    foreground = palette.color(QPalette::Active, QPalette::Text);
    background = palette.color(QPalette::Active, QPalette::Base);
    caret = palette.color(QPalette::Active, QPalette::Highlight);
    // The screen's default colours follow the palette, for cells without a colour of their own.
    screen().setDefaultColors(foreground, background);
    markAllDirty();
    scheduleRepaint();
}

QRect TerminalWidget::Private::gridRect() const
{
    // isHidden, not isVisible: before the widget is first shown its children
    // are not visible yet, and the grid would run under the scroll bar.
    const int scrollBarWidth = scrollBar && !scrollBar->isHidden() ? scrollBar->sizeHint().width() : 0;
    // The grid excludes the margin on each side and the scroll bar, and its size never goes
    // negative.
    return QRect(margin, margin, std::max(0, q->width() - 2 * margin - scrollBarWidth),
                 std::max(0, q->height() - 2 * margin));
}

QRect TerminalWidget::Private::cellRect(int column, int viewRow) const
{
    const QRect grid = gridRect();
    // Not clipped: a column or row beyond the screen gives a rectangle outside the grid.
    return QRect(grid.left() + column * painter.cellWidth(), grid.top() + viewRow * painter.cellHeight(),
                 painter.cellWidth(), painter.cellHeight());
}

void TerminalWidget::Private::layoutGrid()
{
    // The scroll bar spans the full height at the right edge, outside the margins. This method
    // requires the bar to exist already.
    const int scrollBarWidth = scrollBar->sizeHint().width();
    scrollBar->setGeometry(q->width() - scrollBarWidth, 0, scrollBarWidth, q->height());
    if (findBar && findBar->isVisible()) {
        const QSize hint = findBar->sizeHint();
        // The find bar takes its hinted width but at least 260, capped at the width left of the
        // scroll bar minus 8, with that cap never below 120. For example, a 300-wide widget with a
        // 16-wide bar gives a cap of 276, so a hint of 200 yields 260.
        const int width = std::min(std::max(hint.width(), 260), std::max(120, q->width() - scrollBarWidth - 8));
        findBar->setGeometry(q->width() - scrollBarWidth - width - 4, 4, width, hint.height());
    }
    if (!q->isVisible() && !q->testAttribute(Qt::WA_Resized))
        return; // keep 80x24 until the widget has a real size
    const QRect grid = gridRect();
    // At least 2 columns and 1 row, however small the widget. For example, a 642-pixel grid with
    // 8-pixel cells gives 80 columns.
    const int columns = std::max(2, grid.width() / painter.cellWidth());
    const int rows = std::max(1, grid.height() / painter.cellHeight());
    if (columns == screen().columns() && rows == screen().rows())
        return;
    // Only an attached emulator is resized; the placeholder keeps its size.
    if (emulator)
        emulator->resize(rows, columns); // its screen update marks the rows
    // The page step follows the new row count.
    updateScrollBar();
    markAllDirty();
}

void TerminalWidget::Private::setScrollOffset(int offset)
{
    // On the alternate screen the offset is forced to 0; otherwise it runs from 0 to the
    // scrollback size.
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
    // The bar runs top to bottom while the offset counts up from the bottom, so value = lines −
    // offset. For example, with 500 lines, offset 0 gives value 500 (bar at the bottom) and offset
    // 500 gives value 0. The constructor's handler inverts this with maximum − value.
    const int lines = screen().isAltScreen() ? 0 : screen().scrollback().size();
    updatingScrollBar = true;
    scrollBar->setRange(0, lines);
    scrollBar->setPageStep(screen().rows());
    scrollBar->setValue(lines - scrollOffset);
    updatingScrollBar = false;
}

void TerminalWidget::Private::markDirty(int firstViewRow, int lastViewRow)
{
    // Clips the range to view rows, so rows pushed below or above the view are dropped.
    firstViewRow = std::max(0, firstViewRow);
    lastViewRow = std::min(screen().rows() - 1, lastViewRow);
    if (firstViewRow > lastViewRow)
        return;
    // An empty range takes the new one; otherwise the range grows to span both, including any rows
    // between them.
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
    // A pending timer will flush everything marked until then, so nothing more is needed.
    if (dirtyFirst > dirtyLast || repaintTimer.isActive())
        return;
    const int interval = scrolledSincePaint ? scrollingFrameIntervalMs : frameIntervalMs;
    // With no paint yet, the full interval counts as elapsed, so the first frame is immediate.
    const qint64 since = lastPaint.isValid() ? lastPaint.elapsed() : interval;
    // For example, with a 16 ms interval, 5 ms since the last paint starts the timer for 11 ms,
    // while 20 ms flushes now. The elapsed time is measured from paintEvent, not from the previous
    // update() call.
    if (since >= interval)
        flushRepaint();
    else
        repaintTimer.start(int(interval - since));
}

void TerminalWidget::Private::flushRepaint()
{
    if (dirtyFirst > dirtyLast)
        return;
    const QRect grid = gridRect();
    // Spans from x = 0 to the grid's right edge plus the margin, covering the left and right
    // margins of the dirty rows.
    QRect rect(0, grid.top() + dirtyFirst * painter.cellHeight(), grid.right() + margin + 1,
               (dirtyLast - dirtyFirst + 1) * painter.cellHeight());
    // The top row also repaints the top margin, and the last row everything below it, including
    // the strip under the last whole row.
    if (dirtyFirst == 0)
        rect.setTop(0);
    if (dirtyLast == screen().rows() - 1)
        rect.setBottom(q->height());
    // Reset to the empty state, and back to the fast interval, before the update is queued.
    dirtyFirst = 1;
    dirtyLast = 0;
    scrolledSincePaint = false;
    // update() only queues the rectangle; Qt merges the queued areas and paintEvent draws the
    // exposed region.
    q->update(rect);
}

// ---------------------------------------------------------------------------
// Selection and find

QPoint TerminalWidget::Private::cellAt(const QPoint &point) const
{
    const QRect grid = gridRect();
    // Clamped into the screen, so a mouse report always names a real cell. Division truncates
    // toward zero, so points just left of or above the grid also land on cell 0.
    const int column = std::clamp((point.x() - grid.left()) / painter.cellWidth(), 0, screen().columns() - 1);
    const int row = std::clamp((point.y() - grid.top()) / painter.cellHeight(), 0, screen().rows() - 1);
    return {column, row};
}

TerminalWidget::Private::Pos TerminalWidget::Private::positionAt(const QPoint &point, bool roundToBoundary) const
{
    const QRect grid = gridRect();
    const int cellWidth = painter.cellWidth();
    // Rounding adds half a cell so a point picks the nearest gap between cells; the column may
    // then equal the column count, meaning after the last cell. For example, with 8-pixel cells, x
    // = 13 gives 2 when rounded and 1 when not.
    const int x = point.x() - grid.left() + (roundToBoundary ? cellWidth / 2 : 0);
    const int column = std::clamp(x / std::max(1, cellWidth), 0, screen().columns());
    const int row = std::clamp((point.y() - grid.top()) / painter.cellHeight(), 0, screen().rows() - 1);
    // Returned as a line number, so the position stays on the same text when output scrolls.
    return {screen().lineNumber(viewTopIndex() + row), column};
}

void TerminalWidget::Private::selectionChanged(bool changed)
{
    // Selection calls report whether anything changed. The whole view is repainted because a
    // selection may cover any rows.
    if (!changed)
        return;
    markAllDirty();
    scheduleRepaint();
}

void TerminalWidget::Private::scrollLineIntoView(qint64 lineNumber)
{
    const qint64 index = screen().indexOfLineNumber(lineNumber);
    const int top = viewTopIndex();
    // A line already in view keeps the current offset.
    if (index >= top && index < top + screen().rows())
        return;
    // Put the line about a third from the top.
    const int wantedTop = int(index) - screen().rows() / 3;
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

// Maps Qt buttons to libvterm's numbers 1–3; any other button maps to 0 and is ignored. Numbers 4
// and 5 are the wheel, sent from wheelEvent.
int vtermButton(Qt::MouseButton button)
{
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
    // cellAt returns view rows, which match screen rows only at offset 0, so the view returns to
    // the live screen first.
    setScrollOffset(0);
    const QPoint cell = cellAt(event->position().toPoint());
    const VTermModifier mod = VTermModifier(terminalkeyboard::vtermModifiers(event->modifiers()));
    // The pointer is moved first, so the button event is reported at the clicked cell; libvterm
    // takes the row before the column.
    vterm_mouse_move(screen().vterm(), cell.y(), cell.x(), mod);
    vterm_mouse_button(screen().vterm(), button, pressed, mod);
    // Pressed buttons are recorded so their release is reported as well.
    if (pressed)
        reportedButtons |= event->button();
    else
        reportedButtons &= ~event->button();
    flushInput();
}

// ---------------------------------------------------------------------------
// TerminalWidget

TerminalWidget::TerminalWidget(QWidget *parent) : TerminalWidget(parent, nullptr, true) {}

TerminalWidget::TerminalWidget(TerminalEmulator *emulator, QWidget *parent) : TerminalWidget(parent, emulator, false) {}

TerminalWidget::TerminalWidget(QWidget *parent, TerminalEmulator *emulator, bool ownTerminal)
    : QWidget(parent)
    , d(std::make_unique<Private>(this))
{
    // With ownTerminal, the widget creates and keeps its own emulator; otherwise the caller's
    // emulator, which may be null, is not owned.
    if (ownTerminal) {
        d->ownEmulator = std::make_unique<TerminalEmulator>();
        emulator = d->ownEmulator.get();
    }
    d->emulator = emulator;
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // paintEvent fills every exposed pixel (the margins and the rows), so Qt need not clear the
    // area first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setCursor(Qt::IBeamCursor);
    setMinimumSize(40, 20);

    d->repaintTimer.setSingleShot(true);
    connect(&d->repaintTimer, &QTimer::timeout, this, [this] { d->flushRepaint(); });
    d->scrollBar = new QScrollBar(Qt::Vertical, this);
    d->scrollBar->setFocusPolicy(Qt::NoFocus);
    d->scrollBar->setCursor(Qt::ArrowCursor);
    connect(d->scrollBar, &QScrollBar::valueChanged, this, [this](int value) {
        // The updatingScrollBar guard skips values written by updateScrollBar; only user moves
        // change the offset.
        if (!d->updatingScrollBar)
            d->setScrollOffset(d->scrollBar->maximum() - value);
    });

    // The order matters. The scroll bar must exist before applyFont, whose layoutGrid uses it. The
    // palette must come before attach, which passes the colours to the screen. The font must come
    // before attach, whose layout needs the real cell size.
    d->applyPalette();
    d->applyFont();
    d->attach(emulator);
    d->focusConnection = connect(qApp, &QApplication::focusChanged, this, [this] { d->updateFocusReport(); });
}

TerminalWidget::~TerminalWidget()
{
    // QWidget's destructor moves the focus away; this object is gone by then.
    disconnect(d->focusConnection);
    // Listeners that saw the focus arrive also see it leave.
    if (d->hasFocus)
        Q_EMIT keyboardFocusChanged(false);
    // An emulator not owned by the widget can outlive it, so its connections are cut here.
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

void TerminalWidget::setFontPointSize(qreal points)
{
    // Non-positive sizes, and sizes equal to the current one within fuzzy precision, are ignored.
    if (points <= 0 || qFuzzyCompare(points, d->pointSize))
        return;
    d->pointSize = points;
    d->applyFont();
}

qreal TerminalWidget::fontPointSize() const
{
    return d->pointSize;
}

int TerminalWidget::scrollOffset() const
{
    return d->scrollOffset;
}

QString TerminalWidget::selectedText() const
{
    return d->selection.text(d->screen());
}

void TerminalWidget::copySelection()
{
    const QString text = selectedText();
    // An empty selection leaves the clipboard unchanged.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void TerminalWidget::pasteClipboard()
{
    d->paste(QClipboard::Clipboard);
}

void TerminalWidget::pasteSelection()
{
    // Uses the primary selection where the platform has one, and the ordinary clipboard otherwise.
    d->paste(QGuiApplication::clipboard()->supportsSelection() ? QClipboard::Selection : QClipboard::Clipboard);
}

void TerminalWidget::showFindBar()
{
    // Created once on first use; closing it only hides it.
    if (!d->findBar) {
        d->findBar = new TerminalFindBar(this);
        d->findBar->setCursor(Qt::ArrowCursor);
        connect(d->findBar, &TerminalFindBar::findRequested, this,
                [this](const QString &text, bool backward) { d->findBar->setNotFound(!find(text, backward)); });
        connect(d->findBar, &TerminalFindBar::closeRequested, this, [this] {
            d->findBar->hide();
            setFocus(Qt::OtherFocusReason);
        });
    }
    // Prefills the search only from a one-line selection, and only when the bar is being opened,
    // so reopening the bar does not overwrite text already typed. Blank selections are skipped.
    if (d->selection.hasSelection() && d->selection.start().line == d->selection.end().line
        && !d->findBar->isVisible()) {
        const QString selected = selectedText();
        if (!selected.trimmed().isEmpty())
            d->findBar->setText(selected);
    }
    d->findBar->show();
    d->findBar->raise();
    // Lays out the find bar now that it is visible.
    d->layoutGrid();
    d->findBar->focusField();
}

bool TerminalWidget::find(const QString &text, bool backward)
{
    // On success the selection holds the match, and the match's first line is scrolled into view.
    if (!d->selection.find(d->screen(), text, backward))
        return false;
    d->selectionChanged(true);
    d->scrollLineIntoView(d->selection.start().line);
    return true;
}

void TerminalWidget::setApplicationKeys(const QList<QKeySequence> &keys)
{
    d->applicationKeys = keys;
}

// ---------------------------------------------------------------------------
// Events

bool TerminalWidget::event(QEvent *event)
{
    // ShortcutOverride arrives before application shortcuts. Accepting it keeps the key for
    // keyPressEvent. The keypad modifier is removed so keypad keys still match the configured
    // sequences.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QKeySequence pressed(QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
        // Application keys get normal handling, so their shortcuts can fire.
        if (d->applicationKeys.contains(pressed))
            return QWidget::event(event);
        const Qt::KeyboardModifiers mods
            = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        // These are the same copy, paste, find and Shift+Insert bindings that keyPressEvent
        // handles itself.
        const bool own = (mods == (Qt::ControlModifier | Qt::ShiftModifier)
                          && (key->key() == Qt::Key_C || key->key() == Qt::Key_V || key->key() == Qt::Key_F))
            || (mods == Qt::ShiftModifier && key->key() == Qt::Key_Insert);
        if (own || terminalkeyboard::wantsKey(*key)) {
            event->accept();
            return true;
        }
    }
    const bool result = QWidget::event(event);
    // Hidden widgets count as unfocused, so showing or hiding can change the focus report.
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
        d->updateFocusReport();
    return result;
}

void TerminalWidget::paintEvent(QPaintEvent *event)
{
    // scheduleRepaint measures its interval from this point.
    d->lastPaint.start();
    QPainter painter(this);
    const TerminalScreen &screen = d->screen();
    const QRect grid = d->gridRect();
    const int cellHeight = d->painter.cellHeight();
    const QRect exposed = event->rect();
    // In reverse video the margins take the default foreground, matching the swapped grid.
    const QColor background = screen.isReverseVideo() ? d->foreground : d->background;
    // The margins around the grid.
    QRegion outside(exposed);
    // What remains after removing the whole-cell area is the margins plus the strip that is too
    // narrow for another cell.
    outside -= QRegion(grid.left(), grid.top(), screen.columns() * d->painter.cellWidth(), screen.rows() * cellHeight);
    for (const QRect &rect : outside)
        painter.fillRect(rect, background);

    const QPalette &palette = this->palette();
    const TerminalPainter::Colors colors{d->foreground, d->background,
                                         palette.color(QPalette::Active, QPalette::HighlightedText),
                                         palette.color(QPalette::Active, QPalette::Highlight)};
    // Only rows touching the exposed rectangle are painted, clamped to the screen. For example,
    // exposed top 0, grid top 2 and cell height 16 give row 0 through truncation toward zero.
    const int firstRow = std::clamp((exposed.top() - grid.top()) / cellHeight, 0, screen.rows() - 1);
    const int lastRow = std::clamp((exposed.bottom() - grid.top()) / cellHeight, 0, screen.rows() - 1);
    const int top = d->viewTopIndex();
    TerminalLine scratch;
    for (int row = firstRow; row <= lastRow; ++row) {
        const int index = top + row;
        d->painter.paintLine(painter, screen, QPoint(grid.left(), grid.top() + row * cellHeight),
                             screen.line(index, scratch), d->selection.columnsOn(screen.lineNumber(index)), colors);
    }
    // The cursor's screen row moves down by the offset; it is not drawn once scrolled below the
    // view.
    const int cursorRow = screen.cursorRow() + d->scrollOffset;
    if (screen.isCursorVisible() && cursorRow >= 0 && cursorRow < screen.rows()) {
        // A cursor column at or past the last column is drawn in the last cell.
        const int column = std::min(screen.cursorColumn(), screen.columns() - 1);
        d->painter.paintCursor(painter, screen, d->cellRect(column, cursorRow), d->caret, hasFocus());
    }
}

void TerminalWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    d->layoutGrid();
    d->flushInput();
}

void TerminalWidget::keyPressEvent(QKeyEvent *event)
{
    // Only Shift, Ctrl and Alt count for these bindings; Meta and the keypad flag are ignored.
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
    // Scrolls by a page minus one line, keeping a line of context. On the alternate screen these
    // keys go to the program instead.
    if (mods == Qt::ShiftModifier && !d->screen().isAltScreen() && (key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
        const int page = std::max(1, d->screen().rows() - 1);
        d->setScrollOffset(d->scrollOffset + (key == Qt::Key_PageUp ? page : -page));
        return;
    }
    // Size before sending, used below to tell what sendKey appended.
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
    // Keys the terminal does not take are passed to QWidget.
    QWidget::keyPressEvent(event);
}

void TerminalWidget::inputMethodEvent(QInputMethodEvent *event)
{
    // Only committed text is sent; preedit text is neither sent nor drawn.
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
    case Qt::ImCursorRectangle:
        // The input-method cursor rectangle is given in view coordinates, so the offset is added
        // to the cursor row.
        return d->cellRect(d->screen().cursorColumn(), d->screen().cursorRow() + d->scrollOffset);
    case Qt::ImFont:
        return d->painter.font();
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
    // Clicks within the drag distance of the last click count as the same spot.
    const bool sameSpot = (point - d->lastClickPos).manhattanLength() <= QApplication::startDragDistance();
    if (d->lastClick.isValid() && d->lastClick.elapsed() <= QApplication::doubleClickInterval() && sameSpot)
        d->clickCount = d->clickCount % 3 + 1;
    else
        d->clickCount = 1;
    d->lastClick.start();
    d->lastClickPos = point;

    using Unit = TerminalSelection::Unit;
    // Character selection rounds to cell boundaries; word and line selection take the cell under
    // the pointer.
    const Unit unit = d->clickCount == 1 ? Unit::Character : d->clickCount == 2 ? Unit::Word : Unit::Line;
    d->selectionChanged(d->selection.begin(d->screen(), d->positionAt(point, unit == Unit::Character), unit));
    event->accept();
}

void TerminalWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Clicks are counted in mousePressEvent (double and triple alike).
    mousePressEvent(event);
}

void TerminalWidget::mouseMoveEvent(QMouseEvent *event)
{
    // Moves go to the program only when no selection drag is in progress and Shift is not held.
    // Mouse tracking is on only in Move mode, so in other modes moves arrive only while a button
    // is held.
    if (d->screen().mouseMode() != TerminalScreen::MouseMode::None && !d->selection.isDragging()
        && !(event->modifiers() & Qt::ShiftModifier)) {
        const QPoint cell = d->cellAt(event->position().toPoint());
        vterm_mouse_move(d->screen().vterm(), cell.y(), cell.x(),
                         VTermModifier(terminalkeyboard::vtermModifiers(event->modifiers())));
        d->flushInput();
        return;
    }
    // A selection only extends while its drag runs with the left button held.
    if (!d->selection.isDragging() || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    // Dragging past the top or bottom edge scrolls.
    if (point.y() < 0)
        d->setScrollOffset(d->scrollOffset + 1);
    else if (point.y() >= height())
        d->setScrollOffset(d->scrollOffset - 1);
    // Character drags round to cell boundaries, the same as the press that began them.
    const bool byCharacter = d->selection.unit() == TerminalSelection::Unit::Character;
    d->selectionChanged(d->selection.extendTo(d->screen(), d->positionAt(point, byCharacter)));
}

void TerminalWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // The release of a reported button goes to the program regardless of the current mode or
    // Shift.
    if (d->reportedButtons & event->button()) {
        d->reportMouseButton(event, false);
        return;
    }
    // A finished drag copies the selection to the primary selection, on platforms that have one.
    if (event->button() == Qt::LeftButton && d->selection.isDragging()) {
        d->selection.finish();
        if (d->selection.hasSelection()) {
            QClipboard *clipboard = QGuiApplication::clipboard();
            if (clipboard->supportsSelection())
                clipboard->setText(selectedText(), QClipboard::Selection);
        }
    }
}

void TerminalWidget::wheelEvent(QWheelEvent *event)
{
    // One notch is 120 units, and positive y means away from the user. For example, three events
    // of 40 add up to one notch. -130 gives -1 notch with -10 carried over, since C++ division
    // truncates toward zero.
    d->wheelRemainder += event->angleDelta().y();
    const int notches = d->wheelRemainder / 120;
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
        for (int i = 0; i < count * wheelLinesPerNotch; ++i)
            vterm_keyboard_key(d->screen().vterm(), up ? VTERM_KEY_UP : VTERM_KEY_DOWN, VTERM_MOD_NONE);
        d->flushInput();
    } else {
        // Wheel up raises the offset, moving back into the scrollback; setScrollOffset clamps the
        // result.
        d->setScrollOffset(d->scrollOffset + (up ? 1 : -1) * count * wheelLinesPerNotch);
    }
}

void TerminalWidget::contextMenuEvent(QContextMenuEvent *event)
{
    // While the program takes mouse reports, the menu appears only with Shift held.
    if (d->screen().mouseMode() != TerminalScreen::MouseMode::None && !(event->modifiers() & Qt::ShiftModifier))
        return;
    QMenu menu(this);
    QAction *copy = menu.addAction(tr("Copy"), this, &TerminalWidget::copySelection);
    copy->setEnabled(d->selection.hasSelection());
    menu.addAction(tr("Paste"), this, &TerminalWidget::pasteClipboard);
    menu.addSeparator();
    menu.addAction(tr("Find…"), this, &TerminalWidget::showFindBar);
    menu.addAction(tr("Clear Scrollback"), this,
                   [this] { d->term().clearScrollback(); }); // every view of it goes back to the bottom
    menu.exec(event->globalPos());
}

void TerminalWidget::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    d->updateFocusReport();
    vterm_state_focus_in(vterm_obtain_state(d->screen().vterm()));
    d->flushInput();
    // The cursor's look depends on the focus, so its view row is repainted.
    d->markDirty(d->screen().cursorRow() + d->scrollOffset, d->screen().cursorRow() + d->scrollOffset);
    d->scheduleRepaint();
}

void TerminalWidget::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    d->updateFocusReport();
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
    // Returning false keeps Tab from moving the focus, so it reaches keyPressEvent and goes to the
    // shell.
    return false;
}

void TerminalWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A palette change updates the default colours and repaints everything.
    if (event->type() == QEvent::PaletteChange)
        d->applyPalette();
}
