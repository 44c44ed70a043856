/*
 * Checks TerminalScreen against libvterm's own screen layer. ReferenceScreen feeds the same bytes
 * to a libvterm instance and keeps the lines that scroll off it. expectSameScreen compares the
 * cursor and every visible cell's characters, width, attributes and colours. It also compares each
 * scrollback line's text and background. Table-driven cases of writes and resizes, and a replayed
 * capture of vttest's screens, run this comparison after every step and stop at the first fatal
 * failure. Two further tests check TerminalScreen's ring of rows, with the change ranges it
 * reports, and TerminalScrollback's bounded ring of lines.
 */
#include "platform/terminal/TerminalScreen.h"

#include <gtest/gtest.h>

#include <vterm.h>

#include <QFile>
#include <QString>

#include <string>
#include <variant>
#include <vector>

namespace {

// libvterm's own screen layer, fed the same output: the cells TerminalScreen
// keeps itself must read as libvterm's screen would have them, scrollback
// included.
class ReferenceScreen
{
public:
    // A hard reset before any write puts the reference in the same starting state as a new
    // TerminalScreen.
    ReferenceScreen(int rows, int columns) : m_vt(vterm_new(rows, columns))
    {
        // Input is decoded as UTF-8, as TerminalScreen receives it.
        vterm_set_utf8(m_vt, 1);
        m_screen = vterm_obtain_screen(m_vt);
        // Passing `this` as user data lets the static callbacks reach this instance's scrollback.
        vterm_screen_set_callbacks(m_screen, &callbacks, this);
        vterm_screen_set_damage_merge(m_screen, VTERM_DAMAGE_SCROLL);
        // Without this libvterm keeps no separate alternate buffer, and the alternate-screen cases
        // would diverge.
        vterm_screen_enable_altscreen(m_screen, 1);
        vterm_screen_reset(m_screen, 1);
    }
    ~ReferenceScreen() { vterm_free(m_vt); }
    ReferenceScreen(const ReferenceScreen &) = delete;
    ReferenceScreen &operator=(const ReferenceScreen &) = delete;

    // Each write or resize flushes merged damage before the screen is read.
    void write(QByteArrayView bytes)
    {
        vterm_input_write(m_vt, bytes.data(), size_t(bytes.size()));
        vterm_screen_flush_damage(m_screen);
    }
    void resize(int rows, int columns)
    {
        vterm_set_size(m_vt, rows, columns);
        vterm_screen_flush_damage(m_screen);
    }
    VTermScreenCell cell(int row, int column) const
    {
        VTermScreenCell cell;
        vterm_screen_get_cell(m_screen, VTermPos{row, column}, &cell);
        return cell;
    }
    VTermPos cursor() const
    {
        VTermPos pos;
        vterm_state_get_cursorpos(vterm_obtain_state(m_vt), &pos);
        return pos;
    }
    // Oldest line first; pushLine appends and popLine takes from the back.
    const std::vector<std::vector<VTermScreenCell>> &scrollback() const { return m_scrollback; }

private:
    // Stores the `columns` cells of the line leaving the top, so each entry keeps the width the
    // screen had when it scrolled off.
    static int pushLine(int columns, const VTermScreenCell *cells, void *user)
    {
        static_cast<ReferenceScreen *>(user)->m_scrollback.emplace_back(cells, cells + columns);
        return 1;
    }
    // Runs when the screen grows taller and wants the newest stored line back. Returning 0 on an
    // empty store tells libvterm there is none. A stored line narrower than `columns` is padded
    // with single-width blanks in the default colours, and a wider one is cut. A 5-cell line
    // restored into 14 columns gets blanks in columns 5 to 13.
    static int popLine(int columns, VTermScreenCell *cells, void *user)
    {
        auto *self = static_cast<ReferenceScreen *>(user);
        if (self->m_scrollback.empty())
            return 0;
        const std::vector<VTermScreenCell> line = std::move(self->m_scrollback.back());
        self->m_scrollback.pop_back();
        VTermColor fg;
        VTermColor bg;
        vterm_state_get_default_colors(vterm_obtain_state(self->m_vt), &fg, &bg);
        for (int col = 0; col < columns; ++col) {
            if (size_t(col) < line.size()) {
                cells[col] = line[size_t(col)];
            } else {
                cells[col] = VTermScreenCell{};
                cells[col].width = 1;
                cells[col].fg = fg;
                cells[col].bg = bg;
            }
        }
        return 1;
    }
    // The seventh and eighth slots are libvterm's scrollback push and pop callbacks; the six
    // before them stay empty.
    static constexpr VTermScreenCallbacks callbacks
        = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &pushLine, &popLine};

