#pragma once

#include "platform/terminal/TerminalEmulator.h"

#include <QByteArrayView>
#include <QColor>
#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class PtyProcess;

// The view of a terminal (TerminalEmulator): it draws the emulator's screen and
// scrollback with the monospaced system font, fits the emulator to its size,
// and turns keyboard, mouse and paste into the child's input. Drawing is
// TerminalPainter's, selection and find are TerminalSelection's; the view
// keeps the scroll position, what waits to be repainted and the event glue.
// The view may be hidden, re-parented or destroyed while the
// child keeps running in the emulator. A widget made without an emulator makes
// one of its own (tools and tests) and passes on its signals either way.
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

    TerminalEmulator *emulator() const;
    void setEmulator(TerminalEmulator *emulator);
    // True while the window's focus widget is this view or lies inside it.
    bool hasKeyboardFocus() const;

    // The emulator's calls of the same names (see TerminalEmulator), made on
    // the terminal the view shows.
    bool startProcess(const QString &executable, const QStringList &arguments, const QStringList &environment,
                      const QString &argv0, const QString &workingDirectory);
    bool isProcessRunning() const;
    PtyProcess *process() const;
    void send(const QByteArray &bytes);
    bool isChildInForeground() const;
    void setLastSentDirectory(const QString &path);
    void setShellHookToken(const QByteArray &token);

    void setFontPointSize(qreal points);
    qreal fontPointSize() const;
    void setCaretColor(const QColor &color);
    // Takes the colours from the application palette.
    void applyPaletteColors();
    void clearScrollback();

    int columns() const;
    int rows() const;
    // Plain text of the visible screen, rows joined with '\n' (trailing blanks trimmed).
    QString screenText() const;

    // As TerminalEmulator's: the sink takes every byte meant for the child,
    // keys and pastes of its views included.
    void feedOutput(QByteArrayView bytes);
    void setInputSink(std::function<void(const QByteArray &)> sink);

    // The scrollback: lines scrolled off the top, oldest first.
    int scrollbackLineCount() const;
    QString scrollbackText() const;
    // How many lines the view is scrolled back from the bottom (0 = live).
    int scrollOffset() const;
    void scrollToBottom();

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
    // The signals of the terminal shown, passed on (see TerminalEmulator).
    void sizeChanged(int columns, int rows);
    void titleChanged(const QString &title);
    void currentDirectoryReported(const QString &path);
    void shellHookAnnounced();
    void processTerminated(int exitCode);
    void outputProcessed();
    // The view's own.
    void keyboardFocusChanged(bool hasFocus);

private:
    TerminalWidget(QWidget *parent, TerminalEmulator *emulator, bool ownTerminal);

    struct Private;
    std::unique_ptr<Private> d;
};
