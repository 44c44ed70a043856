#pragma once

#include "platform/MimeAppsResolver.h"
#include "window/FolderAssociationPreferences.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ApplicationCatalog;
class UserDefaults;

// Which application the desktop opens folders with, for the settings window:
// the configured one's name and two flags, and the two requests that make
// Quillon the folder viewer or give the role back to the desktop's own file
// manager. GUI thread only; every call is synchronous and reports its outcome
// in message(), never to the caller.
//
// The configured application is the folder handler of the user's
// mimeapps.list, else the application the desktop uses now, else the user's
// preferred viewer, else the system's file manager. The desktop's own file manager
// is what the system-wide mimeapps.list files choose for folders (Quillon
// left out), else the first other installed application that opens folders.
// A change takes effect at once; when the desktop still uses another
// application (a desktop-specific list of the user's overrides the file, or
// the configured one is not installed), the name says which, and so does the
// outcome of a request.
//
// Making Quillon the folder viewer remembers what the file held (in Quillon's
// settings); giving the role back restores that, the user's own earlier
// choice included. Without such a record (or when the user has chosen again
// since) the role goes to the desktop's own file manager.
class FolderAssociationService : public QObject
{
    Q_OBJECT
public:
    // What the service works on; system() is the user's desktop.
    struct Environment {
        std::shared_ptr<MimeAppsStore> store;
        // Installed applications and their names; null: OpenWithService's.
        ApplicationCatalog *catalog = nullptr;
        // Our own desktop id ("quillon.desktop"); empty when unknown.
        QString ownId;
        // The files the desktop reads, highest precedence first.
        std::function<QList<MimeAppsResolver::File>()> searchPath;
        // Reads the files other than the store's own.
        MimeAppsResolver::Reader reader;
        // Where the taking of the role is remembered between runs; null: in
        // the service alone.
        std::shared_ptr<UserDefaults> defaults;

        // With the standard user defaults when none are given.
        static Environment system(std::shared_ptr<UserDefaults> defaults = nullptr);
    };

    // Texts shown by the settings window.
    static QString checkingText(); // "Checking…"
    static QString packagedRequiredText();
    static QString installationNoteText();
    static QString systemFileManagerFallbackName(); // "the system file manager"
    // The outcome when a file read before the user's mimeapps.list (a
    // desktop-specific list) keeps another application in use.
    static QString overriddenText(const QString &chosen, const QString &file, const QString &inEffect);
    // The key of the remembered taking in the user defaults.
    static QString takingKey();

    explicit FolderAssociationService(QObject *parent = nullptr);
    explicit FolderAssociationService(Environment environment, QObject *parent = nullptr);

    QString currentHandlerName() const { return m_currentHandlerName; }
    bool isQuillonDefault() const { return m_isQuillonDefault; }
    bool isFinderDefault() const { return m_isFinderDefault; }
    bool isWorking() const { return m_isWorking; }
    const std::optional<QString> &message() const { return m_message; }
    // The display name of the desktop's own file manager, as of the last
    // refresh() ("the system file manager" when none is known).
    QString systemFileManagerName() const { return m_fileManagerName; }
    // The display name of the application restoreFinder() would make the
    // folder viewer, as of the last refresh(): the user's own earlier choice
    // while a taking of the role is in force, else the desktop's own file
    // manager (systemFileManagerName()).
    QString restoreTargetName() const { return m_restoreTargetName; }

    // Present when Quillon is not installed where the desktop finds it.
    std::optional<QString> installationNote() const;
    bool canMakeQuillonDefault() const;

    FolderAssociationPreferences &preferences() { return m_preferences; }

    // Reads the files again; leaves message() and isWorking() alone.
    void refresh();
    void makeQuillonDefault();
    void restoreFinder();

Q_SIGNALS:
    // The name, either flag, the file manager's name or the name of what a
    // give-back restores changed.
    void stateChanged();
    void isWorkingChanged();
    void messageChanged();

private:
    struct Resolution {
        std::optional<MimeAppsResolver::Choice> inEffect;
        // What the user's file and the files below it choose, and whether a
        // file read before the user's decides inEffect instead.
        std::optional<MimeAppsResolver::Choice> userChoice;
        bool overridden = false;
        std::optional<QString> fileManagerId;
        QString fileManagerName;
    };

    // The file as it is to be given back while a taking is in force, and
    // what it then chooses for folders.
    struct GiveBack {
        std::optional<QByteArray> earlier;
        std::optional<MimeAppsResolver::Choice> choice;
    };

    ApplicationCatalog &catalog() const;
    bool isInstalled(const QString &id) const;
    std::optional<QString> applicationName(const QString &id) const;
    // The desktop's answers, with the user's file read as `userFile` when given.
    Resolution resolve(const std::optional<QByteArray> &userFile = std::nullopt, bool override = false) const;
    // The guarded write shared by both requests: `write` changes the file,
    // `outcome` then words the success.
    void request(const std::function<std::optional<FolderAssociationPreferences::Failure>()> &write,
                 const std::function<QString()> &outcome);
    // The success of a request that made `chosen` the folder viewer of the
    // user's file, as the desktop now sees it.
    QString outcome(const QString &chosenName, const std::optional<QString> &chosenId) const;
    // Present while the taking is in force and what it gives back does not
    // name Quillon itself (then the role goes to the file manager instead).
    std::optional<GiveBack> giveBack() const;
    std::optional<FolderAssociationPreferences::Taking> taking() const;
    void setTaking(const std::optional<FolderAssociationPreferences::Taking> &taking);
    void setMessage(const std::optional<QString> &message);
    void setWorking(bool working);

    Environment m_environment;
    FolderAssociationPreferences m_preferences;

    QString m_currentHandlerName;
    bool m_isQuillonDefault = false;
    bool m_isFinderDefault = false;
    bool m_isWorking = false;
    std::optional<QString> m_message;
    QString m_fileManagerName;
    QString m_restoreTargetName;
    // The taking when there are no user defaults.
    std::optional<FolderAssociationPreferences::Taking> m_taking;
};
