/*
 * Supplies the fixed texts of the folder-access prompt, shows a non-blocking folder chooser and
 * relaunches the running executable. requestFolderAccess wraps an embedded non-native file dialog
 * in a parentless dialog and reports the choice once through a callback, skipping it when a given
 * context has gone. relaunch gets its path from currentExecutable and checks it with canRelaunch.
 * It then releases the single-instance claim and starts a detached process, and only then asks
 * this process to quit; when the start fails it takes the claim back.
 */
#include "app/PrivacyAccessService.h"

#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

QString PrivacyAccessService::notPackagedDescription()
{
    return QStringLiteral("Relaunch is available from the packaged Quillon app.");
}

std::optional<QUrl> PrivacyAccessService::fullDiskAccessSettingsURL()
{
    return std::nullopt;
}

QString PrivacyAccessService::folderAccessTitle()
{
    return QStringLiteral("Allow Folder Access");
}

QString PrivacyAccessService::folderAccessMessage()
{
    // Nothing on this desktop remembers a grant, so the message says no more.
    return QStringLiteral("Choose a folder Quillon may browse and manage.");
}

QString PrivacyAccessService::folderAccessPrompt()
{
    return QStringLiteral("Allow Access");
}

QDialog *PrivacyAccessService::requestFolderAccess(const QString &startingAt, QObject *context,
                                                   std::function<void(std::optional<QString>)> done)
{
    // No parent, so the dialog stands alone and lives until it is closed; WA_DeleteOnClose then
    // frees it together with its message and chooser.
    auto *dialog = new QDialog(nullptr);
    dialog->setObjectName(QStringLiteral("allowFolderAccessDialog"));
    dialog->setWindowTitle(folderAccessTitle());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);

    auto *message = new QLabel(folderAccessMessage(), dialog);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);

    // Qt's own chooser: the desktop's native one ignores "no new folders" and
    // cannot be embedded under the message.
    auto *chooser = new QFileDialog(dialog);
    chooser->setObjectName(QStringLiteral("folderChooser"));
    // Clearing the window flags turns the chooser into a plain child widget, so the layout can
    // place it under the message instead of opening it as its own window.
    chooser->setWindowFlags(Qt::Widget);
    chooser->setOption(QFileDialog::DontUseNativeDialog, true);
    chooser->setOption(QFileDialog::ShowDirsOnly, true);
    chooser->setOption(QFileDialog::ReadOnly, true);
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setAcceptMode(QFileDialog::AcceptOpen);
    chooser->setLabelText(QFileDialog::Accept, folderAccessPrompt());
    if (!startingAt.isEmpty())
        chooser->setDirectory(startingAt);

    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(message);
    layout->addWidget(chooser);

    // The chooser's own buttons end the outer dialog.
    QObject::connect(chooser, &QDialog::finished, dialog, [dialog](int result) { dialog->done(result); });

    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    // Shared so every copy of the lambda sees one flag: only the first finished signal yields an
    // answer, and later ones return at once.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [chooser, guard, hasContext, answered, done = std::move(done)](int result) {
                         if (*answered)
                             return;
                         *answered = true;
                         std::optional<QString> chosen;
                         if (result == QDialog::Accepted) {
                             const QStringList files = chooser->selectedFiles();
                             // A confirmed choice with no path or an empty path still gives
                             // nullopt; otherwise the path is made absolute and cleaned, e.g.
                             // "/home/u/a/../b/" becomes "/home/u/b".
                             if (!files.isEmpty() && !files.first().isEmpty())
                                 chosen = QDir::cleanPath(QFileInfo(files.first()).absoluteFilePath());
                         }
                         // When a context was given and has since been destroyed, done is skipped;
                         // a context that was null from the start never blocks the call.
                         if (hasContext && !guard)
                             return;
                         if (done)
                             done(chosen);
                     });
    dialog->show();
    return dialog;
}

QString PrivacyAccessService::currentExecutable()
{
    // /proc/self/exe reads "<path> (deleted)" once a package update replaced
    // the file; the new file at the same path is what a relaunch should start.
    QString path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const QString deleted = QStringLiteral(" (deleted)");
    // e.g. "/opt/app/bin/app (deleted)" becomes "/opt/app/bin/app".
    if (path.endsWith(deleted))
        path.chop(deleted.size());
    // An empty target, where the link cannot be read, falls back to the path Qt reports for the
    // application.
    if (path.isEmpty())
        path = QCoreApplication::applicationFilePath();
    return path;
}

bool PrivacyAccessService::canRelaunch(const QString &executable)
{
    if (executable.isEmpty())
        return false;
    const QFileInfo info(executable);
    // Rejects relative paths, folders, missing files and files without execute permission; only an
    // absolute path to an executable regular file passes.
    return info.isAbsolute() && info.isFile() && info.isExecutable();
}

std::optional<PrivacyAccessService::RelaunchError>
PrivacyAccessService::relaunch(SingleInstance *instance, const QString &executable,
                               const std::function<void()> &terminate)
{
    // Checked before anything is released, so a refused relaunch leaves the single-instance claim
    // untouched.
    if (!canRelaunch(executable))
        return RelaunchError{RelaunchError::Code::NotPackagedApplication, notPackagedDescription()};

    // The new process must find no primary, or it would hand itself over to
    // us and exit just before we quit.
    const bool wasPrimary = instance && instance->isPrimary();
    if (wasPrimary)
        instance->release();

    QProcess process;
    process.setProgram(executable);
    process.setArguments({});
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        // The primary role is reclaimed only if this process held it, because the process keeps
        // running and must go on receiving hand-overs.
        if (wasPrimary)
            instance->tryBecomePrimary();
        QString reason = process.errorString();
        if (reason.isEmpty())
            reason = QStringLiteral("The new instance could not be started.");
        return RelaunchError{RelaunchError::Code::LaunchFailed, reason};
    }

    // Quit comes only after a successful start. The default queues quit behind a zero timer, so
    // this returns nullopt to the caller before the event loop ends.
    if (terminate)
        terminate();
    else
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    return std::nullopt;
}
