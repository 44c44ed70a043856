#pragma once

#include <QString>
#include <QtGlobal>

#include <string>
#include <utility>
#include <vector>

// A colour as a terminal cell holds it: the default colour, an index into the
// 256-colour palette, or 24-bit RGB. Packed into 32 bits.
struct TerminalColor {
    enum Kind : quint8 { Default = 0, Indexed = 1, Rgb = 2 };
    quint32 packed = 0;

    static TerminalColor defaultColor() { return {}; }
    static TerminalColor indexed(quint8 index) { return {quint32(Indexed) << 24 | index}; }
    static TerminalColor rgb(quint8 r, quint8 g, quint8 b)
    {
        return {quint32(Rgb) << 24 | quint32(r) << 16 | quint32(g) << 8 | b};
    }
    Kind kind() const { return Kind(packed >> 24); }
    quint8 index() const { return quint8(packed & 0xff); }
    quint8 red() const { return quint8(packed >> 16); }
    quint8 green() const { return quint8(packed >> 8); }
    quint8 blue() const { return quint8(packed); }
    bool operator==(const TerminalColor &) const = default;
};

// One character cell, 16 bytes. `ch` 0 is a blank; wideContinuation marks the
// right half of a double-width character.
struct TerminalCell {
    static constexpr char32_t wideContinuation = 0xffffffffu;

    enum Attribute : quint8 {
        Bold = 1 << 0,
        Italic = 1 << 1,
        UnderlineMask = 3 << 2, // 0 none, 1 single, 2 double, 3 curly
        Reverse = 1 << 4,
        Strike = 1 << 5,
        Blink = 1 << 6,
        // Not drawn: guards the cell against a selective erase (DECSCA, DECSED).
        Protected = 1 << 7,
    };

    char32_t ch = 0;
    TerminalColor fg;
    TerminalColor bg;
    quint8 attrs = 0;
    quint8 width = 1;

    int underline() const { return (attrs & UnderlineMask) >> 2; }
    bool isBlankDefault() const { return ch == 0 && bg.kind() == TerminalColor::Default && (attrs & Reverse) == 0; }
    bool operator==(const TerminalCell &) const = default;
};

// A row of cells. Combining characters after a cell's first code point are
// rare, so they live beside the cells rather than in every cell.
struct TerminalLine {
    std::vector<TerminalCell> cells;
    std::vector<std::pair<int, std::u32string>> combining; // column -> further code points

    void clear()
    {
        cells.clear();
        combining.clear();
    }
    const std::u32string *combiningAt(int column) const
    {
        for (const auto &[col, chars] : combining)
            if (col == column)
                return &chars;
        return nullptr;
    }
    // The text of the line, trailing blanks removed; wide characters count once.
    QString text() const;
    // The same, with `columnOfChar` (when given) receiving the column of each
    // UTF-16 unit of the result.
    QString text(std::vector<int> *columnOfChar) const;
};
