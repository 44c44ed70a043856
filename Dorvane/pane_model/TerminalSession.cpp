#include "pane_model/TerminalSession.h"

#include "platform/terminal/TerminalWidget.h"

#include <QDir>
#include <QGuiApplication>
#include <QPalette>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>

#include <map>

#include <unistd.h>

namespace {

const QString RunningTitle = QStringLiteral("Terminal");
const QString EndedTitle = QStringLiteral("Terminal — exited");

// While a folder change waits for the shell to be back at its prompt, the
// foreground is checked after each batch of output and at this interval (a
// program can end without printing anything).
constexpr int PendingPollMs = 100;

// Ctrl-E (end of line) and Ctrl-U (kill the whole line): whatever the user has
// half typed at the prompt is cleared, never run together with the cd line.
const QByteArray ClearPromptLine("\x05\x15", 2);

bool needsEscapedQuoting(const QString &path)
{
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        // C0 controls and DEL are line-editor commands; C1 controls are
        // escaped as well so the bytes never depend on the shell's locale.
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
            return true;
    }
    return false;
}

// zsh's $'...' quoting: every byte that is not printable ASCII-or-UTF-8 text
// is written as an escape, so the line editor only ever sees plain characters.
QByteArray dollarQuoted(const QByteArray &utf8)
{
    static const char hex[] = "0123456789abcdef";
    QByteArray out("$'");
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const uchar b = uchar(utf8.at(i));
        // A C1 control is the two bytes C2 80..C2 9F in UTF-8.
        const bool c1Lead = b == 0xc2 && i + 1 < utf8.size() && uchar(utf8.at(i + 1)) >= 0x80
                            && uchar(utf8.at(i + 1)) <= 0x9f;
        switch (b) {
        case '\\': out += "\\\\"; continue;
        case '\'': out += "\\'"; continue;
        case '\n': out += "\\n"; continue;
        case '\t': out += "\\t"; continue;
        case '\r': out += "\\r"; continue;
        default: break;
        }
        if (b < 0x20 || b == 0x7f || c1Lead) {
            const int count = c1Lead ? 2 : 1;
            for (int k = 0; k < count; ++k) {
                const uchar e = uchar(utf8.at(i + k));
                out += "\\x";
                out += hex[e >> 4];
                out += hex[e & 0xf];
            }
            i += count - 1;
            continue;
        }
        out += char(b);
    }
    out += '\'';
    return out;
}

} // namespace

TerminalSession::TerminalSession(QObject *parent) : QObject(parent)
{
    // The view's defaults already are a steady bar cursor and 10,000 lines of
    // scrollback (TerminalWidget::DefaultScrollbackLines).
    auto *view = new TerminalWidget();
    m_terminalView = view;
    view->setFontPointSize(m_fontSize);
    view->applyPaletteColors();
    view->setCaretColor(QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight));
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    // The view reports from inside its output processing: every notice is
    // answered later from the event loop, and dropped when the session is gone.
    connect(view, &TerminalWidget::titleChanged, this, &TerminalSession::handleTitle, Qt::QueuedConnection);
    connect(view, &TerminalWidget::currentDirectoryReported, this, &TerminalSession::handleFolderReport,
            Qt::QueuedConnection);
    connect(view, &TerminalWidget::processTerminated, this, &TerminalSession::handleTermination, Qt::QueuedConnection);
    connect(view, &TerminalWidget::outputProcessed, this, &TerminalSession::sendPendingDirectory, Qt::QueuedConnection);

    m_pendingPoll = new QTimer(this);
    m_pendingPoll->setInterval(PendingPollMs);
    connect(m_pendingPoll, &QTimer::timeout, this, &TerminalSession::sendPendingDirectory);
}

TerminalSession::~TerminalSession()
{
    delete m_terminalView.data();
}

void TerminalSession::setFontSize(qreal points)
{
    m_fontSize = points;
    if (m_terminalView)
        m_terminalView->setFontPointSize(points);
}

void TerminalSession::start(const QString &folder)
{
    if (!m_terminalView)
        return;
    // A shell whose end is still on its way to us counts as ended.
    if (m_isRunning && m_terminalView->isProcessRunning()) {
        changeDirectory(folder);
        return;
    }
    m_hasPendingDirectory = false;
    m_pendingDirectory.clear();
    m_pendingPoll->stop();

    const bool started = m_terminalView->startProcess(shellExecutable(), shellArguments(),
                                                      shellEnvironment(processEnvironment(), folder), shellArgv0(), folder);
    if (!started) {
        // No child exists, so no end will ever be reported for it.
        enterEndedState();
        return;
    }
    setRunning(true);
    setTitle(RunningTitle);
}

