#pragma once

#include <QColor>
#include <QFont>
#include <QRawFont>
#include <QRect>

#include <array>
#include <unordered_map>
#include <utility>

class QPainter;
class TerminalScreen;
struct TerminalColor;
struct TerminalLine;

// Draws a terminal's lines and cursor on a grid of equal cells. It owns the
// four variants of the monospaced font (regular, bold, italic, bold italic),
// the cell size taken from the font's metrics, and per variant a cache of
// glyph indexes by character. Glyphs the font has are placed on the grid
// directly, in runs of one style and colour (one glyph run, no text layout
// per cell); characters the font lacks, and cells with combining marks, are
// drawn one by one with font fallback, clipped to their cells.
//
// It knows no widget: the view picks the font (size and screen resolution),
// says where a line goes, which of its columns are selected and in which
// colours, and decides what to repaint.
class TerminalPainter
{
public:
    // The colours of cells without a colour of their own, and of selected cells.
    struct Colors {
        QColor foreground;
        QColor background;
        QColor selectionForeground;
        QColor selectionBackground;
    };

    TerminalPainter();

    // Takes `font` as the regular variant and derives the cell size, the
    // baseline and the other variants from it.
    void setFont(const QFont &font);
    const QFont &font() const { return m_fonts[0]; }
    int cellWidth() const { return m_cellWidth; }
    int cellHeight() const { return m_cellHeight; }

    // Paints `line` as one row of `screen`'s grid with its top left corner at
    // `origin`: backgrounds in runs of one colour, then decorations and text.
    // Columns selected.first .. selected.second-1 take the selection colours.
    void paintLine(QPainter &painter, const TerminalScreen &screen, QPoint origin, const TerminalLine &line,
                   std::pair<int, int> selected, const Colors &colors);
    // Paints the cursor of `screen` in `cell` in its shape; a cursor without
    // the keyboard focus is paler, a block one only outlined.
    void paintCursor(QPainter &painter, const TerminalScreen &screen, const QRect &cell, QColor color,
                     bool focused) const;

private:
    // Glyph indexes of one font variant by character; 0 when the font lacks it.
    struct GlyphCache {
        QRawFont rawFont;
        std::unordered_map<char32_t, quint32> glyphs;

        void reset(const QFont &font);
        quint32 glyph(char32_t ch);
    };

    QColor colorOf(const TerminalScreen &screen, TerminalColor color, bool isForeground, bool bold,
                   const Colors &colors) const;

    std::array<QFont, 4> m_fonts; // [bold | italic << 1]
    std::array<GlyphCache, 4> m_glyphCaches;
    int m_cellWidth = 8;
    int m_cellHeight = 16;
    int m_baseline = 12;
    int m_strikeOffset = 4;
};
