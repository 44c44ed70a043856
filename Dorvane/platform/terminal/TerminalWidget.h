#pragma once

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
class TerminalEmulator;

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
    static constexpr int defaultScrollbackLines = 10000;

    // A view with a terminal of its own.
    explicit TerminalWidget(QWidget *parent = nullptr);
    // A view of `emulator`, which it does not own.
    explicit TerminalWidget(TerminalEmulator *emulator, QWidget *parent = nullptr);
    ~TerminalWidget() override;

    TerminalEmulator *emulator() const;
    void setEmulator(TerminalEmulator *emulator);
    // True while the window's focus widget is this view or lies inside it.
    bool hasKeyboardFocus() const;

    // Starts the child (see PtyProcess::start). On failure returns false and
    // emits processTerminated(-1) from the event loop, so a caller sees the
    // same end as when the child exits at once.
    bool startProcess(const QString &executable, const QStringList &arguments, const QStringList &environment,
                      const QString &argv0, const QString &workingDirectory);
    bool isProcessRunning() const;
    // The running process, or nullptr; owned by the widget.
    PtyProcess *process() const;

    // Bytes to the child's input, as if typed.
    void send(const QByteArray &bytes);
    // True while the child (the shell) is the pty's foreground process group.
    bool isChildInForeground() const;

    // The folder the pane last sent to the shell: a folder report that is the
    // same directory (device and inode) is reported with this path. Folders
    // sent before it are passed through on the way there; until the shell
    // reaches this one, reports of those are stale and dropped.
    void setLastSentDirectory(const QString &path);
    // The token the child's shell hook announces itself with (see
    // TerminalReportScanner); set for each child after it is started.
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

    // Processes bytes as if the child had written them (also without a child).
    void feedOutput(QByteArrayView bytes);
    // Bytes meant for the child (keys, paste, replies, send()) go to `sink`
    // instead of the process while one is set; for tests and tools.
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
    void sizeChanged(int columns, int rows);
    void titleChanged(const QString &title);
    // The child's current folder changed: its absolute path in standard form.
    void currentDirectoryReported(const QString &path);
    // The child's shell announced its folder hook with the token set for it.
    void shellHookAnnounced();
    void processTerminated(int exitCode);
    // A batch of output has been processed; the foreground state may have changed.
    void outputProcessed();
    void keyboardFocusChanged(bool hasFocus);

private:
    TerminalWidget(QWidget *parent, TerminalEmulator *emulator, bool ownTerminal);

    struct Private;
    std::unique_ptr<Private> d;
};
