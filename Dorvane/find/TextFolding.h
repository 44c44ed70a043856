#pragma once

#include <QString>
#include <QStringView>

#include <string>

// The comparison form of a text for matching that ignores letter case and
// diacritics, with no locale: every UTF-16 unit is replaced by its base
// character (a canonical decomposition into a character followed only by
// combining marks gives that character), then case-folded; combining marks on
// their own are dropped. So "É", "é", "e" + U+0301 and "E" all become "e".
// Compatibility forms (ligatures, full-width letters) and characters outside
// the Basic Multilingual Plane stay as they are.
//
// One table of 65,536 units, built once on first use; folding is then one
// lookup per unit. Safe to call from any thread.
class TextFolding
{
public:
    static QString fold(QStringView text);
    // Appends the folded form of `text` to `out`.
    static void appendFolded(QStringView text, std::u16string &out);

    // Whether `text` contains `foldedQuery` (already folded) once folded.
    // `scratch` is a buffer the caller keeps to avoid an allocation per call.
    static bool containsFolded(QStringView text, QStringView foldedQuery, std::u16string &scratch);

private:
    static const char16_t *table();
};
