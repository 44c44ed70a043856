#include "pane_views/terminal/TerminalWidget.h"
#include "pane_views/terminal/TerminalFindBar.h"
#include "platform/PathProbe.h"
#include "platform/terminal/TerminalEmulator.h"

#include "support/EventLoopGaps.h"
#include "support/HangingStat.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <sys/resource.h>

namespace {

// A terminal whose input to the child is captured instead of written.
struct CapturingTerminal {
    TerminalWidget widget;
    QByteArray sent;

    CapturingTerminal()
    {
        widget.emulator()->setInputSink([this](const QByteArray &bytes) { sent += bytes; });
    }

    QByteArray press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString &text = QString())
    {
        sent.clear();
        QKeyEvent event(QEvent::KeyPress, key, mods, text);
        QCoreApplication::sendEvent(&widget, &event);
        return sent;
    }

    bool takesShortcut(int key, Qt::KeyboardModifiers mods, const QString &text = QString())
    {
        QKeyEvent event(QEvent::ShortcutOverride, key, mods, text);
        event.ignore();
        QCoreApplication::sendEvent(&widget, &event);
        return event.isAccepted();
    }

    void click(QPoint pos, QEvent::Type type = QEvent::MouseButtonPress, Qt::MouseButton button = Qt::LeftButton)
    {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, QPointF(pos), widget.mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&widget, &event);
    }
};

QByteArray numberedLines(int from, int to)
{
    QByteArray out;
    for (int i = from; i <= to; ++i)
        out += "line " + QByteArray::number(i) + "\r\n";
    return out;
}

QStringList testEnvironment()
{
    return {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("TERM=xterm-256color"),
            QStringLiteral("HOME=") + QDir::tempPath()};
}

class PaintCounter : public QObject
{
public:
    explicit PaintCounter(int *count) : m_count(count) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++*m_count;
        return QObject::eventFilter(watched, event);
    }

private:
    int *m_count;
};

} // namespace

TEST(TerminalWidget, WithoutProcessShowsBlankScreenAndIgnoresInput)
{
    TerminalWidget widget;
    widget.show();
    EXPECT_FALSE(widget.emulator()->isProcessRunning());
    EXPECT_EQ(widget.emulator()->process(), nullptr);
    EXPECT_EQ(widget.emulator()->screen().screenText(), QString());
    EXPECT_GE(widget.emulator()->screen().columns(), 2);
    EXPECT_GE(widget.emulator()->screen().rows(), 1);
    for (int key : {Qt::Key_A, Qt::Key_Up, Qt::Key_Return, Qt::Key_F5, Qt::Key_Backspace}) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_A ? QStringLiteral("a") : QString());
        QCoreApplication::sendEvent(&widget, &event);
    }
    widget.emulator()->send("ignored");
    widget.repaint();
    EXPECT_FALSE(widget.emulator()->isChildInForeground());
    EXPECT_EQ(widget.emulator()->screen().screenText(), QString());
}

TEST(TerminalWidget, ShowsTextWideCharactersAndSplitSequences)
{
    TerminalWidget widget;
    QStringList titles;
    QObject::connect(widget.emulator(), &TerminalEmulator::titleChanged,
                     [&](const QString &title) { titles.append(title); });
    widget.emulator()->feedOutput("hello\r\n\xe4\xb8\xad"
                                  "x\r\n");
    // Fed a byte at a time: a split UTF-8 character and a split title survive.
    const QByteArray split("a\xe2\x82\xac"
                           "b\x1b]2;split title\x1b\\c");
    for (char byte : split)
        widget.emulator()->feedOutput(QByteArrayView(&byte, 1));
    widget.repaint();
    EXPECT_EQ(widget.emulator()->screen().screenText(),
              QString::fromUtf8("hello\n\xe4\xb8\xad"
                                "x\na\xe2\x82\xac"
                                "bc"));
    ASSERT_EQ(titles.size(), 1);
    EXPECT_EQ(titles.at(0), QStringLiteral("split title"));
}

