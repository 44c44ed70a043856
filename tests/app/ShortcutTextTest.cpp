/*
 * Tests ShortcutText, which gives each ShortcutCommand its displayed shortcut text, the text of
 * its main key, its key sequences and the shortcuts bound in menus. One test pins every displayed
 * text and its main key. Another checks sample sequences and walks all commands to show that no
 * two menu entries share a key and that each command's main sequence is among its sequences. A
 * last test checks how alternatives are joined into one phrase.
 */
#include "app/ShortcutText.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

using C = ShortcutCommand;

// The full text shown to the user, and the text of the command's main key alone.
struct TextCase {
    C command;
    const char *text;
    const char *keyText;
};

TEST(ShortcutText, TextsUseTheDesktopsWords)
{
    // keyText is the first alternative only, e.g. "F3, Space, or Ctrl+Y" gives "F3" and "Esc to
    // clear" gives "Esc". zoomOut uses the minus sign U+2212, not a hyphen.
    const TextCase cases[] = {
        {C::keyboardShortcuts, "Ctrl+/", "Ctrl+/"},
        {C::zoomIn, "Ctrl++", "Ctrl++"},
        {C::zoomOut, "Ctrl+\u2212", "Ctrl+\u2212"},
        {C::actualSize, "Ctrl+0", "Ctrl+0"},
        {C::newFolder, "F7 or Ctrl+Shift+N", "F7"},
        {C::openFavorites, "Ctrl+Shift+B", "Ctrl+Shift+B"},
        {C::quickLook, "F3, Space, or Ctrl+Y", "F3"},
        {C::openSelection, "F4 or Ctrl+Return", "F4"},
        {C::rename, "Shift+F6 or Ctrl+R", "Shift+F6"},
        {C::moveToTrash, "F8 or Ctrl+Backspace", "F8"},
        {C::toggleTerminal, "Shift+F4 or Ctrl+`", "Shift+F4"},
        {C::switchPane, "Tab or Ctrl+U", "Tab"},
        {C::calculateFolderSizes, "Ctrl+Alt+S", "Ctrl+Alt+S"},
        {C::showHiddenFiles, "Ctrl+Shift+.", "Ctrl+Shift+."},
        {C::settings, "Ctrl+,", "Ctrl+,"},
        {C::goBack, "Ctrl+[", "Ctrl+["},
        {C::goUp, "Backspace", "Backspace"},
        {C::viewModeChoice, "Ctrl+1 for list; Ctrl+2 for icons", "Ctrl+1"},
        {C::favoriteButton, "Ctrl+B; Ctrl+Shift+B opens favorites", "Ctrl+B"},
        {C::clearFilter, "Esc to clear", "Esc"},
        {C::openItem, "F4 or Return", "F4"},
        {C::quickLookItem, "F3 or Space", "F3"},
        {C::openParentFolder, "Return or Backspace", "Return"},
        {C::cancel, "Esc", "Esc"},
        {C::saveName, "Return to save", "Return"},
        {C::startSearch, "Ctrl+Return", "Ctrl+Return"},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ShortcutText::text(c.command), QString::fromUtf8(c.text));
        EXPECT_EQ(ShortcutText::keyText(c.command), QString::fromUtf8(c.keyText));
    }
}

TEST(ShortcutText, MenuKeysAreExplicitAndBoundOnce)
{
    EXPECT_EQ(ShortcutText::sequence(C::copyToOtherPane), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    // toggleTerminal's main sequence is Ctrl+` even though its keyText is "Shift+F4", so sequence
    // and keyText need not name the same key.
    EXPECT_EQ(ShortcutText::sequence(C::toggleTerminal), QKeySequence(Qt::CTRL | Qt::Key_QuoteLeft));
    // zoomIn binds both Ctrl+Plus and Ctrl+Equal in menus, while showHiddenFiles has a text but no
    // menu shortcut at all.
    EXPECT_EQ(ShortcutText::menuShortcuts(C::zoomIn),
              (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)}));
    EXPECT_TRUE(ShortcutText::menuShortcuts(C::showHiddenFiles).isEmpty());
    EXPECT_EQ(ShortcutText::sequence(C::goUp), QKeySequence(Qt::Key_Backspace));

    // Two menu items on one key would make neither fire.
    QSet<QKeySequence> bound;
    // Walks enumerator values 0 through startSearch, so only commands numbered contiguously up to
    // startSearch are checked; a command placed after it would escape these checks.
    for (int i = 0; i <= int(C::startSearch); ++i) {
        for (const QKeySequence &sequence : ShortcutText::menuShortcuts(C(i))) {
            EXPECT_FALSE(bound.contains(sequence)) << sequence.toString().toStdString();
            bound.insert(sequence);
        }
        // Every command has a text, and the main key is among its keys.
        EXPECT_FALSE(ShortcutText::text(C(i)).isEmpty()) << i;
        EXPECT_TRUE(ShortcutText::sequences(C(i)).contains(ShortcutText::sequence(C(i)))) << i;
    }
}

TEST(ShortcutText, Alternatives)
{
    // No items give an empty string, one is returned as is, two are joined with " or ", and three
    // or more use commas with "or" before the last item.
    EXPECT_EQ(ShortcutText::alternatives({}), QString());
    EXPECT_EQ(ShortcutText::alternatives({QStringLiteral("A")}), QStringLiteral("A"));
    EXPECT_EQ(ShortcutText::alternatives({QStringLiteral("A"), QStringLiteral("B")}), QStringLiteral("A or B"));
    EXPECT_EQ(ShortcutText::alternatives({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}),
              QStringLiteral("A, B, or C"));
    EXPECT_EQ(ShortcutText::text(QKeySequence()), QString());
}

} // namespace
