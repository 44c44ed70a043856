/*
 * Fuzzes the terminal stack with random chunks of troublesome output, fed whole or in pieces.
 * These are mixed with widget resizes, wheel scrolling, mouse drags, searches and scrollback
 * clears. After each step the scroll offset, the scrollback size and the screen's line count must
 * stay in bounds. A bare TerminalScreen is also taken through tiny, zero and negative sizes. A
 * full scrollback is pushed out under a selection and a scrolled-back view. Every widget gets an
 * input sink that discards bytes, so replies the emulator sends go nowhere.
 */
#include "pane_views/terminal/TerminalWidget.h"
#include "platform/terminal/TerminalScreen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSet>
#include <QWheelEvent>

#include <random>

namespace {

// Pieces of output that have upset terminal emulators: wide characters at the
// last column, combining marks, invalid UTF-8, long strings, scroll regions,
// the alternate screen and floods of lines.
QByteArray randomPiece(std::mt19937 &random, int columns)
{
    // Values 0 to 14 each pick a crafted piece; the one value left, 15, falls to the default of up
    // to 399 plain letters.
    switch (random() % 16) {
    case 0:
        // Jumps to the last column before the wide characters, so the first one lands with a
        // single column left.
        return "\x1b[" + QByteArray::number(columns) + "G\xe4\xb8\xad\xe4\xb8\xad";
    case 1:
        return "e\xcc\x81\xcc\x82\xcc\x83\xcc\x84\xcc\x85\xcc\x86\xcc\x87 ";
    case 2:
        return QByteArray("\xff\xfe\xc3\x28\xe2\x82\x80\xf0\x9f\x98\xed\xa0\x80\xc0\xaf", 15);
    case 3:
        // A string of up to 19,999 bytes, closed by BEL.
        return "\x1b]2;" + QByteArray(int(random() % 20000), 't') + "\a";
    case 4:
        // No terminator follows, so the string is still open when the next piece arrives.
        return "\x1b]7;file://localhost/" + QByteArray(int(random() % 9000), 'd');
    case 5:
        return random() % 2 ? "\x1b[?1049h" : "\x1b[?1049l";
    case 6: {
        QByteArray lines;
        // Up to 199 lines, each with a wide character before its CR LF.
        const int count = int(random() % 200);
        for (int i = 0; i < count; ++i)
            lines += "line " + QByteArray::number(i) + " \xe4\xb8\xad\r\n";
        return lines;
    }
    case 7:
        return "\x1b[2;5r\x1b[3;1H\x1b[L\x1b[M\x1b[2S\x1b[3T\x1b[r";
    case 8:
        return "\x1b[2J\x1b[H\x1b[3J";
    case 9:
        // Row and column go up to 299 each, often past the edges of the current screen.
        return "\x1b[" + QByteArray::number(random() % 300) + ";" + QByteArray::number(random() % 300) + "H*";
    case 10:
        return "\x1b[38;2;1;2;3;48;5;200;1;3;4;7;9mX\x1b[0m";
    case 11:
        // Up to 4,999 bytes inside a string closed by ESC backslash.
        return "\x1bP" + QByteArray(int(random() % 5000), 'q') + "\x1b\\";
    case 12:
        return "\x1b[4h\xe4\xb8\xad\x1b[4l\x1b[5@\x1b[5P\x1b[3X";
    case 13:
        return "\x1b"
               "c";
    case 14: {
        // Up to 63 random bytes, NULs and control bytes included.
        QByteArray noise(int(random() % 64), '\0');
        for (char &ch : noise)
            ch = char(random() % 256);
        return noise;
    }
    default:
        return QByteArray(int(random() % 400), 'w');
    }
}

} // namespace

// Resizes to 0x0 and negative sizes must still leave at least 1 row and 2 columns, on the
// alternate screen too.
TEST(TerminalRobustness, ScreenSurvivesTinyAndZeroSizes)
{
    // 24 rows, 80 columns and room for 100 scrollback lines.
    TerminalScreen screen(24, 80, 100);
    // The resizes hit the alternate screen; it is left before the scrollback checks.
    screen.write("\x1b[?1049h");
    for (const auto &[rows, columns] : {std::pair{1, 1}, {0, 0}, {1, 200}, {300, 1}, {-3, -4}, {24, 80}}) {
        screen.resize(rows, columns);
        screen.write("\xe4\xb8\xad"
                     "e\xcc\x81"
                     "ab\r\n\xe4\xb8\xad");
        EXPECT_GE(screen.rows(), 1);
        EXPECT_GE(screen.columns(), 2);
        (void)screen.screenText();
        (void)screen.takeChanges();
    }
    // Back on the main screen, 200 lines overflow the 100-line scrollback.
    screen.write("\x1b[?1049l");
    for (int i = 0; i < 200; ++i)
        screen.write("x\r\n");
    // The scrollback keeps its newest 100 lines, also when a one-row screen
    // pushes the rest into it; growing the screen again brings them back.
    EXPECT_EQ(screen.scrollback().size(), 100);
    screen.resize(1, 1);
    EXPECT_EQ(screen.scrollback().size(), 100);
    // 150 rows have room for all 100 stored lines, so the scrollback empties back onto the screen.
    screen.resize(150, 3);
    EXPECT_EQ(screen.scrollback().size(), 0);
    EXPECT_EQ(screen.screenText().count(QLatin1Char('x')), 100);
}

