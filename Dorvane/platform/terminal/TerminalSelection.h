#pragma once

#include <QString>
#include <QtGlobal>

#include <compare>
#include <utility>

class TerminalScreen;

// The selection of a terminal and finding text in it. Positions are stable
// line numbers (see TerminalScrollback) and columns over the scrollback and
// the screen of a TerminalScreen, so a selection stays on its text while
// output scrolls it away. It knows no widget: the view turns presses and
// drags into begin()/extendTo(), asks which columns of a line to paint as
// selected, and repaints whenever a call reports a change. The screen is
// passed to each call that reads lines: a view may switch to another
// terminal, and the selection is cleared then.
//
// A selection runs from start() to end(), end exclusive; an end at column 0
// of a later line selects the line break before it.
class TerminalSelection
{
public:
    struct Pos {
        qint64 line = 0;
        int column = 0;
        auto operator<=>(const Pos &) const = default;
    };
    // What a drag extends by: characters (one press), words (a double press)
    // or whole lines (a triple press).
    enum class Unit { Character, Word, Line };

    bool hasSelection() const { return m_hasSelection; }
    Pos start() const { return m_start; }
    Pos end() const { return m_end; }
    // True between begin() and finish(): output over the selected rows then
    // leaves the selection alone, as the user is still making it.
    bool isDragging() const { return m_dragging; }
    Unit unit() const { return m_unit; }

    // Starts a selection at `pos`: by characters it selects nothing yet; by
    // words or lines it selects the word or line under `pos` at once.
    // Returns whether the selection changed.
    bool begin(const TerminalScreen &screen, Pos pos, Unit unit);
    // Extends the selection from what begin() anchored to `pos`, by the unit.
    bool extendTo(const TerminalScreen &screen, Pos pos);
    void finish() { m_dragging = false; }
    // Selects start..end (in either order); an empty range selects nothing.
    bool select(Pos start, Pos end);
    bool clear();

    bool contains(qint64 line, int column) const;
    // The selected columns of `line`, [first, second); empty when none. The
    // last line of a multi-line selection runs to the end of the line.
    std::pair<int, int> columnsOn(qint64 line) const;
    // Whether the selection touches any of the lines first..last.
    bool touchesLines(qint64 first, qint64 last) const;

    // The selected text; lines joined with '\n', trailing blanks trimmed.
    QString text(const TerminalScreen &screen) const;

    // Finds `needle` (case-insensitive) in the scrollback and the screen,
    // going backward (to older lines) or forward from the current selection
    // (or from the bottom or the top when there is none), wrapping around;
    // a match is selected. Returns false, and keeps the selection, when there
    // is none.
    bool find(const TerminalScreen &screen, const QString &needle, bool backward);

    // The bounds of the word at `pos` (letters, digits, marks and the
    // characters of paths and URLs); a position on anything else is a word
    // of one cell.
    static Pos wordStart(const TerminalScreen &screen, Pos pos);
    static Pos wordEnd(const TerminalScreen &screen, Pos pos);

private:
    bool m_hasSelection = false;
    bool m_dragging = false;
    Unit m_unit = Unit::Character;
    Pos m_anchorStart; // the unit first pressed
    Pos m_anchorEnd;
    Pos m_start; // ordered, end exclusive
    Pos m_end;
};