// Reverse video of the whole screen (DECSCNM) swaps the default colours of
// every cell, and a cell drawn in reverse then shows the normal colours.
TEST(TerminalWidget, ReverseVideoSwapsTheColoursOfTheWholeScreen)
{
    TerminalWidget widget;
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Text, QColor(10, 200, 30));
    palette.setColor(QPalette::Base, QColor(240, 240, 240));
    widget.setPalette(palette);
    widget.resize(400, 200);
    widget.show();
    widget.emulator()->feedOutput("ab\r\n\x1b[7m   \x1b[m");
    // Inside the first cell of a row: reversed blanks on row 1, plain ones on row 3.
    auto backgroundAt = [&](int row) {
        const QImage image = widget.grab().toImage();
        const double rowHeight
            = double(widget.height() - 4) / widget.emulator()->screen().rows(); // at least a cell's height
        return image.pixelColor(4, 2 + int((row + 0.5) * rowHeight));
    };
    EXPECT_EQ(backgroundAt(3), QColor(240, 240, 240));
    EXPECT_EQ(backgroundAt(1), QColor(10, 200, 30));
    widget.emulator()->feedOutput("\x1b[?5h");
    EXPECT_EQ(backgroundAt(3), QColor(10, 200, 30));
    EXPECT_EQ(backgroundAt(1), QColor(240, 240, 240));
}

TEST(TerminalWidget, ScrollbackKeepsLinesScrolledOffAndClears)
{
    TerminalWidget widget;
    const int rows = widget.emulator()->screen().rows();
    widget.emulator()->feedOutput(numberedLines(1, rows + 9));
    // rows + 9 lines plus the empty line the cursor sits on.
    EXPECT_EQ(widget.emulator()->screen().scrollback().size(), 10);
    EXPECT_TRUE(widget.emulator()->screen().scrollbackText().startsWith(QStringLiteral("line 1\nline 2\n")));
    EXPECT_TRUE(widget.emulator()->screen().screenText().startsWith(QStringLiteral("line 11\n")));

    // The alternate screen adds nothing to the scrollback and gives the screen back.
    widget.emulator()->feedOutput("\x1b[?1049h" + numberedLines(100, 100 + rows * 2));
    EXPECT_EQ(widget.emulator()->screen().scrollback().size(), 10);
    widget.emulator()->feedOutput("\x1b[?1049l");
    EXPECT_TRUE(widget.emulator()->screen().screenText().startsWith(QStringLiteral("line 11\n")));

    widget.emulator()->clearScrollback();
    EXPECT_EQ(widget.emulator()->screen().scrollback().size(), 0);
    EXPECT_EQ(widget.emulator()->screen().scrollbackText(), QString());
    EXPECT_TRUE(widget.emulator()->screen().screenText().startsWith(QStringLiteral("line 11\n")));
}

TEST(TerminalWidget, ScrollbackIsCappedAndGrowingTheScreenTakesLinesBack)
{
    TerminalWidget widget;
    const int rows = widget.emulator()->screen().rows();
    const int total = TerminalWidget::defaultScrollbackLines + 50;
    widget.emulator()->feedOutput(numberedLines(1, total));
    EXPECT_EQ(widget.emulator()->screen().scrollback().size(), TerminalWidget::defaultScrollbackLines);
    // The oldest lines were dropped.
    EXPECT_TRUE(widget.emulator()->screen().scrollbackText().startsWith(
        QStringLiteral("line %1\n").arg(total + 1 - rows - TerminalWidget::defaultScrollbackLines + 1)));

    // A taller screen takes lines back from the scrollback.
    widget.resize(widget.width(), widget.height() * 2);
    widget.show();
    ASSERT_TRUE(testutil::waitUntil([&] { return widget.emulator()->screen().rows() > rows; }));
    EXPECT_EQ(widget.emulator()->screen().scrollback().size(),
              TerminalWidget::defaultScrollbackLines - (widget.emulator()->screen().rows() - rows));
    EXPECT_TRUE(widget.emulator()->screen().screenText().contains(QStringLiteral("line %1").arg(total)));
}

