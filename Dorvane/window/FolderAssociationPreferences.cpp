/*
 * Edits the folder-type entries of a mimeapps.list document kept by a MimeAppsStore, and records
 * and undoes a taking of the folder role. Static helpers work on parsed MimeAppsList documents or
 * raw bytes: they edit the handler and viewer keys, test whether a taking is in force, and compute
 * the bytes to give back. The instance methods read the store, apply a helper, and pass the result
 * to synchronize, which writes and then reads back to compare. After a failed write, restore
 * writes back the bytes read at the start, and the Failure records whether that worked. A Taking
 * is carried as a compact JSON object with base64 fields, so its exact bytes survive being stored
 * elsewhere.
 */
#include "window/FolderAssociationPreferences.h"

#include <QJsonDocument>
#include <QJsonObject>

const QString FolderAssociationPreferences::folderType = QStringLiteral("inode/directory");
const QString FolderAssociationPreferences::handlerGroup = QStringLiteral("Default Applications");
const QString FolderAssociationPreferences::viewerGroup = QStringLiteral("Added Associations");

namespace {

// An edit that leaves nothing keeps no empty file behind, so undoing an
// edit of a file that did not exist leaves no file.
std::optional<QByteArray> storedForm(const MimeAppsList &document)
{
    QByteArray bytes = document.bytes();
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

bool isFolderEntry(const QString &group, const QString &key)
{
    // True only for the folder type key inside one of the two groups this class edits; a
    // folder-type key in any other group is compared like any ordinary key.
    return key == FolderAssociationPreferences::folderType
        && (group == FolderAssociationPreferences::handlerGroup || group == FolderAssociationPreferences::viewerGroup);
}

// Every key of `result` and `current` has the value it has in `current`,
// except the folder entries, which have the values of `before`.
bool changesOnlyFolderEntries(const MimeAppsList &result, const MimeAppsList &current, const MimeAppsList &before)
{
    // Takes the union of group names from both documents, with result's order first, so a group
    // that exists in only one of them is still checked.
    QStringList groups = result.groups();
    for (const QString &group : current.groups()) {
        if (!groups.contains(group))
            groups.append(group);
    }
    for (const QString &group : std::as_const(groups)) {
        QStringList keys;
        // Keys are collected from both documents, so a key that was dropped from result or added
        // to it is compared too.
        for (const MimeAppsList *document : {&result, &current}) {
            for (const MimeAppsList::Entry &entry : document->entries(group)) {
                if (!keys.contains(entry.key))
                    keys.append(entry.key);
            }
        }
        for (const QString &key : std::as_const(keys)) {
            // For example, if the user has since added a text/plain line, result must keep
            // current's value for it; for the handler folder key, result must match before, which
            // means absent if the earlier file had no such line.
            const MimeAppsList &expected = isFolderEntry(group, key) ? before : current;
            if (result.value(group, key) != expected.value(group, key))
                return false;
        }
    }
    return true;
}

} // namespace

// The before field is left out rather than written as empty when there was no file, so decoded can
// tell a missing file from an empty one.
QByteArray FolderAssociationPreferences::Taking::encoded() const
{
    QJsonObject object;
    object.insert(QStringLiteral("file"), location);
    if (before)
        object.insert(QStringLiteral("before"), QString::fromLatin1(before->toBase64()));
    object.insert(QStringLiteral("written"), QString::fromLatin1(written.toBase64()));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<FolderAssociationPreferences::Taking>
FolderAssociationPreferences::Taking::decoded(const QByteArray &bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    // Malformed JSON, or JSON that is not an object, yields no taking.
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue location = object.value(QStringLiteral("file"));
    const QJsonValue before = object.value(QStringLiteral("before"));
    const QJsonValue written = object.value(QStringLiteral("written"));
    // The file and written fields are required strings; before may be missing (no file), but when
    // present it must be a string.
    if (!location.isString() || !written.isString() || !(before.isString() || before.isUndefined()))
        return std::nullopt;
    auto decode = [](const QJsonValue &value) {
        // Aborting on decoding errors makes corrupt base64 fail outright instead of decoding only
        // part of it, so corrupted settings give no taking at all.
        return QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    };
    const auto writtenBytes = decode(written);
    if (!writtenBytes)
        return std::nullopt;
    Taking taking{location.toString(), std::nullopt, *writtenBytes};
    if (before.isString()) {
        const auto beforeBytes = decode(before);
        if (!beforeBytes)
            return std::nullopt;
        taking.before = *beforeBytes;
    }
    return taking;
}

QString FolderAssociationPreferences::Failure::description() const
{
    // The first sentence depends on which write failed, and restored chooses the second. For
    // example, location F and reason R give "the folder association could not be saved in F (R).
    // The file was left as it was."
    const QString what = error == PreferenceError::couldNotSaveFileViewerPreference
        ? QStringLiteral("the preferred file viewer could not be saved in %1 (%2).")
        : QStringLiteral("the folder association could not be saved in %1 (%2).");
    const QString outcome = restored ? QStringLiteral("The file was left as it was.")
                                     : QStringLiteral("Its earlier contents could not be put back.");
    return what.arg(location, reason) + QLatin1Char(' ') + outcome;
}

FolderAssociationPreferences::FolderAssociationPreferences(std::shared_ptr<MimeAppsStore> store)
    : m_store(std::move(store))
{
}

MimeAppsList FolderAssociationPreferences::document() const
{
    const MimeAppsStore::Contents contents = m_store->read();
    // A read error and a missing file both give an empty document; the error itself is dropped
    // here.
    return contents.bytes ? MimeAppsList(*contents.bytes) : MimeAppsList();
}

QList<MimeAppsList::Entry> FolderAssociationPreferences::launchServicesHandlers() const
{
    return document().entries(handlerGroup);
}

std::optional<QString> FolderAssociationPreferences::preferredFileViewerBundleIdentifier() const
{
    const std::optional<QString> value = document().value(viewerGroup, folderType);
    if (!value)
        return std::nullopt;
    // A missing value and a value that parses to no ids both give nothing, never an empty id.
    const QStringList ids = MimeAppsList::splitList(*value);
    if (ids.isEmpty())
        return std::nullopt;
    return ids.first();
}

std::optional<QString> FolderAssociationPreferences::folderHandlerBundleIdentifier(const MimeAppsList::Entry &entry)
{
    if (entry.key != folderType)
        return std::nullopt;
    const QStringList ids = MimeAppsList::splitList(entry.value);
    if (ids.isEmpty())
        return std::nullopt;
    return ids.first();
}

std::optional<QString>
FolderAssociationPreferences::folderHandlerBundleIdentifier(const QList<MimeAppsList::Entry> &entries)
{
    // Walks from the end because the last handler line counts; an entry that names no id is
    // skipped, so an earlier valid line can still supply the answer.
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (std::optional<QString> id = folderHandlerBundleIdentifier(*it))
            return id;
    }
    return std::nullopt;
}

void FolderAssociationPreferences::replacingFolderHandler(MimeAppsList &document, const std::optional<QString> &handler)
{
    document.removeKey(handlerGroup, folderType);
    // With no handler, the group is left without any folder line.
    if (handler)
        document.appendEntry(handlerGroup, folderType, MimeAppsList::joinList({*handler}));
}

void FolderAssociationPreferences::replacingFileViewer(MimeAppsList &document, const QString &viewer, bool preferred)
{
    // A missing value parses as an empty list.
    QStringList ids = MimeAppsList::splitList(document.value(viewerGroup, folderType).value_or(QString()));
    if (preferred) {
        // Removing before prepending keeps each id listed once: the list a, b, x with viewer x
        // becomes x, a, b.
        ids.removeAll(viewer);
        ids.prepend(viewer);
        document.setValue(viewerGroup, folderType, MimeAppsList::joinList(ids));
        return;
    }
    // An unlisted viewer leaves the document untouched, so no line is rewritten.
    if (!ids.contains(viewer))
        return;
    ids.removeAll(viewer);
    if (ids.isEmpty())
        document.removeKey(viewerGroup, folderType);
    else
        document.setValue(viewerGroup, folderType, MimeAppsList::joinList(ids));
}

bool FolderAssociationPreferences::isInForce(const Taking &taking, const std::optional<QByteArray> &current)
{
    // Only the folder values of the two groups are compared, so unrelated edits made since the
    // taking keep it in force. A missing current file parses as empty and matches only if the
    // taking wrote no folder entries.
    const MimeAppsList written(taking.written);
    const MimeAppsList now(current.value_or(QByteArray()));
    for (const QString &group : {handlerGroup, viewerGroup}) {
        if (now.value(group, folderType) != written.value(group, folderType))
            return false;
    }
    return true;
}

std::optional<QByteArray> FolderAssociationPreferences::givenBack(const Taking &taking,
                                                                  const std::optional<QByteArray> &current)
{
    // When the file is byte for byte what the taking wrote, its earlier bytes come back exactly,
    // including nullopt when there was no file.
    if (current == taking.written)
        return taking.before;
    // An empty file that was not there before goes again.
    auto stored = [&taking](QByteArray bytes) -> std::optional<QByteArray> {
        if (bytes.isEmpty() && !taking.before)
            return std::nullopt;
        return bytes;
    };

    // A taking made when there was no file is treated as having an empty earlier document.
    const QByteArray before = taking.before.value_or(QByteArray());
    const MimeAppsList earlier(before);
    const MimeAppsList now(current.value_or(QByteArray()));
    if (const std::optional<QByteArray> undone
        = MimeAppsList::undoEdit(before, taking.written, current.value_or(QByteArray()))) {
        // Undoing lines can still change a key the user added since (a key
        // added below a group header the taking wrote would fall into the
        // group above): only a result that differs in the folder entries alone
        // is taken.
        if (changesOnlyFolderEntries(MimeAppsList(*undone), now, earlier))
            return stored(*undone);
    }

    // The fallback keeps the current file and swaps only the folder keys of both groups for the
    // earlier ones, appended at the ends of the groups in their earlier order; this runs when
    // undoEdit gives nothing or its result touches other keys.
    MimeAppsList document = now;
    for (const QString &group : {viewerGroup, handlerGroup}) {
        document.removeKey(group, folderType);
        for (const MimeAppsList::Entry &entry : earlier.entries(group)) {
            if (entry.key == folderType)
                document.appendEntry(group, folderType, entry.value);
        }
    }
    return stored(document.bytes());
}

std::optional<FolderAssociationPreferences::Failure>
FolderAssociationPreferences::replaceContents(const std::optional<QByteArray> &bytes)
{
    // Reads the current state first, so a failed write can be rolled back to it; an unreadable
    // file is reported with restored true, because nothing has been written.
    const QString location = m_store->location();
    const MimeAppsStore::Contents before = m_store->read();
    if (before.error)
        return Failure{PreferenceError::couldNotSaveLaunchServicesPreference, location, *before.error, true};
    if (std::optional<QString> failure = synchronize(bytes)) {
        const bool restored = restore(before.bytes);
        return Failure{PreferenceError::couldNotSaveLaunchServicesPreference, location, *failure, restored};
    }
    return std::nullopt;
}

std::optional<QString> FolderAssociationPreferences::synchronize(const std::optional<QByteArray> &bytes)
{
    if (std::optional<QString> failure = m_store->write(bytes))
        return failure;
    const MimeAppsStore::Contents check = m_store->read();
    if (check.error)
        return *check.error;
    // Absent and empty bytes both compare as empty, so a store that leaves an empty file where
    // nullopt was asked for still passes the check.
    if (check.bytes.value_or(QByteArray()) != bytes.value_or(QByteArray()))
        return QStringLiteral("the file read back differs from what was written");
    return std::nullopt;
}

bool FolderAssociationPreferences::restore(const std::optional<QByteArray> &bytes)
{
    // The result of the write itself does not matter: what counts is whether
    // the file holds its earlier bytes again.
    m_store->write(bytes);
    const MimeAppsStore::Contents check = m_store->read();
    // Fails when the read-back reports an error or holds other bytes.
    return !check.error && check.bytes.value_or(QByteArray()) == bytes.value_or(QByteArray());
}

std::optional<FolderAssociationPreferences::Failure>
FolderAssociationPreferences::setFolderHandlerBundleIdentifier(const std::optional<QString> &handler,
                                                               const QString &viewer, bool preferViewer)
{
    const QString location = m_store->location();
    const MimeAppsStore::Contents before = m_store->read();
    if (before.error) {
        // Never replace a file we could not read: its lines would be lost.
        return Failure{PreferenceError::couldNotSaveFileViewerPreference, location, *before.error, true};
    }

    // The viewer edit is written first, as its own checked write; when it fails, the error kind
    // names the file viewer preference.
    MimeAppsList withViewer(before.bytes.value_or(QByteArray()));
    if (!viewer.isEmpty())
        replacingFileViewer(withViewer, viewer, preferViewer);
    if (std::optional<QString> failure = synchronize(storedForm(withViewer))) {
        const bool restored = restore(before.bytes);
        return Failure{PreferenceError::couldNotSaveFileViewerPreference, location, *failure, restored};
    }

    // The handler edit starts from the bytes on disk after the viewer write, which synchronize has
    // just verified, not from withViewer.
    const MimeAppsStore::Contents current = m_store->read();
    if (current.error) {
        const bool restored = restore(before.bytes);
        // Each later failure restores before.bytes, which also undoes the viewer write that
        // already succeeded.
        return Failure{PreferenceError::couldNotSaveLaunchServicesPreference, location, *current.error, restored};
    }
    MimeAppsList withHandler(current.bytes.value_or(QByteArray()));
    replacingFolderHandler(withHandler, handler);
    if (std::optional<QString> failure = synchronize(storedForm(withHandler))) {
        const bool restored = restore(before.bytes);
        return Failure{PreferenceError::couldNotSaveLaunchServicesPreference, location, *failure, restored};
    }
    return std::nullopt;
}