    VTerm *m_vt;
    VTermScreen *m_screen;
    std::vector<std::vector<VTermScreenCell>> m_scrollback;
};

// Maps libvterm's colour onto TerminalColor: a default becomes defaultColor, an indexed colour
// keeps its index, and anything else becomes RGB. `foreground` picks which default flag to test,
// since libvterm marks the two defaults apart.
TerminalColor expectedColor(const VTermColor &color, bool foreground)
{
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color))
        return TerminalColor::defaultColor();
    if (VTERM_COLOR_IS_INDEXED(&color))
        return TerminalColor::indexed(color.indexed.idx);
    return TerminalColor::rgb(color.rgb.red, color.rgb.green, color.rgb.blue);
}

// Collects code points up to the first zero slot. A cell whose first slot has all bits set yields
// none, so it reads as empty like a continuation cell in ourChars.
std::u32string referenceChars(const VTermScreenCell &cell)
{
    std::u32string chars;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] && cell.chars[0] != 0xffffffffu; ++i)
        chars.push_back(cell.chars[i]);
    return chars;
}

// The base character plus any combining marks stored for this column; a blank (0) or
// wide-continuation cell gives an empty string.
std::u32string ourChars(const TerminalLine &line, int column)
{
    const TerminalCell &cell = line.cells[size_t(column)];
    if (cell.ch == 0 || cell.ch == TerminalCell::wideContinuation)
        return {};
    std::u32string chars(1, cell.ch);
    if (const std::u32string *more = line.combiningAt(column))
        chars += *more;
    return chars;
}

// Rebuilds libvterm cells as a TerminalLine, so TerminalLine::text renders both sides of a
// scrollback comparison by the same rules. Only characters are copied, not widths or pens.
QString referenceText(const std::vector<VTermScreenCell> &cells)
{
    TerminalLine line;
    for (int col = 0; col < int(cells.size()); ++col) {
        TerminalCell cell;
        cell.ch = cells[size_t(col)].chars[0];
        line.cells.push_back(cell);
        const std::u32string chars = referenceChars(cells[size_t(col)]);
        if (chars.size() > 1)
            line.combining.emplace_back(col, chars.substr(1));
    }
    return line.text();
}