TEST(TerminalWidget, KeysMapToTheBytesAnXtermSends)
{
    struct KeyCase {
        const char *name;
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        QByteArray expected;
    };
    const QList<KeyCase> cases = {
        {"up", Qt::Key_Up, Qt::NoModifier, {}, "\x1b[A"},
        {"ctrl+left", Qt::Key_Left, Qt::ControlModifier, {}, "\x1b[1;5D"},
        {"home", Qt::Key_Home, Qt::NoModifier, {}, "\x1b[H"},
        {"end", Qt::Key_End, Qt::NoModifier, {}, "\x1b[F"},
        {"page up", Qt::Key_PageUp, Qt::NoModifier, {}, "\x1b[5~"},
        {"page down", Qt::Key_PageDown, Qt::NoModifier, {}, "\x1b[6~"},
        {"insert", Qt::Key_Insert, Qt::NoModifier, {}, "\x1b[2~"},
        {"delete", Qt::Key_Delete, Qt::NoModifier, {}, "\x1b[3~"},
        {"f1", Qt::Key_F1, Qt::NoModifier, {}, "\x1bOP"},
        {"f5", Qt::Key_F5, Qt::NoModifier, {}, "\x1b[15~"},
        {"f12", Qt::Key_F12, Qt::NoModifier, {}, "\x1b[24~"},
        {"return", Qt::Key_Return, Qt::NoModifier, "\r", "\r"},
        {"shift+return stays plain", Qt::Key_Return, Qt::ShiftModifier, "\r", "\r"},
        {"backspace", Qt::Key_Backspace, Qt::NoModifier, "\b", "\x7f"},
        {"alt+backspace", Qt::Key_Backspace, Qt::AltModifier, {}, "\x1b\x7f"},
        {"tab", Qt::Key_Tab, Qt::NoModifier, "\t", "\t"},
        {"shift+tab", Qt::Key_Backtab, Qt::ShiftModifier, {}, "\x1b[Z"},
        {"escape", Qt::Key_Escape, Qt::NoModifier, "\x1b", "\x1b"},
        {"ctrl+c", Qt::Key_C, Qt::ControlModifier, "\x03", "\x03"},
        {"ctrl+a", Qt::Key_A, Qt::ControlModifier, "\x01", "\x01"},
        {"ctrl+j", Qt::Key_J, Qt::ControlModifier, "\n", "\n"},
        {"ctrl+m", Qt::Key_M, Qt::ControlModifier, "\r", "\r"},
        {"ctrl+[", Qt::Key_BracketLeft, Qt::ControlModifier, {}, "\x1b"},
        {"ctrl+space", Qt::Key_Space, Qt::ControlModifier, {}, QByteArray(1, '\0')},
        {"ctrl+alt+x", Qt::Key_X, Qt::ControlModifier | Qt::AltModifier, {}, "\x1b\x18"},
        {"alt+x", Qt::Key_X, Qt::AltModifier, "x", "\x1bx"},
        {"letter", Qt::Key_A, Qt::NoModifier, "a", "a"},
        {"shifted letter", Qt::Key_A, Qt::ShiftModifier, "A", "A"},
        {"accented letter", Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("\xc3\xa9"), "\xc3\xa9"},
        {"emoji", 0, Qt::NoModifier, QString::fromUtf8("\xf0\x9f\x98\x80"), "\xf0\x9f\x98\x80"},
        {"keypad enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", "\r"},
        {"keypad digit", Qt::Key_5, Qt::KeypadModifier, "5", "5"},
        {"ctrl+up", Qt::Key_Up, Qt::ControlModifier, {}, "\x1b[1;5A"},
        {"shift+home", Qt::Key_Home, Qt::ShiftModifier, {}, "\x1b[1;2H"},
        {"f2", Qt::Key_F2, Qt::NoModifier, {}, "\x1bOQ"},
        {"f11", Qt::Key_F11, Qt::NoModifier, {}, "\x1b[23~"},
        {"shift+f5", Qt::Key_F5, Qt::ShiftModifier, {}, "\x1b[15;2~"},
        {"ctrl+backspace", Qt::Key_Backspace, Qt::ControlModifier, {}, "\x08"},
    };
    CapturingTerminal t;
    for (const KeyCase &c : cases)
        EXPECT_EQ(t.press(c.key, c.mods, c.text), c.expected) << c.name;

    // Cursor keys follow the application's cursor-key mode.
    t.widget.emulator()->feedOutput("\x1b[?1h");
    EXPECT_EQ(t.press(Qt::Key_Up), QByteArray("\x1bOA"));
    t.widget.emulator()->feedOutput("\x1b[?1l");
    EXPECT_EQ(t.press(Qt::Key_Up), QByteArray("\x1b[A"));
    // Keypad Enter follows the application keypad mode.
    t.widget.emulator()->feedOutput("\x1b=");
    EXPECT_EQ(t.press(Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r")), QByteArray("\x1bOM"));
    t.widget.emulator()->feedOutput("\x1b>");
    EXPECT_EQ(t.press(Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r")), QByteArray("\r"));
}

TEST(TerminalWidget, TakesTheShellsKeysBeforeWindowShortcutsButLeavesShiftF4)
{
    CapturingTerminal t;
    EXPECT_TRUE(t.takesShortcut(Qt::Key_C, Qt::ControlModifier));
    EXPECT_TRUE(t.takesShortcut(Qt::Key_W, Qt::ControlModifier));
    EXPECT_TRUE(t.takesShortcut(Qt::Key_Q, Qt::ControlModifier));
    EXPECT_TRUE(t.takesShortcut(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier)); // copy
    EXPECT_TRUE(t.takesShortcut(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier)); // paste
    EXPECT_TRUE(t.takesShortcut(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier)); // find
    EXPECT_TRUE(t.takesShortcut(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t")));
    EXPECT_TRUE(t.takesShortcut(Qt::Key_F5, Qt::NoModifier));
    EXPECT_TRUE(t.takesShortcut(Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
    EXPECT_TRUE(t.takesShortcut(Qt::Key_X, Qt::AltModifier, QStringLiteral("x")));

    EXPECT_FALSE(t.takesShortcut(Qt::Key_F4, Qt::ShiftModifier));
    EXPECT_FALSE(t.takesShortcut(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(t.takesShortcut(Qt::Key_Comma, Qt::ControlModifier, QStringLiteral(",")));

    t.widget.setApplicationKeys({QKeySequence(Qt::SHIFT | Qt::Key_F4), QKeySequence(Qt::CTRL | Qt::Key_Tab)});
    EXPECT_FALSE(t.takesShortcut(Qt::Key_Tab, Qt::ControlModifier));
    EXPECT_FALSE(t.takesShortcut(Qt::Key_F4, Qt::ShiftModifier));
}

TEST(TerminalWidget, PasteIsBracketedOnlyWhenAskedAndLosesControlCharacters)
{
    CapturingTerminal t;
    QGuiApplication::clipboard()->setText(QStringLiteral("echo a\nb\x1b[201~c\x03"));
    t.widget.pasteClipboard();
    EXPECT_EQ(t.sent, QByteArray("echo a\rb[201~c"));

    t.sent.clear();
    t.widget.emulator()->feedOutput("\x1b[?2004h");
    QGuiApplication::clipboard()->setText(QStringLiteral("x\r\ny"));
    QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QCoreApplication::sendEvent(&t.widget, &paste);
    EXPECT_EQ(t.sent, QByteArray("\x1b[200~x\ry\x1b[201~"));
}

TEST(TerminalWidget, MouseReportsWhenAskedOtherwiseSelectsAndCopies)
{
    CapturingTerminal t;
    t.widget.resize(400, 200);
    t.widget.show();
    t.widget.emulator()->feedOutput("hello world\r\nsecond line");

    // Double-click selects a word, triple-click the line.
    t.click({4, 4}, QEvent::MouseButtonPress);
    t.click({4, 4}, QEvent::MouseButtonRelease);
    t.click({4, 4}, QEvent::MouseButtonDblClick);
    t.click({4, 4}, QEvent::MouseButtonRelease);
    EXPECT_EQ(t.widget.selectedText(), QStringLiteral("hello"));
    t.click({4, 4}, QEvent::MouseButtonPress);
    t.click({4, 4}, QEvent::MouseButtonRelease);
    EXPECT_EQ(t.widget.selectedText(), QStringLiteral("hello world\n"));
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCoreApplication::sendEvent(&t.widget, &copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hello world\n"));
    EXPECT_TRUE(t.sent.isEmpty()); // nothing reached the child

    // With SGR mouse reporting on, a click goes to the program instead.
    t.widget.emulator()->feedOutput("\x1b[?1000h\x1b[?1006h");
    t.click({4, 4}, QEvent::MouseButtonPress);
    t.click({4, 4}, QEvent::MouseButtonRelease);
    EXPECT_EQ(t.sent, QByteArray("\x1b[<0;1;1M\x1b[<0;1;1m"));
}

TEST(TerminalWidget, WheelScrollsBackOrSendsCursorKeysOnTheAlternateScreen)
{
    CapturingTerminal t;
    t.widget.show();
    t.widget.emulator()->feedOutput(numberedLines(1, t.widget.emulator()->screen().rows() + 20));
    auto wheelUp = [&] {
        QWheelEvent wheel(QPointF(5, 5), t.widget.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&t.widget, &wheel);
    };
    wheelUp();
    EXPECT_EQ(t.widget.scrollOffset(), 3);
    EXPECT_TRUE(t.sent.isEmpty());
    // New output keeps the scrolled-back view on the same lines.
    t.widget.emulator()->feedOutput("more\r\n");
    EXPECT_EQ(t.widget.scrollOffset(), 4);
    // Typing returns to the bottom.
    t.press(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    EXPECT_EQ(t.widget.scrollOffset(), 0);

    t.sent.clear();
    t.widget.emulator()->feedOutput("\x1b[?1049h");
    wheelUp();
    EXPECT_EQ(t.widget.scrollOffset(), 0);
    EXPECT_EQ(t.sent, QByteArray("\x1b[A\x1b[A\x1b[A"));
}

TEST(TerminalWidget, FindsTextInScrollbackAndScreen)
{
    TerminalWidget widget;
    widget.show();
    widget.emulator()->feedOutput("first NEEDLE here\r\n" + numberedLines(1, widget.emulator()->screen().rows() + 5)
                                  + "a needle at the end\r\n");
    ASSERT_GT(widget.emulator()->screen().scrollback().size(), 0);

    // Backward from the bottom: the newest first, then the one in the scrollback.
    EXPECT_TRUE(widget.find(QStringLiteral("needle"), true));
    EXPECT_EQ(widget.selectedText(), QStringLiteral("needle"));
    EXPECT_EQ(widget.scrollOffset(), 0);
    EXPECT_TRUE(widget.find(QStringLiteral("needle"), true));
    EXPECT_EQ(widget.selectedText(), QStringLiteral("NEEDLE"));
    EXPECT_GT(widget.scrollOffset(), 0);
    // Forward again wraps to the newest.
    EXPECT_TRUE(widget.find(QStringLiteral("needle"), false));
    EXPECT_EQ(widget.selectedText(), QStringLiteral("needle"));
    EXPECT_FALSE(widget.find(QStringLiteral("absent"), true));
}

TEST(TerminalWidget, RunsAProcessShowsItsOutputAndReportsItsEnd)
{
    TerminalWidget widget;
    QList<int> ended;
    QObject::connect(widget.emulator(), &TerminalEmulator::processTerminated, [&](int code) { ended.append(code); });
    ASSERT_TRUE(
        widget.emulator()->startProcess(QStringLiteral("/bin/sh"),
                                        {QStringLiteral("-c"), QStringLiteral("printf 'hello from sh'; exit 3")},
                                        testEnvironment(), QStringLiteral("sh"), QDir::tempPath()));
    EXPECT_TRUE(widget.emulator()->isProcessRunning());
    ASSERT_TRUE(testutil::waitUntil([&] { return !ended.isEmpty(); }));
    EXPECT_EQ(ended.at(0), 3);
    EXPECT_TRUE(widget.emulator()->screen().screenText().contains(QStringLiteral("hello from sh")));
    EXPECT_FALSE(widget.emulator()->isProcessRunning());
    EXPECT_EQ(widget.emulator()->process(), nullptr);

    // The same widget starts the next child; the old screen stays above it.
    ended.clear();
    ASSERT_TRUE(widget.emulator()->startProcess(QStringLiteral("/bin/sh"),
                                                {QStringLiteral("-c"), QStringLiteral("printf again")},
                                                testEnvironment(), QStringLiteral("sh"), QDir::tempPath()));
    ASSERT_TRUE(testutil::waitUntil([&] { return !ended.isEmpty(); }));
    EXPECT_EQ(ended.at(0), 0);
    EXPECT_TRUE(widget.emulator()->screen().screenText().contains(QStringLiteral("hello from sh")));
    EXPECT_TRUE(widget.emulator()->screen().screenText().contains(QStringLiteral("again")));
}

TEST(TerminalWidget, StartFailureEndsTheSessionFromTheEventLoop)
{
#ifdef QUILLON_SANITIZE
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own (its report, /proc/self/maps, the "
                    "symbolizer's pipe), and this test leaves none free";
#endif
    TerminalWidget widget;
    QList<int> ended;
    QObject::connect(widget.emulator(), &TerminalEmulator::processTerminated, [&](int code) { ended.append(code); });
    // No file descriptor can be opened: the pty cannot be made.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit tight = saved;
    tight.rlim_cur = 3;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    const bool started = widget.emulator()->startProcess(QStringLiteral("/bin/sh"), {}, testEnvironment(),
                                                         QStringLiteral("sh"), QDir::tempPath());
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_FALSE(started);
    EXPECT_TRUE(ended.isEmpty()); // not from inside the call
    ASSERT_TRUE(testutil::waitUntil([&] { return !ended.isEmpty(); }));
    EXPECT_EQ(ended.at(0), -1);
    EXPECT_FALSE(widget.emulator()->isProcessRunning());
}

TEST(TerminalWidget, FloodOfOutputLeavesTheEventLoopTurning)
{
    TerminalWidget widget;
    widget.show();
    QList<int> ended;
    QObject::connect(widget.emulator(), &TerminalEmulator::processTerminated, [&](int code) { ended.append(code); });
    // About 6 MB of output.
    ASSERT_TRUE(
        widget.emulator()->startProcess(QStringLiteral("/bin/sh"),
                                        {QStringLiteral("-c"),
                                         QStringLiteral("yes 0123456789abcdefghijklmnopqrstuvwxyz | head -c 6000000")},
                                        testEnvironment(), QStringLiteral("sh"), QDir::tempPath()));
    // A timer keeps firing while the output is processed.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);
    ASSERT_TRUE(testutil::waitUntil([&] { return !ended.isEmpty(); }, 60000));
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(widget.emulator()->screen().scrollback().size(), TerminalWidget::defaultScrollbackLines);
    EXPECT_TRUE(
        widget.emulator()->screen().screenText().contains(QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz")));
}

namespace {

// Lines a second that `yes` gets onto the screen of a terminal that paints
// nothing, on this machine and build, as it is loaded now.
double unpaintedYesLinesPerSecond()
{
    TerminalWidget widget;
    widget.resize(1200, 800);
    qint64 lines = 0;
    QObject::connect(widget.emulator(), &TerminalEmulator::screenUpdated,
                     [&](const TerminalScreen::Changes &changes) { lines += changes.linesPushed; });
    if (!widget.emulator()->startProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec yes")},
                                         testEnvironment(), QStringLiteral("sh"), QDir::tempPath()))
        return 0;
    if (!testutil::waitUntil([&] { return lines > 1000; }))
        return 0;
    const qint64 linesBefore = lines;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    return double(lines - linesBefore) * 1000.0 / double(std::max<qint64>(clock.elapsed(), 1));
}

} // namespace

// `yes` writes as fast as the pty takes it, two bytes a line, so every byte
// pair scrolls the screen. While it floods a shown, painting view, a zero
// timer must keep firing, the view must paint no more than about once a
// frame, and the output must keep flowing. A view that drained the pty without
// returning to the event loop would starve the timer for the whole two
// seconds; the bound (half of that) leaves room for a machine busy with other
// work. How much output "keeps flowing" is measured against the same flood
// into a view that does not paint, so that a slow build (sanitizers) or a
// loaded machine moves both.
TEST(TerminalWidget, AShownViewFloodedByYesStaysResponsiveAndPaintsOncePerFrame)
{
    const double baseline = unpaintedYesLinesPerSecond();
    ASSERT_GT(baseline, 0);

    TerminalWidget widget;
    widget.resize(1200, 800);
    widget.show();
    int paints = 0;
    PaintCounter counter(&paints);
    widget.installEventFilter(&counter);
    qint64 lines = 0;
    QObject::connect(widget.emulator(), &TerminalEmulator::screenUpdated,
                     [&](const TerminalScreen::Changes &changes) { lines += changes.linesPushed; });
    ASSERT_TRUE(widget.emulator()->startProcess(QStringLiteral("/bin/sh"),
                                                {QStringLiteral("-c"), QStringLiteral("exec yes")}, testEnvironment(),
                                                QStringLiteral("sh"), QDir::tempPath()));
    ASSERT_TRUE(testutil::waitUntil([&] { return lines > 1000 && paints > 0; }));

    const int paintsBefore = paints;
    const qint64 linesBefore = lines;
    QElapsedTimer clock;
    clock.start();
    qint64 lastPing = 0;
    qint64 worstDelay = 0;
    int pings = 0;
    QTimer ping;
    ping.setInterval(0);
    QObject::connect(&ping, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worstDelay = std::max(worstDelay, now - lastPing);
        lastPing = now;
        ++pings;
    });
    ping.start();
    QEventLoop loop;
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    const qint64 elapsed = clock.elapsed();
    ping.stop();

    EXPECT_TRUE(widget.emulator()->isProcessRunning());
    // A machine running other suites at once stalls any process for a few
    // hundred milliseconds now and then; a view that kept the loop to itself
    // would stall it for most of the window.
    EXPECT_LT(worstDelay, std::max<qint64>(500, elapsed / 2)) << pings << " pings in " << elapsed << " ms";
    // Painting a frame takes its share; a twentieth of the unpainted pace, kept up
    // over two seconds, is far from a view that stopped reading.
    const double expected = baseline * double(elapsed) / 1000.0 / 20.0;
    EXPECT_GT(double(lines - linesBefore), expected)
        << "the output stopped flowing: " << (lines - linesBefore) << " lines in " << elapsed << " ms, " << baseline
        << " lines a second unpainted";
    const int framePaints = paints - paintsBefore;
    EXPECT_GE(framePaints, 10);
    EXPECT_LE(framePaints, elapsed / 12 + 2) << "painted per chunk, not per frame";
}

TEST(TerminalWidget, FindBarOpensWithItsKeySearchesAsYouTypeAndCloses)
{
    CapturingTerminal t;
    t.widget.resize(500, 300);
    t.widget.show();
    t.widget.emulator()->feedOutput("alpha beta\r\ngamma");
    t.press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    auto *bar = t.widget.findChild<TerminalFindBar *>();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(t.sent.isEmpty());

    bar->setText(QStringLiteral("BETA"));
    EXPECT_EQ(t.widget.selectedText(), QStringLiteral("beta"));
    auto *field = bar->findChild<QLineEdit *>();
    ASSERT_NE(field, nullptr);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &escape);
    EXPECT_FALSE(bar->isVisible());
}

TEST(TerminalWidget, GridLeavesRoomForTheScrollBarWhenSizedBeforeShown)
{
    // A terminal laid out inside a window before the window is shown must get
    // the same grid as one resized while visible: no column under the scroll bar.
    QWidget window;
    auto *early = new TerminalWidget(&window);
    early->resize(400, 200);
    window.resize(400, 200);
    window.show();

    TerminalWidget late;
    late.show();
    late.resize(400, 200);
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return late.emulator()->screen().columns() != 80 || late.emulator()->screen().rows() != 24; }));

    EXPECT_EQ(early->emulator()->screen().columns(), late.emulator()->screen().columns());
    EXPECT_EQ(early->emulator()->screen().rows(), late.emulator()->screen().rows());
}

namespace {

// Counts the objects that follow the terminal's screen (its views).
class ObservedEmulator : public TerminalEmulator
{
public:
    int screenObservers() const { return receivers(SIGNAL(screenUpdated(TerminalScreen::Changes))); }
};

} // namespace

// The view's callers observe the terminal itself; the view follows the screen
// of the terminal it shows, once, and lets go of one it no longer shows.
TEST(TerminalWidget, AViewFollowsTheTerminalItShowsOnce)
{
    ObservedEmulator first;
    ObservedEmulator second;
    TerminalWidget view(&first);
    EXPECT_EQ(first.screenObservers(), 1);
    view.setEmulator(&first); // the same terminal again
    EXPECT_EQ(first.screenObservers(), 1);
    view.setEmulator(&second);
    EXPECT_EQ(first.screenObservers(), 0);
    EXPECT_EQ(second.screenObservers(), 1);
    EXPECT_EQ(view.emulator(), &second);
}
