#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QDialog;
class QObject;
class SingleInstance;

// Folder access from inside the application, and relaunching it.
// Stateless; GUI thread only.
//
// There is no Full Disk Access on this desktop: fullDiskAccessSettingsURL()
// is empty and callers show neither its buttons nor its texts.
class PrivacyAccessService
{
public:
    PrivacyAccessService() = delete;

    struct RelaunchError {
        enum class Code {
            NotPackagedApplication, // no executable of ours to start again
            LaunchFailed,           // starting it failed; we keep running
        };
        Code code = Code::LaunchFailed;
        QString description;

        friend bool operator==(const RelaunchError &, const RelaunchError &) = default;
    };

    // The description of RelaunchError::Code::NotPackagedApplication.
    static QString notPackagedDescription();

    // Nothing on this desktop.
    static std::optional<QUrl> fullDiskAccessSettingsURL();

    // The folder chooser's texts.
    static QString folderAccessTitle();   // "Allow Folder Access"
    static QString folderAccessMessage(); // "Choose a folder Quillon may browse and manage."
    static QString folderAccessPrompt();  // "Allow Access"

    // Shows a folder chooser, not attached to any window and not blocking the
    // event loop, starting in startingAt (the chooser's own choice when
    // empty): folders only, one choice, no new folders. When it closes, done
    // gets the chosen folder's absolute path if the user confirmed with the
    // prompt button, else nothing; done is not called once context is gone.
    // Nothing is stored. Returns the chooser (it deletes itself on closing).
    static QDialog *requestFolderAccess(const QString &startingAt, QObject *context,
                                        std::function<void(std::optional<QString>)> done);

    // The executable a relaunch starts: our own, as it is on disk now.
    static QString currentExecutable();

    // True when executable names an executable regular file.
    static bool canRelaunch(const QString &executable = currentExecutable());

    // Starts a new instance of executable (no arguments) and then asks the
    // running one to quit (terminate, by default a queued
    // QCoreApplication::quit()). The single instance, when given, is released
    // first so the new process becomes the primary; when the start fails it
    // is taken back and the application keeps running.
    static std::optional<RelaunchError> relaunch(SingleInstance *instance,
                                                 const QString &executable = currentExecutable(),
                                                 const std::function<void()> &terminate = {});
};