// Compares every cell, the cursor and the scrollback; `where` names the step.
void expectSameScreen(const TerminalScreen &ours, const ReferenceScreen &reference, const std::string &where)
{
    SCOPED_TRACE(where);
    const VTermPos cursor = reference.cursor();
    EXPECT_EQ(ours.cursorRow(), cursor.row);
    EXPECT_EQ(ours.cursorColumn(), cursor.col);
    TerminalLine scratch;
    // Visible rows are numbered after the scrollback, so screen row r is line top + r.
    const int top = ours.scrollback().size();
    for (int row = 0; row < ours.rows(); ++row) {
        const TerminalLine &line = ours.line(top + row, scratch);
        ASSERT_EQ(int(line.cells.size()), ours.columns());
        for (int col = 0; col < ours.columns(); ++col) {
            SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(col));
            const VTermScreenCell ref = reference.cell(row, col);
            const TerminalCell &cell = line.cells[size_t(col)];
            // ASSERTs return from this helper at the first differing cell, and the caller checks
            // HasFatalFailure to stop.
            ASSERT_EQ(cell.ch, ref.chars[0]);
            ASSERT_EQ(ourChars(line, col), referenceChars(ref));
            if (cell.ch == TerminalCell::wideContinuation)
                continue; // libvterm leaves the right half's pen as it was
            ASSERT_EQ(int(cell.width), int(ref.width));
            ASSERT_EQ(bool(cell.attrs & TerminalCell::Bold), bool(ref.attrs.bold));
            ASSERT_EQ(bool(cell.attrs & TerminalCell::Italic), bool(ref.attrs.italic));
            ASSERT_EQ(cell.underline(), int(ref.attrs.underline));
            ASSERT_EQ(bool(cell.attrs & TerminalCell::Strike), bool(ref.attrs.strike));
            ASSERT_EQ(bool(cell.attrs & TerminalCell::Blink), bool(ref.attrs.blink));
            // libvterm folds reverse video of the whole screen into each
            // cell; we keep it as a mode, which the painter applies.
            ASSERT_EQ(bool(cell.attrs & TerminalCell::Reverse) != ours.isReverseVideo(), bool(ref.attrs.reverse));
            // Nothing shows the foreground of a plain blank cell.
            if (cell.ch != 0 || (cell.attrs & ~TerminalCell::Protected) != 0) {
                // A blank cell with only Protected set skips this check; one with Bold, or with
                // any character, does not.
                ASSERT_EQ(cell.fg, expectedColor(ref.fg, true));
            }
            ASSERT_EQ(cell.bg, expectedColor(ref.bg, false));
        }
    }
    // The count must match exactly. Per line, the loop runs over our stored cells, which may be
    // fewer than libvterm's once trailing blanks are trimmed.
    ASSERT_EQ(ours.scrollback().size(), int(reference.scrollback().size()));
    for (int i = 0; i < ours.scrollback().size(); ++i) {
        const TerminalLine &line = ours.scrollback().line(i);
        const std::vector<VTermScreenCell> &ref = reference.scrollback()[size_t(i)];
        EXPECT_EQ(line.text(), referenceText(ref)) << "scrollback line " << i;
        for (int col = 0; col < int(line.cells.size()); ++col) {
            EXPECT_EQ(line.cells[size_t(col)].bg, expectedColor(ref[size_t(col)].bg, false)) << "scrollback line " << i;
        }
    }
}

// A step either writes bytes to both screens or resizes both to this size.
struct Resize {
    int rows;
    int columns;
};
using Step = std::variant<QByteArray, Resize>;

// rows and columns give both screens' starting size; steps run in order, with a full comparison
// after each.
struct Case {
    const char *name;
    int rows;
    int columns;
    std::vector<Step> steps;
};

// Gives "prefix0" to "prefix<count-1>", each ending in CR LF; numberedLines(2, "r") is
// "r0\r\nr1\r\n".
QByteArray numberedLines(int count, const char *prefix = "line ")
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += prefix + QByteArray::number(i) + "\r\n";
    return out;
}

} // namespace

