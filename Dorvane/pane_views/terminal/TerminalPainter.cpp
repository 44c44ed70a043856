/*
 * Draws terminal lines and the cursor from a TerminalScreen. setFont() derives the cell grid,
 * baseline and strike position, and builds four style fonts, each with its own glyph cache;
 * paintLine() relies on all of these. paintLine() fills background runs first, then underline and
 * strike, then batches glyphs of one style and colour into glyph runs. Characters the cache cannot
 * map, or that carry combining marks, are drawn with drawText instead.
 */
#include "pane_views/terminal/TerminalPainter.h"

#include "platform/terminal/TerminalLine.h"
#include "platform/terminal/TerminalScreen.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>

#include <algorithm>
#include <cmath>

void TerminalPainter::GlyphCache::reset(const QFont &font)
{
    rawFont = QRawFont::fromFont(font);
    glyphs.clear();
}

quint32 TerminalPainter::GlyphCache::glyph(char32_t ch)
{
    if (const auto it = glyphs.find(ch); it != glyphs.end())
        return it->second;
    if (glyphs.size() > 8192)
        glyphs.clear(); // output full of distinct characters must not grow this
    // 0 stands for no single usable glyph (an invalid font, an unsupported character, or several
    // glyphs) and is cached like a hit, so paintLine draws such characters as text.
    quint32 index = 0;
    if (rawFont.isValid() && rawFont.supportsCharacter(uint(ch))) {
        const QString text = QString::fromUcs4(&ch, 1);
        const QList<quint32> indexes = rawFont.glyphIndexesForString(text);
        if (indexes.size() == 1)
            index = indexes.first();
    }
    glyphs.emplace(ch, index);
    return index;
}

TerminalPainter::TerminalPainter() = default;

void TerminalPainter::setFont(const QFont &font)
{
    const QFontMetricsF metrics(font);
    // A cell is the advance of M rounded up, at least 1 px. Example: height 15.2, line spacing 17
    // and ascent 12 give a 17 px cell and a baseline of round(0.9 + 12) = 13, centring the font in
    // the cell.
    m_cellWidth = std::max(1, int(std::ceil(metrics.horizontalAdvance(QLatin1Char('M')))));
    m_cellHeight = std::max(1, int(std::ceil(std::max(metrics.height(), metrics.lineSpacing()))));
    m_baseline = int(std::lround((m_cellHeight - metrics.height()) / 2.0 + metrics.ascent()));
    m_strikeOffset = int(std::lround(metrics.xHeight() / 2));
    // Index bit 1 is bold and bit 2 is italic, matching the style number paintLine computes from
    // cell attributes.
    for (int i = 0; i < 4; ++i) {
        QFont variant = font;
        variant.setBold(i & 1);
        variant.setItalic(i & 2);
        m_fonts[size_t(i)] = variant;
        m_glyphCaches[size_t(i)].reset(variant);
    }
}

QColor TerminalPainter::colorOf(const TerminalScreen &screen, TerminalColor color, bool isForeground, bool bold,
                                const Colors &colors) const
{
    switch (color.kind()) {
    case TerminalColor::Indexed: {
        int index = color.index();
        if (bold && isForeground && index < 8)
            index += 8; // bold brightens the eight basic colours, as xterm does
        return QColor::fromRgb(screen.paletteColor(index));
    }
    case TerminalColor::Rgb:
        return QColor(color.red(), color.green(), color.blue());
    default:
        break;
    }
    // Default colours swap under screen-wide reverse video: a default background asked for while
    // reverse video is on returns colors.foreground.
    const bool wantForeground = isForeground != screen.isReverseVideo();
    return wantForeground ? colors.foreground : colors.background;
}

