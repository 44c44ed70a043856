/*
 * Maps each ShortcutCommand to its keys and the text that names them, all from one static table
 * that is indexed by the enumerator's value. row() turns a command into an array index, so the
 * rows must stand in enumeration order. sequence() prefers the key a menu binds. text() builds its
 * text either from a row's pattern or as a list of alternatives. text(QKeySequence) names each
 * chord in the desktop's own words.
 */
#include "app/ShortcutText.h"

#include <array>

namespace {

// keys and menuKeys may differ: quickLook names F3, Space and Ctrl+Y, but its menu item binds only
// Ctrl+Y. An empty menuKeys means the menu item binds no key.
struct Row {
    ShortcutCommand command;
    QList<QKeySequence> keys;      // display order; the first is the main key
    QList<QKeySequence> menuKeys;  // what a menu item binds
    const char *pattern = nullptr; // "%1 ... %2" over the keys, else the keys as alternatives
};

QKeySequence key(QKeyCombination combination)
{
    return QKeySequence(combination);
}

constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;

// The array's size is taken from the last enumerator. A command added after startSearch must
// become the bound here, or its row lies beyond the table.
constexpr int commandCount = int(ShortcutCommand::startSearch) + 1;

// The one table. Rows stand in the order of the enumeration.
const std::array<Row, commandCount> &table()
{
    using C = ShortcutCommand;
    // The table is built once, on the first call, and is shared by every lookup after that.
    static const std::array<Row, commandCount> rows = {{
        {C::keyboardShortcuts, {key(ctrl | Qt::Key_Slash)}, {key(ctrl | Qt::Key_Slash)}},
        {C::zoomIn, {key(ctrl | Qt::Key_Plus)}, {key(ctrl | Qt::Key_Plus), key(ctrl | Qt::Key_Equal)}},
        {C::zoomOut, {key(ctrl | Qt::Key_Minus)}, {key(ctrl | Qt::Key_Minus)}},
        {C::actualSize, {key(ctrl | Qt::Key_0)}, {key(ctrl | Qt::Key_0)}},
        {C::newFolder, {key(Qt::Key_F7), key(ctrlShift | Qt::Key_N)}, {key(ctrlShift | Qt::Key_N)}},
        {C::newTab, {key(ctrl | Qt::Key_T)}, {key(ctrl | Qt::Key_T)}},
        {C::closeTab, {key(ctrl | Qt::Key_W)}, {key(ctrl | Qt::Key_W)}},
        {C::toggleFavorite, {key(ctrl | Qt::Key_B)}, {key(ctrl | Qt::Key_B)}},
        {C::openFavorites, {key(ctrlShift | Qt::Key_B)}, {key(ctrlShift | Qt::Key_B)}},
        {C::quickLook, {key(Qt::Key_F3), key(Qt::Key_Space), key(ctrl | Qt::Key_Y)}, {key(ctrl | Qt::Key_Y)}},
        {C::openSelection, {key(Qt::Key_F4), key(ctrl | Qt::Key_Return)}, {key(ctrl | Qt::Key_Return)}},
        {C::copyToOtherPane, {key(Qt::Key_F5), key(ctrlShift | Qt::Key_C)}, {key(ctrlShift | Qt::Key_C)}},
        {C::moveToOtherPane, {key(Qt::Key_F6), key(ctrlShift | Qt::Key_M)}, {key(ctrlShift | Qt::Key_M)}},
        {C::rename, {key(Qt::ShiftModifier | Qt::Key_F6), key(ctrl | Qt::Key_R)}, {key(ctrl | Qt::Key_R)}},
        {C::moveToTrash, {key(Qt::Key_F8), key(ctrl | Qt::Key_Backspace)}, {key(ctrl | Qt::Key_Backspace)}},
        {C::findFiles, {key(ctrl | Qt::Key_F)}, {key(ctrl | Qt::Key_F)}},
        {C::toggleTerminal,
         {key(Qt::ShiftModifier | Qt::Key_F4), key(ctrl | Qt::Key_QuoteLeft)},
         {key(ctrl | Qt::Key_QuoteLeft)}},
        {C::switchPane, {key(Qt::Key_Tab), key(ctrl | Qt::Key_U)}, {key(ctrl | Qt::Key_U)}},
        {C::reload, {key(ctrlShift | Qt::Key_R)}, {key(ctrlShift | Qt::Key_R)}},
        {C::calculateFolderSizes,
         {key(Qt::ControlModifier | Qt::AltModifier | Qt::Key_S)},
         {key(Qt::ControlModifier | Qt::AltModifier | Qt::Key_S)}},
        {C::showHiddenFiles, {key(ctrlShift | Qt::Key_Period)}, {}},
        {C::settings, {key(ctrl | Qt::Key_Comma)}, {key(ctrl | Qt::Key_Comma)}},
        {C::quit, {key(ctrl | Qt::Key_Q)}, {key(ctrl | Qt::Key_Q)}},
        {C::goBack, {key(ctrl | Qt::Key_BracketLeft)}, {}},
        {C::goForward, {key(ctrl | Qt::Key_BracketRight)}, {}},
        {C::goUp, {key(Qt::Key_Backspace)}, {}},
        {C::listView, {key(ctrl | Qt::Key_1)}, {}},
        {C::gridView, {key(ctrl | Qt::Key_2)}, {}},
        {C::viewModeChoice, {key(ctrl | Qt::Key_1), key(ctrl | Qt::Key_2)}, {}, "%1 for list; %2 for icons"},
        {C::favoriteButton, {key(ctrl | Qt::Key_B), key(ctrlShift | Qt::Key_B)}, {}, "%1; %2 opens favorites"},
        {C::clearFilter, {key(Qt::Key_Escape)}, {}, "%1 to clear"},
        {C::openItem, {key(Qt::Key_F4), key(Qt::Key_Return)}, {}},
        {C::quickLookItem, {key(Qt::Key_F3), key(Qt::Key_Space)}, {}},
        {C::openParentFolder, {key(Qt::Key_Return), key(Qt::Key_Backspace)}, {}},
        {C::confirm, {key(Qt::Key_Return)}, {}},
        {C::cancel, {key(Qt::Key_Escape)}, {}},
        {C::saveName, {key(Qt::Key_Return)}, {}, "%1 to save"},
        {C::submitSearch, {key(Qt::Key_Return)}, {}, "%1 to search"},
        {C::startSearch, {key(ctrl | Qt::Key_Return)}, {}},
    }};
    return rows;
}

const Row &row(ShortcutCommand command)
{
    // The enumerator's value is the row index: zoomOut is 2, so it reads the third row, whose
    // command is C::zoomOut.
    return table()[std::size_t(command)];
}

} // namespace

