/*
 * Folds text for matching that ignores case and accents by looking up each UTF-16 unit in one
 * table of 65,536 entries. table() builds that table once on first call, and it is kept for the
 * life of the program. appendFolded writes the looked-up units into the caller's buffer and drops
 * units whose entry is 0, which are the lone combining marks. fold and containsFolded both go
 * through appendFolded; containsFolded reuses the caller's scratch string.
 */
#include "find/TextFolding.h"

#include <QChar>

#include <memory>

namespace {

// The character a canonical decomposition leads to when everything after its
// first character is a combining mark; `unit` itself otherwise.
char16_t baseCharacter(char16_t unit)
{
    char16_t current = unit;
    // At most four decomposition steps; whatever unit the fourth step reaches is returned as it
    // stands.
    for (int depth = 0; depth < 4; ++depth) {
        if (QChar::decompositionTag(current) != QChar::Canonical)
            break;
        const QString parts = QChar::decomposition(current);
        // A surrogate as the first part cannot stand alone in one table entry, so the unit keeps
        // the result it has so far.
        if (parts.isEmpty() || parts.at(0).isSurrogate())
            break;
        bool marksOnly = true;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            if (parts.at(i).category() != QChar::Mark_NonSpacing) {
                marksOnly = false;
                break;
            }
        }
        if (!marksOnly) // Hangul syllables, and the like: not a letter with accents
            break;
        current = parts.at(0).unicode();
    }
    return current;
}

std::unique_ptr<char16_t[]> buildTable()
{
    auto table = std::make_unique<char16_t[]>(0x10000);
    for (char32_t c = 0; c < 0x10000; ++c) {
        const auto unit = char16_t(c);
        if (QChar::isSurrogate(c)) {
            table[c] = unit; // pairs pass through unchanged
            continue;
        }
        // Zero marks an entry that appendFolded drops.
        if (QChar::category(c) == QChar::Mark_NonSpacing) {
            table[c] = 0;
            continue;
        }
        char16_t folded = baseCharacter(unit);
        folded = char16_t(QChar::toCaseFolded(char32_t(folded)));
        // Decomposed again in case the case-folded unit has a canonical decomposition of its own.
        folded = baseCharacter(folded);
        // A non-zero unit that would fold to 0 keeps itself, so 0 in the table means "drop" for
        // marks only; U+0000 maps to itself.
        table[c] = folded == 0 && c != 0 ? unit : folded;
    }
    return table;
}

} // namespace

const char16_t *TextFolding::table()
{
    // A function-local static is built once, even when first called from several threads at once.
    static const std::unique_ptr<char16_t[]> instance = buildTable();
    return instance.get();
}

QString TextFolding::fold(QStringView text)
{
    std::u16string out;
    appendFolded(text, out);
    return QString(reinterpret_cast<const QChar *>(out.data()), qsizetype(out.size()));
}

void TextFolding::appendFolded(QStringView text, std::u16string &out)
{
    const char16_t *map = table();
    const size_t start = out.size();
    // Each unit gives at most one unit, so the input length is enough; the buffer is cut back to
    // what was written once the loop ends.
    out.resize(start + size_t(text.size()));
    char16_t *dest = out.data() + start;
    for (const QChar ch : text) {
        const char16_t folded = map[ch.unicode()];
        // U+0000 is kept even though its entry is 0.
        if (folded != 0 || ch.unicode() == 0)
            *dest++ = folded;
    }
    out.resize(size_t(dest - out.data()));
}

bool TextFolding::containsFolded(QStringView text, QStringView foldedQuery, std::u16string &scratch)
{
    // An empty query matches without folding `text`.
    if (foldedQuery.isEmpty())
        return true;
    scratch.clear();
    appendFolded(text, scratch);
    return QStringView(scratch.data(), qsizetype(scratch.size())).contains(foldedQuery);
}
