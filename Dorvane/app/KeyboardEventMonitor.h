#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class AppState;
class QKeyEvent;
class QWidget;

// The panes' keyboard: function keys, Tab, Return, Space, Backspace, the
// arrow and paging keys, a few Ctrl shortcuts and type-to-filter.
//
// One application-wide event filter that sees every key press before the
// menu bar's shortcuts and before the focused widget. For each press it
// decides once whether it acts; a key it acts on is claimed at
// ShortcutOverride (so no menu shortcut on the same key fires) and consumed
// at KeyPress, and a key it leaves alone reaches text fields, the terminal,
// dialogs, menus and the menu bar unchanged.
//
// It acts only while the main window is the active window and no dialog or
// popup (a menu, a combo box list) is open; other windows keep Qt's own
// keys. While a text field of the main window is edited it leaves letters,
// arrows, Return, Space, Backspace and Esc to the field; while a pane's
// terminal has the keyboard focus it leaves every key to the shell except
// Shift+F4, which toggles the terminal.
//
// GUI thread only. Holds the state weakly: once the state is gone every key
// passes.
class KeyboardEventMonitor : public QObject
{
    Q_OBJECT
public:
    explicit KeyboardEventMonitor(AppState *state, QObject *parent = nullptr);
    ~KeyboardEventMonitor() override; // uninstalls

    // Adds the filter to the application; does nothing when installed.
    void install();
    // Removes it; a later install() adds it again.
    void uninstall();
    bool isInstalled() const { return m_installed; }

    // The text a key press adds to a pane's filter, or none: the event's text
    // when it holds only letters, marks, digits, punctuation, symbols and
    // spaces, typed without Ctrl or Meta. A filter cannot start with a space
    // (Space then previews instead).
    static std::optional<QString> filterText(const QKeyEvent &event, bool startsNewFilter);

    // An editable text widget (line edit, text edit, spin box, editable combo
    // box) has the focus of `window`.
    static bool isEditingText(const QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using Action = std::function<void(AppState &)>;

    // One physical press as seen at ShortcutOverride and KeyPress (the
    // application filter sees it once per widget it is offered to) and what
    // was decided for it.
    struct Press {
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        quint32 scanCode = 0;
        quint64 timestamp = 0;
        bool autoRepeat = false;
        QString text;
        const QEvent *keyPressEvent = nullptr; // the KeyPress object last seen
        bool sawKeyPress = false;
        bool done = false;
        Action action; // empty: the press passes
    };

    bool isSamePress(const QKeyEvent &event) const;
    Action decide(const QKeyEvent &event) const;
    static void endEditingAndSwitchPane(AppState &state);

    QPointer<AppState> m_state;
    bool m_installed = false;
    std::optional<Press> m_press;
};
