/*
 * A filter installed on the whole application that looks at each key press before any widget or
 * shortcut does, and decides once per press whether the panes of the main window take it: view
 * mode, history, hidden items, the typed filter, cursor moves, the function-key commands and
 * switching panes. A press arrives as a ShortcutOverride and then as a KeyPress, and the KeyPress
 * may be offered again to parent widgets; m_press keeps the decision so that all of these agree.
 * Accepting the override keeps shortcuts from firing, and the action runs on the KeyPress, once. A
 * KeyRelease or uninstall() forgets the press.
 */
#include "app/KeyboardEventMonitor.h"

#include "app/AppState.h"
#include "app/QuillonApplicationDelegate.h"
#include "pane_model/CursorMovement.h"
#include "pane_model/PaneModel.h"
#include "pane_model/PaneViewMode.h"
#include "pane_model/TerminalSession.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// Keys that name a position on the keyboard rather than a character: the
// Ctrl shortcuts act on the same key with or without Shift, whatever the
// key types on the user's layout.
enum class PositionKey { none, digit1, digit2, bracketLeft, bracketRight, period };

// Worked out once, on first use, since the platform does not change while the program runs; xcb
// and any platform whose name begins with "wayland" count.
bool scanCodesAreXkbKeycodes()
{
    static const bool xkb = [] {
        const QString platform = QGuiApplication::platformName();
        return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
    }();
    return xkb;
}

// Shift changes what a key reports on a US layout: Ctrl+Shift+1 reports Key_Exclam. So both forms
// of each key map to the same position.
PositionKey positionKey(const QKeyEvent &event)
{
    // On X11 and Wayland the scan code is the evdev code + 8. Synthetic
    // events (and the offscreen platform) carry none; then the key decides,
    // its shifted US form included.
    if (event.nativeScanCode() != 0 && scanCodesAreXkbKeycodes()) {
        // When there is a scan code, it alone decides: any other code gives none, even if the key
        // it reports is one of those below.
        switch (event.nativeScanCode()) {
        case 10:
            return PositionKey::digit1;
        case 11:
            return PositionKey::digit2;
        case 34:
            return PositionKey::bracketLeft;
        case 35:
            return PositionKey::bracketRight;
        case 60:
            return PositionKey::period;
        default:
            return PositionKey::none;
        }
    }
    switch (event.key()) {
    case Qt::Key_1:
    case Qt::Key_Exclam:
        return PositionKey::digit1;
    case Qt::Key_2:
    case Qt::Key_At:
        return PositionKey::digit2;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft:
        return PositionKey::bracketLeft;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight:
        return PositionKey::bracketRight;
    case Qt::Key_Period:
    case Qt::Key_Greater:
        return PositionKey::period;
    default:
        return PositionKey::none;
    }
}

// Besides tab, any space separator counts, a no-break space among them.
bool isWhiteSpace(char32_t c)
{
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

// Keys such as Escape and Backspace bring control characters as their text; rejecting that
// category keeps them out of the filter, so the key cases in decide() handle them.
bool isFilterCharacter(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        // Letters, marks, numbers, punctuation, symbols and spaces.
        return true;
    }
}

// A missing pane or a pane without a terminal gives false.
bool terminalHasFocus(const PaneModel *pane)
{
    const TerminalSession *session = pane ? pane->terminal() : nullptr;
    return session && session->hasKeyboardFocus();
}

// Matched by object name, so the settings window and the sheets are not main windows and keep
// their keys.
bool isMainWindow(const QWidget *window)
{
    return window && window->objectName() == QuillonApplicationDelegate::windowIdentifier();
}

} // namespace

KeyboardEventMonitor::KeyboardEventMonitor(AppState *state, QObject *parent) : QObject(parent), m_state(state) {}

KeyboardEventMonitor::~KeyboardEventMonitor()
{
    uninstall();
}

// Calling it twice does nothing; without a QApplication nothing is installed.
void KeyboardEventMonitor::install()
{
    if (m_installed || !qApp)
        return;
    qApp->installEventFilter(this);
    m_installed = true;
}

// The press is forgotten as well, so a press recorded before uninstalling is never matched after a
// later install.
void KeyboardEventMonitor::uninstall()
{
    if (m_installed && qApp)
        qApp->removeEventFilter(this);
    m_installed = false;
    m_press.reset();
}