void TerminalPainter::paintLine(QPainter &painter, const TerminalScreen &screen, QPoint origin,
                                const TerminalLine &line, std::pair<int, int> selected, const Colors &colors)
{
    const int columns = screen.columns();
    const int left = origin.x();
    const int y = origin.y();
    static const TerminalCell blank;

    struct Resolved {
        QColor fg;
        QColor bg;
    };
    auto resolve = [&](const TerminalCell &cell, int column) {
        const bool bold = cell.attrs & TerminalCell::Bold;
        Resolved r{colorOf(screen, cell.fg, true, bold, colors), colorOf(screen, cell.bg, false, false, colors)};
        // Cell reverse is applied first, so selected cells always show the selection colours; the
        // selection is the half-open column range [first, second).
        if (cell.attrs & TerminalCell::Reverse)
            std::swap(r.fg, r.bg);
        if (column >= selected.first && column < selected.second) {
            r.fg = colors.selectionForeground;
            r.bg = colors.selectionBackground;
        }
        return r;
    };
    auto cellAtColumn = [&](int column) -> const TerminalCell & {
        return size_t(column) < line.cells.size() ? line.cells[size_t(column)] : blank;
    };

    // Backgrounds, in runs of one colour.
    int runStart = 0;
    QColor runColor;
    // The loop runs one step past the last column to close the final run. Example: in 80 columns
    // with columns 0 to 2 blue, column 3 fills 3 cells and column 80 fills the other 77.
    for (int column = 0; column <= columns; ++column) {
        QColor color;
        if (column < columns)
            color = resolve(cellAtColumn(column), column).bg;
        if (column == columns || (column > runStart && color != runColor)) {
            painter.fillRect(left + runStart * m_cellWidth, y, (column - runStart) * m_cellWidth, m_cellHeight,
                             runColor);
            runStart = column;
        }
        runColor = color;
    }

    // Text, in glyph runs of one style and colour.
    QVector<quint32> runGlyphs;
    QVector<QPointF> runPositions;
    QColor runForeground;
    int runStyle = -1;
    auto flushRun = [&] {
        if (runGlyphs.isEmpty())
            return;
        QGlyphRun glyphRun;
        glyphRun.setRawFont(m_glyphCaches[size_t(runStyle)].rawFont);
        glyphRun.setGlyphIndexes(runGlyphs);
        glyphRun.setPositions(runPositions);
        painter.setPen(runForeground);
        painter.drawGlyphRun(QPointF(0, 0), glyphRun);
        runGlyphs.clear();
        runPositions.clear();
    };
    for (int column = 0; column < columns; ++column) {
        const TerminalCell &cell = cellAtColumn(column);
        // The right half of a wide character is covered by the wide cell's doubled width.
        if (cell.ch == TerminalCell::wideContinuation)
            continue;
        const Resolved resolved = resolve(cell, column);
        const int style = (cell.attrs & TerminalCell::Bold ? 1 : 0) | (cell.attrs & TerminalCell::Italic ? 2 : 0);
        const int x = left + column * m_cellWidth;
        const int width = std::max(1, int(cell.width)) * m_cellWidth;
        if (cell.underline() || (cell.attrs & TerminalCell::Strike)) {
            painter.setPen(resolved.fg);
            const int underline = cell.underline();
            if (underline) {
                const int lineY = std::min(y + m_cellHeight - 1, y + m_baseline + 2);
                painter.drawLine(x, lineY, x + width - 1, lineY);
                if (underline == 2)
                    painter.drawLine(x, lineY - 2, x + width - 1, lineY - 2);
            }
            if (cell.attrs & TerminalCell::Strike) {
                const int lineY = y + m_baseline - m_strikeOffset;
                painter.drawLine(x, lineY, x + width - 1, lineY);
            }
        }
        if (cell.ch == 0 || cell.ch == U' ')
            continue;
        const std::u32string *more = line.combining.empty() ? nullptr : line.combiningAt(column);
        const quint32 glyph = more ? 0 : m_glyphCaches[size_t(style)].glyph(cell.ch);
        if (glyph != 0) {
            // A change of style or colour closes the current run; positions are absolute, which is
            // why flushRun draws at (0, 0), and it sets its own pen because decorations may have
            // changed it.
            if (style != runStyle || resolved.fg != runForeground)
                flushRun();
            runStyle = style;
            runForeground = resolved.fg;
            runGlyphs.append(glyph);
            runPositions.append(QPointF(x, y + m_baseline));
            continue;
        }
        // The character and its combining marks are laid out by the style font, left-aligned and
        // vertically centred in the cell.
        QString text = QString::fromUcs4(&cell.ch, 1);
        if (more)
            text += QString::fromUcs4(more->data(), qsizetype(more->size()));
        painter.setFont(m_fonts[size_t(style)]);
        painter.setPen(resolved.fg);
        painter.drawText(QRect(x, y, width, m_cellHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    flushRun();
}

void TerminalPainter::paintCursor(QPainter &painter, const TerminalScreen &screen, const QRect &cell, QColor color,
                                  bool focused) const
{
    // Unfocused cursors are half transparent; a focused block is instead filled at 0.6 opacity,
    // replacing the colour's own alpha.
    if (!focused)
        color.setAlphaF(0.5);
    switch (screen.cursorShape()) {
    case TerminalScreen::CursorShape::Bar:
        painter.fillRect(QRect(cell.left(), cell.top(), 2, cell.height()), color);
        break;
    case TerminalScreen::CursorShape::Underline:
        // QRect::bottom() is top + height - 1, so the 2 px bar covers the cell's last two rows.
        painter.fillRect(QRect(cell.left(), cell.bottom() - 1, cell.width(), 2), color);
        break;
    case TerminalScreen::CursorShape::Block:
        if (focused) {
            color.setAlphaF(0.6);
            painter.fillRect(cell, color);
        } else {
            painter.setPen(color);
            // The outline is shrunk by one pixel so the pen stays inside the cell.
            painter.drawRect(cell.adjusted(0, 0, -1, -1));
        }
        break;
    }
}
