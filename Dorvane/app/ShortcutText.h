#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringList>

// Every keyboard shortcut that Quillon names to the user: in menus, in the
// second line of tooltips, in the shortcut guide and on the function-key bar.
// One command may answer to several keys (F5 and Ctrl+Shift+C both copy to
// the other pane); its keys are listed in the order they are named, the
// function or named key first.
//
// Texts use the desktop's own words (QKeySequence::NativeText): "Ctrl+Shift+N",
// "Return", "Esc", "Backspace", the F-keys. The terminal toggles with Shift+F4,
// since Alt+F4 belongs to the window manager.
enum class ShortcutCommand {
    // Menu bar
    keyboardShortcuts,
    zoomIn,
    zoomOut,
    actualSize,
    newFolder,
    newTab,
    closeTab,
    toggleFavorite,
    openFavorites,
    quickLook,
    openSelection,
    copyToOtherPane,
    moveToOtherPane,
    rename,
    moveToTrash,
    findFiles,
    toggleTerminal,
    switchPane,
    reload,
    calculateFolderSizes,
    showHiddenFiles,
    settings,
    quit,
    // Pane controls
    goBack,
    goForward,
    goUp,
    listView,
    gridView,
    viewModeChoice, // the list/grid picker, naming both keys
    favoriteButton, // the function-key bar's favourite cap
    clearFilter,    // the filter field: Esc clears it
    // Entries of a file list
    openItem,
    quickLookItem,
    openParentFolder,
    // Dialogs and fields
    confirm,      // a default button or a field's submit
    cancel,       // a cancel button or closing a sheet
    saveName,     // the naming sheet's field
    submitSearch, // a search criteria field
    startSearch,  // the find sheet's Search button
};

namespace ShortcutText {

// The command's main key combination: the key that its menu item carries,
// or its only key. Empty for a command without any key.
QKeySequence sequence(ShortcutCommand command);

// Every key combination the command answers to, in the order it names them.
QList<QKeySequence> sequences(ShortcutCommand command);

// The key combinations a menu item for the command binds, main one first
// (Zoom In also answers to Ctrl+=, which needs no Shift). Empty where the
// menu item shows no key of its own (Show Hidden Files: the keyboard monitor
// handles Ctrl+Shift+.).
QList<QKeySequence> menuShortcuts(ShortcutCommand command);

// The full shortcut text of the command, as a tooltip's second line shows it:
// "F5 or Ctrl+Shift+C", "F3, Space, or Ctrl+Y", "Esc to clear".
QString text(ShortcutCommand command);

// The text of the command's first key alone: "F5", "Shift+F6", "Ctrl+B".
// This is what a key cap shows.
QString keyText(ShortcutCommand command);

// One key combination as the desktop names it: "Ctrl+Shift+N", "Return",
// "Backspace". The minus key is written with the minus sign (U+2212), so
// "Ctrl+−" does not read as a dash. Empty for an empty sequence.
QString text(const QKeySequence &sequence);

// Joins the texts of several keys the way the shortcut texts do: "A",
// "A or B", "A, B, or C".
QString alternatives(const QStringList &keyTexts);

} // namespace ShortcutText