// The screen is ours, the parsing and the terminal's state libvterm's: each
// case drives one family of control sequences (the ones vttest's screens
// exercise) and every step must leave the cells, the cursor and the
// scrollback as libvterm's own screen leaves them.
TEST(TerminalScreen, CellsCursorAndScrollbackMatchLibvtermsOwnScreen)
{
    const QByteArray wide = "\xe4\xb8\xad"; // U+4E2D, two columns
    const QByteArray acute = "e\xcc\x81";   // e + combining acute accent
    // In the first case, nine lines plus the cursor's row need ten rows on a five-row screen, so
    // five lines reach the scrollback before "tail".
    const std::vector<Case> cases = {
        {"lines scroll into the scrollback", 5, 12, {numberedLines(9), "tail"}},
        {"autowrap, and overwriting the last column without it",
         4,
         8,
         {"abcdefghijklmnopq\r\n", "\x1b[?7lABCDEFGHIJK\r\n", "\x1b[?7h12345678", "9"}},
        {"cursor movement, tabs, save and restore",
         6,
         20,
         {"\x1b[3;5Hx\x1b[2Ay\x1b[3Bz\x1b[4Dw\x1b[10Cv\rq\bQ", "\ta\tb\x1b[3g\x1b[1;4H\x1bH\r\tc",
          "\x1b"
          "7\x1b[6;1Hsaved\x1b"
          "8restored",
          "\x1b[200;200Hcorner"}},
        {"character sets",
         3,
         20,
         {"\x1b(0lqqk\x1b(B|\x0e"
          "abc\x0f"
          "abc",
          "\x1b)0\x0elqk\x0f"
          "done"}},
        {"scrolling region in the middle",
         8,
         10,
         {numberedLines(8), "\x1b[3;6r\x1b[6;1H", numberedLines(5, "r"), "\x1b[3;1H\x1bM\x1bMtop", "\x1b[2S\x1b[3T",
          "\x1b[r\x1b[8;1Hend"}},
        {"scrolling region at the top reaches the scrollback",
         6,
         10,
         {"\x1b[1;4r\x1b[4;1H", numberedLines(7, "t"), "\x1b[r"}},
        {"scrolling by the region's height or more erases it",
         5,
         10,
         {numberedLines(4), "\x1b[9S", numberedLines(3), "\x1b[2;4r\x1b[5T\x1b[r"}},
        {"insert and delete lines and characters",
         6,
         12,
         {numberedLines(5), "\x1b[2;1H\x1b[2L\x1b[4;1H\x1b[M\x1b[1;3H\x1b[2@++\x1b[2;2H\x1b[3P",
          "\x1b[2;5r\x1b[3;1H\x1b[5L", "\x1b[r\x1b[5;4H\x1b[3X\x1b[1K\x1b[6;1Habc\x1b[1J", "\x1b[3;3H\x1b[0J\x1b[2K"}},
        {"left and right margins",
         6,
         12,
         {numberedLines(6, "margin"), "\x1b[?69h\x1b[3;8s\x1b[2;5r\x1b[5;3H\n\n\x1b[2L\x1b[M\x1b[2@\x1b[P",
          "\x1b[s\x1b[?69l\x1b[r"}},
        {"attributes and colours, erased with the background",
         4,
         16,
         {"\x1b[1;3;4;5;9mall\x1b[0m \x1b[21md\x1b[24;7mr\x1b[27m", "\x1b[38;5;196;48;2;1;2;3mrgb\x1b[K",
          "\x1b[0;44m\r\n\r\n\r\n\r\nbg\x1b[J\x1b[m"}},
        {"selective erase keeps protected cells",
         3,
         16,
         {"\x1b[1\"qKEEP\x1b[0\"q gone \x1b[1\"qSAFE\x1b[0\"q", "\x1b[?2J", "\r\n\x1b[1\"qP\x1b[0\"qxyz\x1b[?K"}},
        {"alternate screen keeps no scrollback and restores the main one",
         4,
         10,
         {numberedLines(6), "\x1b[?1049h", numberedLines(9, "alt"), "\x1b[?1049l", "after", "\x1b[?47hx\x1b[?47l"}},
        {"wide and combining characters",
         3,
         7,
         {"ab" + wide + wide + wide + "c", "\r\n" + acute + acute + "x", "\x1b[1;4HZ\x1b[1;3H" + wide,
          "\x1b[2;1H\x1b[P"}},
        {"rows shrink into and grow back from the scrollback",
         6,
         10,
         {numberedLines(9), "cursor", Resize{3, 10}, Resize{8, 10}, Resize{12, 10}, "more\r\n"}},
        {"columns shrink and grow",
         4,
         10,
         {"0123456789\r\nab" + wide + "cdef" + wide, Resize{4, 5}, "\r\n\x1b[41mXY", Resize{4, 14}, numberedLines(5)}},
        {"a resize on the alternate screen",
         5,
         8,
         {numberedLines(7), "\x1b[?1049halt", Resize{3, 6}, Resize{7, 9}, "\x1b[?1049l", Resize{9, 9}}},
        {"reverse video, alignment pattern and double-width lines",
         5,
         10,
         {"\x1b[?5hrev\x1b[7mR", "\x1b#8", "\x1b[2;1H\x1b#6wide", "\x1b[?5l\x1b[3;1H\x1b#3\x1b#5"}},
        {"full reset",
         4,
         10,
         {numberedLines(6),
          "\x1b[1;44mx\x1b[2;3r\x1b"
          "c",
          "plain"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 1,000 scrollback lines is more than any case pushes, so our side never drops a line that
        // the unbounded reference keeps.
        TerminalScreen ours(c.rows, c.columns, 1000);
        ReferenceScreen reference(c.rows, c.columns);
        int index = 0;
        for (const Step &step : c.steps) {
            if (const auto *bytes = std::get_if<QByteArray>(&step)) {
                ours.write(*bytes);
                reference.write(*bytes);
            } else {
                const Resize size = std::get<Resize>(step);
                ours.resize(size.rows, size.columns);
                reference.resize(size.rows, size.columns);
            }
            expectSameScreen(ours, reference, "step " + std::to_string(index++));
            // Stops the whole test at the first divergence instead of reporting it again at every
            // later step.
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
}

// A line feed at the bottom of a tall screen turns the ring of rows; the
// lines keep their order through many turns, scroll regions and resizes, and
// the rows report what changed.
TEST(TerminalScreen, RingOfRowsKeepsOrderAndReportsChanges)
{
    // 50 rows, 20 columns, 30 scrollback lines; the first takeChanges discards whatever
    // construction reported.
    TerminalScreen screen(50, 20, 30);
    (void)screen.takeChanges();
    screen.write(numberedLines(137));
    TerminalScreen::Changes changes = screen.takeChanges();
    EXPECT_EQ(changes.linesPushed, 137 - 49);
    EXPECT_EQ(changes.firstRow, 0);
    // Scrolling moved every row, so the range covers the whole screen.
    EXPECT_EQ(changes.lastRow, 49);
    ASSERT_EQ(screen.scrollback().size(), 30);
    EXPECT_EQ(screen.lineNumber(0), 137 - 49 - 30);
    for (int i = 0; i < screen.lineCount() - 1; ++i)
        ASSERT_EQ(screen.lineText(i), QStringLiteral("line %1").arg(137 - 49 - 30 + i)) << i;
    EXPECT_EQ(screen.lineText(screen.lineCount() - 1), QString());

    // Only the typed row changes when nothing scrolls.
    screen.write("\x1b[10;1H");
    (void)screen.takeChanges();
    screen.write("x");
    changes = screen.takeChanges();
    // The move goes to row 10, which is row index 9 from 0; only that row is reported.
    EXPECT_EQ(changes.firstRow, 9);
    EXPECT_EQ(changes.lastRow, 9);
    EXPECT_EQ(changes.linesPushed, 0);
}

// A ring of capacity 3 gets five lines and keeps the last three. firstLineNumber counts the two
// dropped lines, and each stored line is trimmed to its text, so "e" keeps 1 of its 6 cells.
TEST(TerminalScrollback, RingDropsTheOldestReusesSlotsAndGivesLinesBack)
{
    // Builds a line of the text's characters followed by 5 default cells.
    auto lineOf = [](const QString &text) {
        TerminalLine line;
        for (QChar ch : text) {
            TerminalCell cell;
            cell.ch = ch.unicode();
            line.cells.push_back(cell);
        }
        line.cells.resize(line.cells.size() + 5); // trailing blanks, trimmed when stored
        return line;
    };
    TerminalScrollback scrollback(3);
    for (const char *text : {"a", "b", "c", "d", "e"})
        scrollback.push(lineOf(QString::fromLatin1(text)));
    auto texts = [&] {
        QStringList out;
        for (int i = 0; i < scrollback.size(); ++i)
            out << scrollback.line(i).text();
        return out;
    };
    EXPECT_EQ(texts(), QStringList({"c", "d", "e"}));
    EXPECT_EQ(scrollback.firstLineNumber(), 2);
    EXPECT_EQ(scrollback.line(2).cells.size(), 1u);

    // Popping "e" leaves c and d; pushing f and g overflows the ring again and drops c, so the
    // first number moves to 3.
    EXPECT_EQ(scrollback.popNewest().text(), QStringLiteral("e"));
    scrollback.push(lineOf(QStringLiteral("f")));
    scrollback.push(lineOf(QStringLiteral("g")));
    EXPECT_EQ(texts(), QStringList({"d", "f", "g"}));
    EXPECT_EQ(scrollback.firstLineNumber(), 3);

    // A slot that held a long line takes a short one without keeping all its room.
    TerminalScrollback reused(1);
    // Capacity 1, so the second push replaces the 500-cell line in the same slot.
    reused.push(lineOf(QString(500, QLatin1Char('x'))));
    reused.push(lineOf(QStringLiteral("y")));
    EXPECT_EQ(reused.line(0).text(), QStringLiteral("y"));
    EXPECT_LT(reused.line(0).cells.capacity(), 100u);

    scrollback.clear();
    EXPECT_TRUE(scrollback.isEmpty());
    // Clearing counts the three cleared lines, 3 + 3 = 6, so line numbers never repeat.
    EXPECT_EQ(scrollback.firstLineNumber(), 6);
    scrollback.push(lineOf(QStringLiteral("h")));
    EXPECT_EQ(texts(), QStringList({"h"}));
}

// vttest's screens, replayed: scripts/capture-vttest recorded what vttest
// (2.7, on a 24x80 pty) writes while it walks its tests of cursor movement,
// screen features (autowrap, tabs, scrolling regions, reverse video),
// character sets, double sizes and insert/delete, one chunk per pause, into
// tests/fixtures/vttest-24x80.bin. Each pause must show the same cells as
// libvterm's own screen. QUILLON_VTTEST_CAPTURE names another capture to
// replay instead (of another vttest version, say).
TEST(TerminalScreen, VttestScreensMatchLibvtermsOwnScreen)
{
    QString path = qEnvironmentVariable("QUILLON_VTTEST_CAPTURE");
    // An unset or empty variable falls back to the fixture, whose directory macro is a string
    // literal joined to the file name at compile time.
    if (path.isEmpty())
        path = QStringLiteral(QUILLON_TEST_FIXTURES_DIR "/vttest-24x80.bin");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray capture = file.readAll();
    TerminalScreen ours(24, 80, 1000);
    ReferenceScreen reference(24, 80);
    int chunks = 0;
    // The capture is a run of records, each a 4-byte big-endian length followed by that many
    // bytes; a tail shorter than 4 bytes is ignored. A header of 00 00 01 02 gives a length of
    // 258.
    for (qsizetype at = 0; at + 4 <= capture.size(); ++chunks) {
        const auto *size = reinterpret_cast<const uchar *>(capture.constData() + at);
        const qsizetype length
            = qsizetype(size[0]) << 24 | qsizetype(size[1]) << 16 | qsizetype(size[2]) << 8 | size[3];
        // A length past the end of the file fails here instead of reading beyond the buffer.
        ASSERT_LE(at + 4 + length, capture.size());
        const QByteArrayView chunk(capture.constData() + at + 4, length);
        ours.write(chunk);
        reference.write(chunk);
        expectSameScreen(ours, reference, "chunk " + std::to_string(chunks));
        if (testing::Test::HasFatalFailure())
            return;
        at += 4 + length;
    }
    // More than ten chunks shows that a real capture was replayed, not an empty or cut-short file.
    EXPECT_GT(chunks, 10);
}
