#include "platform/terminal/TerminalSelection.h"
#include "platform/terminal/TerminalScreen.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using Pos = TerminalSelection::Pos;
using Unit = TerminalSelection::Unit;

// A 4 x 30 screen (no scrollback yet) holding `output`.
struct Screen {
    TerminalScreen screen{4, 30, 100};
    explicit Screen(QByteArrayView output) { screen.write(output); }
    qint64 line(int row) const { return screen.lineNumber(screen.scrollback().size() + row); }
};

// The screen's row 0 below: "ls -la /tmp/a_b 中文 x"; the wide characters
// take columns 16-17 and 18-19.
TEST(TerminalSelection, WordsAreRunsOfPathCharactersAndWideCellsCountWhole)
{
    Screen s("ls -la /tmp/a_b \xe4\xb8\xad\xe6\x96\x87 x");
    struct Case {
        int column;
        int start;
        int end;
    } cases[] = {
        {0, 0, 2},                  // "ls"
        {4, 3, 6},                  // "-la": dashes belong to words
        {10, 7, 15},                // "/tmp/a_b": a path is one word
        {15, 15, 16},               // the blank between is a word of one cell
        {17, 16, 20},               // the right half of a wide character starts at its left half
        {16, 16, 20}, {21, 21, 22}, // "x"
        {25, 25, 26},               // past the text: one blank cell
    };
    for (const Case &c : cases) {
        const Pos at{s.line(0), c.column};
        EXPECT_EQ(TerminalSelection::wordStart(s.screen, at).column, c.start) << "column " << c.column;
        EXPECT_EQ(TerminalSelection::wordEnd(s.screen, at).column, c.end) << "column " << c.column;
    }
}

TEST(TerminalSelection, DragsExtendByTheUnitFirstPressedInBothDirections)
{
    Screen s("one two three\r\nfour five\r\nsix");
    TerminalSelection selection;

    // A double press on "two", dragged back into "one": both words whole.
    EXPECT_TRUE(selection.begin(s.screen, {s.line(0), 5}, Unit::Word));
    EXPECT_EQ(selection.text(s.screen), QStringLiteral("two"));
    EXPECT_TRUE(selection.extendTo(s.screen, {s.line(0), 1}));
    EXPECT_EQ(selection.text(s.screen), QStringLiteral("one two"));
    // ... and forward into the next line's "five": from "two" to the end of "five".
    EXPECT_TRUE(selection.extendTo(s.screen, {s.line(1), 6}));
    EXPECT_EQ(selection.text(s.screen), QStringLiteral("two three\nfour five"));
    EXPECT_TRUE(selection.isDragging());
    selection.finish();
    EXPECT_FALSE(selection.isDragging());

    // A triple press on the middle line, dragged up: whole lines, ending with
    // the anchor line's break.
    EXPECT_TRUE(selection.begin(s.screen, {s.line(1), 2}, Unit::Line));
    EXPECT_EQ(selection.text(s.screen), QStringLiteral("four five\n"));
    EXPECT_TRUE(selection.extendTo(s.screen, {s.line(0), 8}));
    EXPECT_EQ(selection.text(s.screen), QStringLiteral("one two three\nfour five\n"));

    // A single press selects nothing until the drag moves; moving back to the
    // anchor empties it again.
    EXPECT_TRUE(selection.begin(s.screen, {s.line(2), 1}, Unit::Character));
    EXPECT_FALSE(selection.hasSelection());
    EXPECT_TRUE(selection.extendTo(s.screen, {s.line(2), 3}));
    EXPECT_EQ(selection.text(s.screen), QStringLiteral("ix"));
    EXPECT_FALSE(selection.extendTo(s.screen, {s.line(2), 3}));
    EXPECT_TRUE(selection.extendTo(s.screen, {s.line(2), 1}));
    EXPECT_FALSE(selection.hasSelection());
}

// What the painter is told to highlight agrees with the text that is copied.
TEST(TerminalSelection, SelectedColumnsPerLineMatchTheCopiedText)
{
    Screen s("abcdef\r\nghijkl\r\nmnopqr");
    TerminalSelection selection;
    selection.select({s.line(2), 2}, {s.line(0), 3}); // given backwards
    EXPECT_EQ(selection.start(), (Pos{s.line(0), 3}));
    EXPECT_EQ(selection.text(s.screen), QStringLiteral("def\nghijkl\nmn"));
    EXPECT_EQ(selection.columnsOn(s.line(0)).first, 3);
    EXPECT_GE(selection.columnsOn(s.line(0)).second, s.screen.columns());
    EXPECT_EQ(selection.columnsOn(s.line(1)).first, 0);
    EXPECT_EQ(selection.columnsOn(s.line(2)), std::make_pair(0, 2));
    EXPECT_EQ(selection.columnsOn(s.line(3)), std::make_pair(0, 0));
    EXPECT_TRUE(selection.contains(s.line(2), 1));
    EXPECT_FALSE(selection.contains(s.line(2), 2));
    EXPECT_TRUE(selection.touchesLines(s.line(2), s.line(3)));
    EXPECT_FALSE(selection.touchesLines(s.line(3), s.line(3)));

    // Ending at column 0 of a line takes the line break before it only.
    selection.select({s.line(0), 4}, {s.line(1), 0});
    EXPECT_EQ(selection.text(s.screen), QStringLiteral("ef\n"));
    EXPECT_EQ(selection.columnsOn(s.line(1)), std::make_pair(0, 0));
}

TEST(TerminalSelection, FindSelectsWideMatchesWholeAndStepsPastTheCurrentMatch)
{
    Screen s("x \xe4\xb8\xad\xe6\x96\x87 ab AB ab\r\nlast ab");
    TerminalSelection selection;

    // Backward from the bottom: the newest match first, then earlier ones on
    // the same line, right to left; wrapping back to the newest.
    ASSERT_TRUE(selection.find(s.screen, QStringLiteral("ab"), true));
    EXPECT_EQ(selection.start(), (Pos{s.line(1), 5}));
    const int expectedColumns[] = {13, 10, 7};
    for (const int column : expectedColumns) {
        ASSERT_TRUE(selection.find(s.screen, QStringLiteral("ab"), true));
        EXPECT_EQ(selection.start(), (Pos{s.line(0), column}));
        EXPECT_EQ(selection.end(), (Pos{s.line(0), column + 2}));
    }
    ASSERT_TRUE(selection.find(s.screen, QStringLiteral("ab"), true));
    EXPECT_EQ(selection.start(), (Pos{s.line(1), 5}));

    // A match ending in a wide character covers both of its cells.
    ASSERT_TRUE(selection.find(s.screen, QString::fromUtf8("x \xe4\xb8\xad"), false));
    EXPECT_EQ(selection.start(), (Pos{s.line(0), 0}));
    EXPECT_EQ(selection.end(), (Pos{s.line(0), 4}));
    EXPECT_EQ(selection.text(s.screen), QString::fromUtf8("x \xe4\xb8\xad"));

    // Nothing found keeps the current match.
    EXPECT_FALSE(selection.find(s.screen, QStringLiteral("absent"), false));
    EXPECT_FALSE(selection.find(s.screen, QString(), false));
    EXPECT_EQ(selection.start(), (Pos{s.line(0), 0}));
}

} // namespace
