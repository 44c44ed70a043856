#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class PtyProcess;

// An xterm-style terminal over libvterm that runs one child process on a pty.
// It draws the screen with the monospaced system font, keeps its own
// scrollback, handles keyboard, mouse, paste, selection and find, and reports
// the child's title, current folder and end through signals.
class TerminalWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int DefaultScrollbackLines = 10000;

    explicit TerminalWidget(QWidget *parent = nullptr);
    ~TerminalWidget() override;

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
    // same directory (device and inode) is reported with this path.
    void setLastSentDirectory(const QString &path);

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

Q_SIGNALS:
    void sizeChanged(int columns, int rows);
    void titleChanged(const QString &title);
    // A report of the child's current folder, as a URL text ("file:///path").
    void currentDirectoryReported(const QString &urlText);
    void processTerminated(int exitCode);
    // A batch of output has been processed; the foreground state may have changed.
    void outputProcessed();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