// 1,500 random steps, each followed by checks. The scroll offset must lie between 0 and the
// scrollback size, and the scrollback must not exceed defaultScrollbackLines. The screen text must
// have at most rows - 1 line breaks.
TEST(TerminalRobustness, RandomOutputResizesSelectionAndScrollingDoNotCorruptTheScreen)
{
    TerminalWidget widget;
    widget.emulator()->setInputSink([](const QByteArray &) {});
    widget.resize(640, 400);
    widget.show();
    // A fixed seed replays the same steps on every run, so a failure can be reproduced.
    std::mt19937 random(20261214);
    const QList<QSize> sizes
        = {QSize(0, 0), QSize(1, 1), QSize(40, 20), QSize(900, 30), QSize(60, 700), QSize(640, 400)};
    // Sends a vertical wheel event of `delta` at the widget's top-left corner.
    auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(5, 5), widget.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&widget, &event);
    };
    // A full left-button press, move and release between two widget points.
    auto drag = [&](QPoint from, QPoint to) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), widget.mapToGlobal(QPointF(from)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&widget, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), widget.mapToGlobal(QPointF(to)), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&widget, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(to), widget.mapToGlobal(QPointF(to)), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&widget, &release);
    };

    QSet<int> columnCounts;
    for (int step = 0; step < 1500; ++step) {
        // Values 5 to 9 all feed output, so about half the steps write to the screen.
        switch (random() % 10) {
        case 0:
            widget.resize(sizes.at(int(random() % sizes.size())));
            break;
        case 1:
            wheel(random() % 2 ? 360 : -120);
            break;
        case 2:
            // Points reach 699x499, outside the widget after most resizes.
            drag(QPoint(int(random() % 700), int(random() % 500)), QPoint(int(random() % 700), int(random() % 500)));
            (void)widget.selectedText();
            break;
        case 3:
            (void)widget.find(QStringLiteral("line 1"), random() % 2);
            break;
        case 4:
            // Clears on only one step in four of these, so the scrollback usually gets to fill.
            if (random() % 4 == 0)
                widget.emulator()->clearScrollback();
            break;
        default: {
            // Fed whole or in small pieces, as pty reads would cut it.
            const QByteArray piece = randomPiece(random, widget.emulator()->screen().columns());
            qsizetype at = 0;
            while (at < piece.size()) {
                // Two times in three the rest goes at once; otherwise 1 to 7 bytes, cut at the
                // end. A 10-byte piece might go as 3 bytes, then 7.
                const qsizetype length
                    = random() % 3 ? piece.size() - at : std::min<qsizetype>(1 + random() % 7, piece.size() - at);
                widget.emulator()->feedOutput(QByteArrayView(piece).sliced(at, length));
                at += length;
            }
            break;
        }
        }
        // Paints on step 0 and every 50th step after, drawing whatever state the steps left.
        if (step % 50 == 0)
            widget.repaint();
        columnCounts.insert(widget.emulator()->screen().columns());
        ASSERT_GE(widget.scrollOffset(), 0);
        ASSERT_LE(widget.scrollOffset(), widget.emulator()->screen().scrollback().size());
        ASSERT_LE(widget.emulator()->screen().scrollback().size(), TerminalWidget::defaultScrollbackLines);
        // A screen of n rows shows at most n - 1 line breaks, so its text never holds more rows
        // than the screen.
        ASSERT_LE(widget.emulator()->screen().screenText().count(QLatin1Char('\n')),
                  widget.emulator()->screen().rows() - 1);
    }

    // At least three distinct column counts, so widget resizes changed the emulator's screen.
    EXPECT_GE(columnCounts.size(), 3); // the resizes reached the screen

    // Afterwards the terminal still works normally.
    widget.resize(640, 400);
    // Resets, leaves the alternate screen, clears and homes, so none of the fuzzed state is left
    // behind.
    widget.emulator()->feedOutput("\x1b"
                                  "c\x1b[?1049l\x1b[2J\x1b[Hstill fine");
    EXPECT_EQ(widget.emulator()->screen().screenText(), QStringLiteral("still fine"));
}

// Fills the scrollback to exactly defaultScrollbackLines and selects a line in it. It then scrolls
// to the oldest line and pushes the same number of lines again, replacing every line that was
// stored.
TEST(TerminalRobustness, ScrollbackWrapKeepsSelectionAndScrollPositionInRange)
{
    TerminalWidget widget;
    widget.emulator()->setInputSink([](const QByteArray &) {});
    widget.show();
    QByteArray lines;
    for (int i = 0; i < TerminalWidget::defaultScrollbackLines; ++i)
        lines += "old " + QByteArray::number(i) + "\r\n";
    widget.emulator()->feedOutput(lines);
    // Select the oldest line and scroll all the way back, then push it out.
    ASSERT_TRUE(widget.find(QStringLiteral("old 1"), false));
    for (int i = 0; i < 200; ++i) {
        QWheelEvent event(QPointF(5, 5), widget.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 1200), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&widget, &event);
    }
    // The wheel steps go far enough that the view is at the oldest stored line.
    EXPECT_EQ(widget.scrollOffset(), widget.emulator()->screen().scrollback().size());
    // A second batch of the same size drops every earlier line, the selected one included; the
    // offset must still fit.
    widget.emulator()->feedOutput(lines);
    widget.repaint();
    EXPECT_LE(widget.scrollOffset(), widget.emulator()->screen().scrollback().size());
    (void)widget.selectedText();
    // Clearing the scrollback must reset the offset to 0 and drop the selection.
    widget.emulator()->clearScrollback();
    EXPECT_EQ(widget.scrollOffset(), 0);
    EXPECT_EQ(widget.selectedText(), QString());
    widget.repaint();
}