void TerminalSession::changeDirectory(const QString &folder)
{
    if (!m_isRunning)
        return;
    // Only the newest request matters while the shell is busy.
    m_pendingDirectory = folder;
    m_hasPendingDirectory = true;
    sendPendingDirectory();
}

void TerminalSession::sendPendingDirectory()
{
    if (!m_hasPendingDirectory)
        return;
    if (!m_isRunning || !m_terminalView || !m_terminalView->isProcessRunning()) {
        m_hasPendingDirectory = false;
        m_pendingPoll->stop();
        return;
    }
    // Typed while another program holds the terminal, the line would go to
    // that program (an editor, a password prompt, a remote shell).
    if (!m_terminalView->isChildInForeground()) {
        if (!m_pendingPoll->isActive())
            m_pendingPoll->start();
        return;
    }
    const QString folder = m_pendingDirectory;
    m_hasPendingDirectory = false;
    m_pendingDirectory.clear();
    m_pendingPoll->stop();
    m_terminalView->setLastSentDirectory(folder);
    m_terminalView->send(ClearPromptLine + folderChangeCommand(folder));
}

bool TerminalSession::hasKeyboardFocus() const
{
    const TerminalWidget *view = m_terminalView;
    if (!view || !view->isVisible())
        return false;
    const QWidget *focus = view->window()->focusWidget();
    return focus && (focus == view || view->isAncestorOf(focus));
}

void TerminalSession::handleTitle(const QString &text)
{
    setTitle(text.isEmpty() ? RunningTitle : text);
}

void TerminalSession::handleFolderReport(const QString &urlText)
{
    const QString path = pathFromFolderReport(urlText);
    if (path.isEmpty())
        return;
    if (onDirectoryChange)
        onDirectoryChange(path);
}

void TerminalSession::handleTermination()
{
    // The end of an earlier shell, reported after a new one was started.
    if (m_terminalView && m_terminalView->isProcessRunning())
        return;
    enterEndedState();
}

void TerminalSession::enterEndedState()
{
    m_hasPendingDirectory = false;
    m_pendingDirectory.clear();
    m_pendingPoll->stop();
    setRunning(false);
    setTitle(EndedTitle);
}

void TerminalSession::setRunning(bool running)
{
    m_isRunning = running;
    Q_EMIT isRunningChanged(running);
}

void TerminalSession::setTitle(const QString &title)
{
    m_title = title;
    Q_EMIT titleChanged(title);
}

QStringList TerminalSession::processEnvironment()
{
    QStringList entries;
    for (char **entry = ::environ; entry && *entry; ++entry)
        entries.append(QString::fromLocal8Bit(*entry));
    return entries;
}

QStringList TerminalSession::shellEnvironment(const QStringList &inherited, const QString &folder)
{
    // Keyed by the name's UTF-8 bytes: byte order is Unicode code point order.
    std::map<QByteArray, QString> byName;
    for (const QString &entry : inherited) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        byName.emplace(entry.left(eq).toUtf8(), entry); // the first of duplicate names wins, as with getenv
    }
    byName.erase("TERM_SESSION_ID");
    // zsh trusts PWD only when it names its current folder; a stale one makes it
    // walk up with chdir("..") while it starts, and the folder it seems to be
    // in for that moment is not the pane's.
    if (!folder.isEmpty())
        byName.insert_or_assign("PWD", QStringLiteral("PWD=") + folder);
    byName.insert_or_assign("TERM", QStringLiteral("TERM=xterm-256color"));
    byName.insert_or_assign("COLORTERM", QStringLiteral("COLORTERM=truecolor"));
    byName.insert_or_assign("TERM_PROGRAM", QStringLiteral("TERM_PROGRAM=Apple_Terminal"));
    QStringList result;
    result.reserve(qsizetype(byName.size()));
    for (const auto &[name, entry] : byName)
        result.append(entry);
    return result;
}

QByteArray TerminalSession::folderChangeCommand(const QString &path)
{
    const QByteArray utf8 = path.toUtf8();
    if (needsEscapedQuoting(path))
        return "cd -- " + dollarQuoted(utf8) + '\n';
    QByteArray quoted = utf8;
    quoted.replace('\'', "'\\''");
    return "cd -- '" + quoted + "'\n";
}

QString TerminalSession::pathFromFolderReport(const QString &urlText)
{
    if (urlText.isEmpty())
        return QString();
    const QUrl url(urlText);
    if (!url.isValid() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
        return QString();
    // A report from a shell on another machine (ssh) names a folder there.
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0
        && host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) != 0)
        return QString();
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return QString();
    return QDir::cleanPath(path);
}

#include "moc_TerminalSession.cpp"
