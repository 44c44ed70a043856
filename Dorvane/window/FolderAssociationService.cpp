/*
 * Runs the folder-viewer setting for the UI. It resolves which application opens folders across
 * the mimeapps search path, publishes a name and flags through change signals, and carries out the
 * two actions: taking the folder role for the environment's own desktop id (makeQuillonDefault)
 * and giving it back (restoreFinder). Each action goes through request, which refuses reentry,
 * runs a write closure, sets a message from the Failure or an outcome text, and then calls
 * refresh. The Taking is kept in UserDefaults under takingKey, or only in m_taking when there are
 * no defaults, so that giving back can restore the file's earlier contents. Resolution reads the
 * user's file through the store and every other file through the environment reader.
 */
#include "window/FolderAssociationService.h"

#include "app/OpenWithService.h"
#include "platform/ApplicationCatalog.h"
#include "platform/MimeAppsFile.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QGuiApplication>

namespace {

bool sameId(const QString &a, const QString &b)
{
    // Application ids are compared without regard to case, unlike the exact key comparisons in
    // FolderAssociationPreferences.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString sentenceStart(QString text)
{
    // Capitalises only the first character: "the system file manager" becomes "The system file
    // manager".
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

// An empty document maps to no file, matching the store's rule that absent bytes remove the file.
std::optional<QByteArray> storedForm(const MimeAppsList &document)
{
    QByteArray bytes = document.bytes();
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

} // namespace

FolderAssociationService::Environment
FolderAssociationService::Environment::system(std::shared_ptr<UserDefaults> defaults)
{
    Environment environment;
    // A null defaults pointer falls back to the standard defaults.
    environment.defaults = defaults ? std::move(defaults) : UserDefaults::standard();
    environment.store = std::make_shared<MimeAppsFile>();
    QString desktopName = QGuiApplication::desktopFileName();
    // The desktop file name may be set without its suffix, so "app" becomes "app.desktop",
    // matching catalog ids; an empty name stays empty, which later blocks taking the role.
    if (!desktopName.isEmpty() && !desktopName.endsWith(QStringLiteral(".desktop")))
        desktopName += QStringLiteral(".desktop");
    environment.ownId = desktopName;
    environment.searchPath = &MimeAppsResolver::searchPath;
    environment.reader = MimeAppsResolver::diskReader();
    return environment;
}

QString FolderAssociationService::checkingText()
{
    return QStringLiteral("Checking\u2026");
}

QString FolderAssociationService::packagedRequiredText()
{
    return QStringLiteral("The packaged Quillon app is required to change the folder viewer.");
}

QString FolderAssociationService::installationNoteText()
{
    return QStringLiteral("Install Quillon (its quillon.desktop entry) before making it the default folder viewer.");
}

QString FolderAssociationService::systemFileManagerFallbackName()
{
    return QStringLiteral("the system file manager");
}

QString FolderAssociationService::overriddenText(const QString &chosen, const QString &file, const QString &inEffect)
{
    return QStringLiteral("%1 was set as the folder viewer, but %2 overrides it: the desktop opens folders with %3.")
        .arg(chosen, file, inEffect);
}

QString FolderAssociationService::takingKey()
{
    return QStringLiteral("folderViewerTaking.v1");
}

FolderAssociationService::FolderAssociationService(QObject *parent)
    : FolderAssociationService(Environment::system(), parent)
{
}

FolderAssociationService::FolderAssociationService(Environment environment, QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_preferences(m_environment.store)
    , m_currentHandlerName(checkingText())
    , m_fileManagerName(systemFileManagerFallbackName())
    , m_restoreTargetName(m_fileManagerName)
{
    // A missing search path or reader falls back to the system ones, so resolve can call them
    // without checks; the store and defaults are used exactly as given.
    if (!m_environment.searchPath)
        m_environment.searchPath = &MimeAppsResolver::searchPath;
    if (!m_environment.reader)
        m_environment.reader = MimeAppsResolver::diskReader();
}

ApplicationCatalog &FolderAssociationService::catalog() const
{
    return m_environment.catalog ? *m_environment.catalog : OpenWithService::catalog();
}

bool FolderAssociationService::isInstalled(const QString &id) const
{
    return catalog().application(id).has_value();
}

std::optional<QString> FolderAssociationService::applicationName(const QString &id) const
{
    const std::optional<ApplicationInfo> app = catalog().application(id);
    if (!app)
        return std::nullopt;
    // An installed application with an empty name is shown by its id.
    return app->name.isEmpty() ? id : app->name;
}

std::optional<QString> FolderAssociationService::installationNote() const
{
    // There is no note only when an own id is set and the catalog knows it.
    if (!m_environment.ownId.isEmpty() && isInstalled(m_environment.ownId))
        return std::nullopt;
    return installationNoteText();
}

bool FolderAssociationService::canMakeQuillonDefault() const
{
    return !m_environment.ownId.isEmpty() && !installationNote();
}

FolderAssociationService::Resolution FolderAssociationService::resolve(const std::optional<QByteArray> &userFile,
                                                                       bool override) const
{
    // Paths are compared after cleanPath so that spellings with redundant separators still match
    // the user's file.
    const QString userPath = QDir::cleanPath(m_environment.store->location());
    const MimeAppsResolver::Reader read = [&](const QString &path) -> std::optional<QByteArray> {
        if (QDir::cleanPath(path) != userPath)
            return m_environment.reader(path);
        // With override, userFile stands in for the user's file: a preview or the earlier
        // contents, where nullopt means no file. Otherwise the store is read and any read error is
        // dropped.
        if (override)
            return userFile;
        return m_environment.store->read().bytes;
    };
    const auto installed = [this](const QString &id) { return isInstalled(id); };
    const QList<MimeAppsResolver::File> files = m_environment.searchPath();
    const QString &type = FolderAssociationPreferences::folderType;

    Resolution result;
    result.inEffect = MimeAppsResolver::defaultApplication(type, files, read, installed);
    // Finds the user's file on the search path. If it is not there, the index becomes 0, and
    // userChoice is resolved over the whole path, just like inEffect.
    qsizetype userIndex = 0;
    while (userIndex < files.size() && QDir::cleanPath(files.at(userIndex).path) != userPath)
        ++userIndex;
    if (userIndex == files.size())
        userIndex = 0;
    // Only the user's file and the files after it count for userChoice, so a choice made in a file
    // earlier on the path cannot hide the user's own.
    const QList<MimeAppsResolver::File> fromUserFile = files.mid(userIndex);
    result.userChoice = MimeAppsResolver::defaultApplication(type, fromUserFile, read, installed);
    if (result.inEffect) {
        // The choice counts as overridden when it came from a file earlier on the path than the
        // user's. For example, with files A, user, B and inEffect from A, overridden is true.
        for (qsizetype i = 0; i < userIndex; ++i) {
            if (files.at(i).path == result.inEffect->file)
                result.overridden = true;
        }
    }

    const QStringList excluded = m_environment.ownId.isEmpty() ? QStringList() : QStringList{m_environment.ownId};
    // A second resolution excludes the own id; if it finds nothing, the first catalog application
    // for the folder type that is not the own id is used.
    if (const auto system = MimeAppsResolver::defaultApplication(type, files, read, installed, true, excluded)) {
        result.fileManagerId = system->id;
    } else {
        for (const ApplicationInfo &app : catalog().applications(type)) {
            if (m_environment.ownId.isEmpty() || !sameId(app.id, m_environment.ownId)) {
                result.fileManagerId = app.id;
                break;
            }
        }
    }
    // The name starts as the fallback text and is replaced only when the chosen id resolves to an
    // installed application.
    result.fileManagerName = systemFileManagerFallbackName();
    if (result.fileManagerId) {
        if (const std::optional<QString> name = applicationName(*result.fileManagerId))
            result.fileManagerName = *name;
    }
    return result;
}

void FolderAssociationService::refresh()
{
    const Resolution resolution = resolve();

    // The preferred viewer is an association: the desktop looks at it only
    // when no file names a default, so it comes after the application in use.
    std::optional<QString> configured
        = FolderAssociationPreferences::folderHandlerBundleIdentifier(m_preferences.launchServicesHandlers());
    // The sources are tried in order: the user's handler line, then the application in effect,
    // then the preferred viewer, then the file manager.
    if (!configured && resolution.inEffect)
        configured = resolution.inEffect->id;
    if (!configured)
        configured = m_preferences.preferredFileViewerBundleIdentifier();
    if (!configured)
        configured = resolution.fileManagerId;

    QString name;
    // For the name, an unknown configured id that equals the file manager id takes the file
    // manager's name; any other unknown id is shown as it is.
    if (!configured) {
        name = resolution.fileManagerName;
    } else if (const std::optional<QString> known = applicationName(*configured)) {
        name = *known;
    } else if (resolution.fileManagerId && *configured == *resolution.fileManagerId) {
        name = resolution.fileManagerName;
    } else {
        name = *configured;
    }
    // The desktop follows the files at once; when it still opens folders with
    // another application, the name says so.
    if (configured && resolution.inEffect && !sameId(*configured, resolution.inEffect->id)) {
        const QString inEffect = applicationName(resolution.inEffect->id).value_or(resolution.inEffect->id);
        name += QStringLiteral(" (the desktop uses %1)").arg(inEffect);
    }

    const bool quillon = configured && !m_environment.ownId.isEmpty() && sameId(*configured, m_environment.ownId);
    // With nothing configured, the file manager counts as the default.
    const bool finder
        = configured ? (resolution.fileManagerId && sameId(*configured, *resolution.fileManagerId)) : true;

    // The restore button names what it gives the role to: while Quillon's
    // taking is in force that is the user's own earlier choice.
    QString restoreTarget = resolution.fileManagerName;
    if (const std::optional<GiveBack> back = giveBack(); back && back->choice)
        restoreTarget = applicationName(back->choice->id).value_or(back->choice->id);

    // stateChanged is emitted only when one of the published values actually differs.
    const bool changed = name != m_currentHandlerName || quillon != m_isQuillonDefault || finder != m_isFinderDefault
        || resolution.fileManagerName != m_fileManagerName || restoreTarget != m_restoreTargetName;
    m_currentHandlerName = name;
    m_isQuillonDefault = quillon;
    m_isFinderDefault = finder;
    m_fileManagerName = resolution.fileManagerName;
    m_restoreTargetName = restoreTarget;
    if (changed)
        Q_EMIT stateChanged();
}

void FolderAssociationService::makeQuillonDefault()
{
    // Without its own desktop id the application cannot name itself in the file, so it only
    // reports that the packaged build is needed.
    if (m_environment.ownId.isEmpty()) {
        setMessage(packagedRequiredText());
        return;
    }
    if (!canMakeQuillonDefault()) {
        setMessage(installationNote());
        return;
    }
    const QString ownId = m_environment.ownId;
    request(
        [this, &ownId]() -> std::optional<FolderAssociationPreferences::Failure> {
            // The file is read before writing, so the taking records what it held before this
            // change.
            const MimeAppsStore::Contents before = m_environment.store->read();
            std::optional<FolderAssociationPreferences::Failure> failure
                = m_preferences.setFolderHandlerBundleIdentifier(ownId, ownId, true);
            // A failed write, or an earlier state that could not be read, records no taking,
            // because there would be no known bytes to give back.
            if (failure || before.error)
                return failure;
            // Taken again while the earlier taking is still in force (the
            // same values written again): what comes back is still what the
            // file held before the first.
            const std::optional<FolderAssociationPreferences::Taking> earlier = taking();
            if (earlier && FolderAssociationPreferences::isInForce(*earlier, before.bytes))
                return failure;
            // The taking stores what the file holds after both writes; if that reads as no file,
            // no taking is stored.
            const MimeAppsStore::Contents written = m_environment.store->read();
            if (written.bytes)
                setTaking(FolderAssociationPreferences::Taking{m_environment.store->location(), before.bytes,
                                                               *written.bytes});
            return failure;
        },
        [this, &ownId] { return outcome(QStringLiteral("Quillon"), ownId); });
}

void FolderAssociationService::restoreFinder()
{
    const Resolution resolution = resolve();
    // When no file manager can be found, nothing is written and only a message is shown.
    if (!resolution.fileManagerId) {
        setMessage(sentenceStart(resolution.fileManagerName) + QStringLiteral(" could not be located."));
        return;
    }

    request(
        [this, &resolution]() -> std::optional<FolderAssociationPreferences::Failure> {
            if (const std::optional<GiveBack> back = giveBack()) {
                std::optional<FolderAssociationPreferences::Failure> failure
                    = m_preferences.replaceContents(back->earlier);
                // The taking is cleared only after a successful write, so a failed give-back can
                // be tried again with it.
                if (!failure)
                    setTaking(std::nullopt);
                return failure;
            }

            // Without an entry of the user's, the system's own choice applies.
            // Only when that would not be the file manager does the user's
            // file name it, so giving the role back leaves the file as it was
            // before Quillon took it.
            MimeAppsList preview = m_preferences.document();
            FolderAssociationPreferences::replacingFolderHandler(preview, std::nullopt);
            if (!m_environment.ownId.isEmpty())
                FolderAssociationPreferences::replacingFileViewer(preview, m_environment.ownId, false);
            const Resolution after = resolve(storedForm(preview), true);
            std::optional<QString> handler = resolution.fileManagerId;
            // Example: if the preview without the user's handler line already resolves to the file
            // manager, no handler line is written and the file stays free of one.
            if (after.inEffect && sameId(after.inEffect->id, *resolution.fileManagerId))
                handler = std::nullopt;
            std::optional<FolderAssociationPreferences::Failure> failure
                = m_preferences.setFolderHandlerBundleIdentifier(handler, m_environment.ownId, false);
            if (!failure)
                setTaking(std::nullopt);
            return failure;
        },
        [this, &resolution] {
            // The outcome resolves again after the write, so it names what the user's file now
            // chooses.
            const std::optional<MimeAppsResolver::Choice> chosen = resolve().userChoice;
            if (!chosen)
                return outcome(resolution.fileManagerName, std::nullopt);
            return outcome(applicationName(chosen->id).value_or(chosen->id), chosen->id);
        });
}

QString FolderAssociationService::outcome(const QString &chosenName, const std::optional<QString> &chosenId) const
{
    const Resolution now = resolve();
    // The override text is used only when something earlier on the path wins and it is not the
    // application just chosen.
    if (now.inEffect && now.overridden && (!chosenId || !sameId(*chosenId, now.inEffect->id))) {
        return overriddenText(chosenName, now.inEffect->file,
                              applicationName(now.inEffect->id).value_or(now.inEffect->id));
    }
    return sentenceStart(chosenName) + QStringLiteral(" is now the preferred folder viewer.");
}

void FolderAssociationService::request(
    const std::function<std::optional<FolderAssociationPreferences::Failure>()> &write,
    const std::function<QString()> &outcome)
{
    // A request made while another is still running is ignored.
    if (m_isWorking)
        return;
    setWorking(true);
    setMessage(std::nullopt);
    const std::optional<FolderAssociationPreferences::Failure> failure = write();
    if (failure)
        setMessage(QStringLiteral("Could not change the folder viewer: ") + failure->description());
    else
        setMessage(outcome());
    setWorking(false);
    // Refresh runs after the busy flag clears, so the published state reflects the file as
    // written.
    refresh();
}

std::optional<FolderAssociationService::GiveBack> FolderAssociationService::giveBack() const
{
    const std::optional<FolderAssociationPreferences::Taking> taken = taking();
    if (!taken)
        return std::nullopt;
    const MimeAppsStore::Contents current = m_environment.store->read();
    // Nothing is given back when the file cannot be read or the user has changed the folder
    // entries since the taking.
    if (current.error || !FolderAssociationPreferences::isInForce(*taken, current.bytes))
        return std::nullopt;
    // What the file held before Quillon took the role, unless that named
    // Quillon itself.
    GiveBack back;
    back.earlier = FolderAssociationPreferences::givenBack(*taken, current.bytes);
    // The choice is what the earlier contents would select, read from the user's file and the
    // files after it.
    back.choice = resolve(back.earlier, true).userChoice;
    if (back.choice && !m_environment.ownId.isEmpty() && sameId(back.choice->id, m_environment.ownId))
        return std::nullopt;
    return back;
}

std::optional<FolderAssociationPreferences::Taking> FolderAssociationService::taking() const
{
    std::optional<FolderAssociationPreferences::Taking> taken = m_taking;
    // When defaults exist, the stored value wins over m_taking; a stored value that fails to
    // decode gives no taking.
    if (m_environment.defaults) {
        taken.reset();
        if (const std::optional<QByteArray> bytes = m_environment.defaults->dataValue(takingKey()))
            taken = FolderAssociationPreferences::Taking::decoded(*bytes);
    }
    // A taking of another file (another XDG_CONFIG_HOME) says nothing here.
    if (taken && QDir::cleanPath(taken->location) != QDir::cleanPath(m_environment.store->location()))
        return std::nullopt;
    return taken;
}

void FolderAssociationService::setTaking(const std::optional<FolderAssociationPreferences::Taking> &taking)
{
    // The in-memory copy is always updated, so it still works when there are no defaults.
    m_taking = taking;
    if (!m_environment.defaults)
        return;
    if (taking)
        m_environment.defaults->setData(takingKey(), taking->encoded());
    else
        m_environment.defaults->remove(takingKey());
    // Written at once: a taking lost to a crash would lose the user's own
    // folder viewer at the next give-back.
    m_environment.defaults->sync();
}

void FolderAssociationService::setMessage(const std::optional<QString> &message)
{
    // Setting the same message again emits nothing.
    if (m_message == message)
        return;
    m_message = message;
    Q_EMIT messageChanged();
}

void FolderAssociationService::setWorking(bool working)
{
    // The signal fires only on a real change, so request's paired calls emit once each.
    if (m_isWorking == working)
        return;
    m_isWorking = working;
    Q_EMIT isWorkingChanged();
}