// Only Ctrl and Meta rule text out; Shift and Alt may still type. With an empty filter, a space
// alone gives none, so Space falls through to its own key case; once the filter holds "ab", a
// space is appended.
std::optional<QString> KeyboardEventMonitor::filterText(const QKeyEvent &event, bool startsNewFilter)
{
    if (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return std::nullopt;
    const QString text = event.text();
    if (text.isEmpty())
        return std::nullopt;
    bool allWhiteSpace = true;
    for (const char32_t c : text.toUcs4()) {
        if (!isFilterCharacter(c))
            return std::nullopt;
        allWhiteSpace = allWhiteSpace && isWhiteSpace(c);
    }
    if (startsNewFilter && allWhiteSpace)
        return std::nullopt;
    return text;
}

// Read-only fields do not count, and of combo boxes only editable ones do, so arrow and Return
// keys still reach the panes there.
bool KeyboardEventMonitor::isEditingText(const QWidget *window)
{
    const QWidget *focus = window ? window->focusWidget() : nullptr;
    if (!focus)
        return false;
    if (const auto *edit = qobject_cast<const QLineEdit *>(focus))
        return !edit->isReadOnly();
    if (const auto *edit = qobject_cast<const QTextEdit *>(focus))
        return !edit->isReadOnly();
    if (const auto *edit = qobject_cast<const QPlainTextEdit *>(focus))
        return !edit->isReadOnly();
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(focus))
        return !spin->isReadOnly();
    if (const auto *combo = qobject_cast<const QComboBox *>(focus))
        return combo->isEditable();
    return false;
}

// The timestamp and auto-repeat flag tell one auto-repeat from the next, since both report the
// same key and text.
bool KeyboardEventMonitor::isSamePress(const QKeyEvent &event) const
{
    if (!m_press || m_press->done)
        return false;
    const Press &p = *m_press;
    if (p.key != event.key() || p.modifiers != event.modifiers() || p.scanCode != event.nativeScanCode()
        || p.timestamp != event.timestamp() || p.autoRepeat != event.isAutoRepeat() || p.text != event.text())
        return false;
    if (event.type() == QEvent::ShortcutOverride)
        return !p.sawKeyPress; // an override after the key press starts the next press
    // A key press offered to the next widget up is the same event object.
    return !p.sawKeyPress || p.keyPressEvent == &event;
}

bool KeyboardEventMonitor::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Ends the press, so the next event of the same key is decided afresh.
    if (type == QEvent::KeyRelease) {
        m_press.reset();
        return QObject::eventFilter(watched, event);
    }
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);

    auto *key = static_cast<QKeyEvent *>(event);
    // decide() runs only for a new press, so the override and the key press that follows it get
    // the same answer even if the focus changes between them.
    if (!isSamePress(*key)) {
        Press press;
        press.key = key->key();
        press.modifiers = key->modifiers();
        press.scanCode = key->nativeScanCode();
        press.timestamp = key->timestamp();
        press.autoRepeat = key->isAutoRepeat();
        press.text = key->text();
        press.action = decide(*key);
        m_press = std::move(press);
    }
    Press &press = *m_press;
    // An unclaimed KeyPress is still recorded, so that a later override with the same fields
    // starts a new press.
    if (!press.action) {
        if (type == QEvent::KeyPress) {
            press.sawKeyPress = true;
            press.keyPressEvent = event;
        }
        return QObject::eventFilter(watched, event);
    }
    // Claimed: no shortcut fires on this press, and the key press is ours.
    event->accept();
    // The action runs on the KeyPress alone, never on the override. It is moved out of the record
    // before it runs, so that it stays alive if running it sends events that replace m_press; a
    // state that no longer exists runs nothing.
    if (type == QEvent::KeyPress) {
        press.sawKeyPress = true;
        press.keyPressEvent = event;
        press.done = true;
        const Action action = std::move(press.action);
        if (AppState *state = m_state.data())
            action(*state);
    }
    return true;
}

// Static with an AppState parameter, so it can be returned as an Action directly.
void KeyboardEventMonitor::endEditingAndSwitchPane(AppState &state)
{
    // Ends editing and gives the keyboard back to the panes; the main
    // window's content forwards its focus to the active pane.
    if (auto *window = qobject_cast<QMainWindow *>(QApplication::activeWindow())) {
        if (QWidget *content = window->centralWidget())
            content->setFocus(Qt::TabFocusReason);
        else if (QWidget *focus = window->focusWidget())
            focus->clearFocus();
    }
    state.switchPane();
}

