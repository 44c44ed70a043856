#pragma once

#include "platform/terminal/TerminalEmulator.h"

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

// The view of a terminal (TerminalEmulator): it draws the emulator's screen and
// scrollback with the monospaced system font, fits the emulator to its size,
// and turns keyboard, mouse and paste into the child's input. Drawing is
// TerminalPainter's, selection and find are TerminalSelection's; the view
// keeps the scroll position, what waits to be repainted and the event glue.
// The view may be hidden, re-parented or destroyed while the
// child keeps running in the emulator. A widget made without an emulator makes
// one of its own (tools and tests). The child, its output and its reports are
// the emulator's: callers start, feed and observe it through emulator().
class TerminalWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int defaultScrollbackLines = TerminalEmulator::defaultScrollbackLines;

    // A view with a terminal of its own.
    explicit TerminalWidget(QWidget *parent = nullptr);
    // A view of `emulator`, which it does not own.
    explicit TerminalWidget(TerminalEmulator *emulator, QWidget *parent = nullptr);
    ~TerminalWidget() override;

    // The terminal shown (never null while the widget made its own).
    TerminalEmulator *emulator() const;
    void setEmulator(TerminalEmulator *emulator);
    // True while the window's focus widget is this view or lies inside it.
    bool hasKeyboardFocus() const;

    void setFontPointSize(qreal points);
    qreal fontPointSize() const;

    // How many lines the view is scrolled back from the bottom (0 = live).
    int scrollOffset() const;

    QString selectedText() const;
    void copySelection();
    // Pastes the clipboard (or the primary selection) as typed input,
    // bracketed when the program asked for it.
    void pasteClipboard();
    void pasteSelection();
    void showFindBar();
    // Finds `text` (case-insensitive) in the scrollback and the screen,
    // selects it and scrolls it into view; false when there is none.
    bool find(const QString &text, bool backward);

    // Keys the terminal leaves to the window's shortcuts while it has focus
    // (default: Shift+F4, the terminal toggle).
    void setApplicationKeys(const QList<QKeySequence> &keys);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent *event) override;

Q_SIGNALS:
    void keyboardFocusChanged(bool hasFocus);

private:
    TerminalWidget(QWidget *parent, TerminalEmulator *emulator, bool ownTerminal);

    struct Private;
    std::unique_ptr<Private> d;
};