namespace ShortcutText {

QKeySequence sequence(ShortcutCommand command)
{
    const Row &r = row(command);
    // The menu key wins over the first listed key. newFolder lists F7 first, but this returns
    // Ctrl+Shift+N. goBack binds no menu key, so it falls back to its only key, Ctrl+[.
    if (!r.menuKeys.isEmpty())
        return r.menuKeys.first();
    return r.keys.isEmpty() ? QKeySequence() : r.keys.first();
}

QList<QKeySequence> sequences(ShortcutCommand command)
{
    return row(command).keys;
}

QList<QKeySequence> menuShortcuts(ShortcutCommand command)
{
    return row(command).menuKeys;
}

QString text(ShortcutCommand command)
{
    const Row &r = row(command);
    QStringList texts;
    texts.reserve(r.keys.size());
    for (const QKeySequence &sequence : r.keys)
        texts.append(text(sequence));
    // Without a pattern, the key texts are joined by alternatives(). With a pattern, each arg()
    // fills the lowest remaining placeholder in turn. viewModeChoice gives "Ctrl+1 for list;
    // Ctrl+2 for icons".
    if (!r.pattern)
        return alternatives(texts);
    QString result = QString::fromUtf8(r.pattern);
    for (const QString &keyText : std::as_const(texts))
        result = result.arg(keyText);
    return result;
}

QString keyText(ShortcutCommand command)
{
    const Row &r = row(command);
    return r.keys.isEmpty() ? QString() : text(r.keys.first());
}

QString text(const QKeySequence &sequence)
{
    QStringList chords;
    // A sequence holds one to four chords. Each chord is named on its own, and the names are
    // joined with ", ".
    for (int i = 0; i < sequence.count(); ++i) {
        const QKeyCombination combination = sequence[i];
        QString chord = QKeySequence(combination).toString(QKeySequence::NativeText);
        // The native name of Ctrl+Minus ends in '-'. Only that last character is swapped for
        // U+2212, so a dash elsewhere in the text stays as it is.
        if (combination.key() == Qt::Key_Minus && chord.endsWith(QLatin1Char('-'))) {
            chord.chop(1);
            chord.append(QChar(0x2212));
        }
        chords.append(chord);
    }
    return chords.join(QStringLiteral(", "));
}

QString alternatives(const QStringList &keyTexts)
{
    switch (keyTexts.size()) {
    case 0:
        return {};
    case 1:
        return keyTexts.first();
    case 2:
        return keyTexts[0] + QStringLiteral(" or ") + keyTexts[1];
    // Three or more texts: all but the last are joined with ", ", then ", or " comes before the
    // last. F3, Space and Ctrl+Y give "F3, Space, or Ctrl+Y".
    default:
        return keyTexts.mid(0, keyTexts.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(", or ")
            + keyTexts.last();
    }
}

} // namespace ShortcutText