// An empty Action leaves the key to the widgets and shortcuts.
KeyboardEventMonitor::Action KeyboardEventMonitor::decide(const QKeyEvent &event) const
{
    AppState *state = m_state.data();
    if (!state)
        return {};
    QWidget *window = QApplication::activeWindow();
    // Keys are taken only in a visible main window that is active, with no modal dialog or popup
    // open over it.
    if (!isMainWindow(window) || !window->isVisible())
        return {};
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return {};

    const Qt::KeyboardModifiers modifiers = event.modifiers();
    const bool shift = modifiers & Qt::ShiftModifier;
    const int key = event.key();
    const bool editing = isEditingText(window);

    // The terminal takes every key but its own toggle.
    if (terminalHasFocus(state->leftPane()) || terminalHasFocus(state->rightPane())) {
        // While a terminal in either pane has the keyboard, Shift+F4 is the only key taken.
        if (key == Qt::Key_F4 && shift)
            return [](AppState &s) { s.activePane()->toggleTerminal(); };
        return {};
    }

    // Ctrl shortcuts, also while a text field is edited.
    if (modifiers & Qt::ControlModifier) {
        // Ctrl+period without Shift is not taken: it breaks out, filterText refuses it for its
        // Ctrl, and Key_Period has no case below.
        switch (positionKey(event)) {
        case PositionKey::digit1:
            return [](AppState &s) { s.activePane()->setViewMode(PaneViewMode::list); };
        case PositionKey::digit2:
            return [](AppState &s) { s.activePane()->setViewMode(PaneViewMode::grid); };
        case PositionKey::bracketRight:
            return [](AppState &s) { s.activePane()->goForward(); };
        case PositionKey::bracketLeft:
            return [](AppState &s) { s.activePane()->goBack(); };
        case PositionKey::period:
            if (shift)
                return [](AppState &s) {
                    PaneModel *pane = s.activePane();
                    pane->setShowHidden(!pane->showHidden());
                    pane->reload();
                };
            break;
        case PositionKey::none:
            break;
        }
    }

    // The filter, typed straight into the pane.
    if (!editing) {
        // The filter only takes keys when no text field is being edited. Escape and Backspace act
        // on the filter only while it is not empty; with an empty filter, Backspace goes up a
        // folder below.
        const QString filter = state->activePane()->filterQuery();
        if (!filter.isEmpty() && key == Qt::Key_Escape)
            return [](AppState &s) { s.activePane()->setFilterQuery(QString()); };
        if (!filter.isEmpty() && key == Qt::Key_Backspace)
            return [](AppState &s) { s.activePane()->deleteLastFilterCharacter(); };
        if (const std::optional<QString> text = filterText(event, filter.isEmpty()))
            return [text = *text](AppState &s) {
                PaneModel *pane = s.activePane();
                pane->setFilterQuery(pane->filterQuery() + text);
            };
    }

    // While a text field is edited, the movement keys stay with the field.
    const auto cursor = [editing](CursorMovement movement) -> Action {
        if (editing)
            return {};
        return [movement](AppState &s) { s.activePane()->moveCursor(movement); };
    };
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (editing)
            return {};
        return [](AppState &s) { s.activateCursor(); };
    case Qt::Key_Space:
        if (editing)
            return {};
        return [](AppState &s) { s.quickLookSelection(); };
    case Qt::Key_Backspace:
        if (editing)
            return {};
        return [](AppState &s) { s.activePane()->goUp(); };
    // Tab is taken even while editing, to leave the field and switch panes.
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return &KeyboardEventMonitor::endEditingAndSwitchPane;
    case Qt::Key_F3:
        return [](AppState &s) { s.quickLookSelection(); };
    // Plain F4 opens the selection; Shift+F4 toggles the terminal, as it also does from inside
    // one.
    case Qt::Key_F4:
        if (shift)
            return [](AppState &s) { s.activePane()->toggleTerminal(); };
        return [](AppState &s) { s.openSelection(); };
    case Qt::Key_F5:
        return [](AppState &s) { s.copySelectionToOtherPane(); };
    case Qt::Key_F6:
        if (shift)
            return [](AppState &s) { s.requestRename(); };
        return [](AppState &s) { s.moveSelectionToOtherPane(); };
    case Qt::Key_F7:
        return [](AppState &s) { s.requestNewFolder(); };
    case Qt::Key_F8:
        return [](AppState &s) { s.requestTrash(); };
    case Qt::Key_Left:
        return cursor(CursorMovement::left);
    case Qt::Key_Right:
        return cursor(CursorMovement::right);
    case Qt::Key_Up:
        return cursor(CursorMovement::up);
    case Qt::Key_Down:
        return cursor(CursorMovement::down);
    case Qt::Key_Home:
        return cursor(CursorMovement::home);
    case Qt::Key_End:
        return cursor(CursorMovement::end);
    case Qt::Key_PageUp:
        return cursor(CursorMovement::pageUp);
    case Qt::Key_PageDown:
        return cursor(CursorMovement::pageDown);
    default:
        return {};
    }
}

#include "moc_KeyboardEventMonitor.cpp"
