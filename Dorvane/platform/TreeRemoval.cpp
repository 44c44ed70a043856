#include "platform/TreeRemoval.h"

#include "platform/NameClaim.h"
#include "platform/TransferTemporary.h"
#include "platform/TreeCopier.h"
#include "platform/UniqueFd.h"

#include <QByteArrayView>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// The names in the folder open at `dirFd`, read before anything is removed:
// removing while reading a directory stream may skip entries. 0 or an errno.
int namesIn(int dirFd, std::vector<std::string> &names)
{
    DirectoryStream stream(openDirectoryStream(dirFd));
    if (!stream)
        return errno;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(stream.get());
        if (!entry)
            return errno;
        if (!isDotOrDotDot(entry->d_name))
            names.emplace_back(entry->d_name);
    }
}

// How many entries a kept folder holds, each file, link or empty folder
// counting one: what the user would have to look through.
int entriesHeld(int parentFd, const char *name, dev_t device)
{
    UniqueFd dir(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::vector<std::string> names;
    if (!dir.valid() || namesIn(dir.get(), names) != 0 || names.empty())
        return 1;
    int count = 0;
    for (const std::string &child : names) {
        struct stat st;
        if (::fstatat(dir.get(), child.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)
            && st.st_dev == device)
            count += entriesHeld(dir.get(), child.c_str(), device);
        else
            ++count;
    }
    return count;
}

// `st` as it was when its copy was made, for the comparison with the record.
struct stat withStamp(struct stat st, const ChangeStamp &stamp)
{
    st.st_ctim.tv_sec = stamp.ctimeSec;
    st.st_ctim.tv_nsec = stamp.ctimeNsec;
    st.st_mtim.tv_sec = stamp.mtimeSec;
    st.st_mtim.tv_nsec = stamp.mtimeNsec;
    st.st_size = stamp.size;
    return st;
}

// Whether `now` is still the entry `checked`: the same inode of the same
// type, with the same size and modification time.
bool sameEntry(const struct stat &now, const struct stat &checked)
{
    return FileIdentity::of(now) == FileIdentity::of(checked) && (now.st_mode & S_IFMT) == (checked.st_mode & S_IFMT)
        && now.st_size == checked.st_size && now.st_mtim.tv_sec == checked.st_mtim.tv_sec
        && now.st_mtim.tv_nsec == checked.st_mtim.tv_nsec;
}

// Renames `name` in `folderFd` to the fresh name `aside` without replacing
// anything; 0 or an errno (EEXIST: `aside` is taken). Where the file system
// refuses RENAME_NOREPLACE, `aside` is first reserved with an empty file of
// ours, which the rename then replaces. (Never by a link to `aside` and an
// unlink of `name`: that unlink would be by name again.)
int setAside(int folderFd, const char *name, const char *aside, bool noReplaceUnsupported)
{
    if (!noReplaceUnsupported) {
        if (::renameat2(folderFd, name, folderFd, aside, RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EINVAL)
            return errno;
    }
    return NameClaim::placeOverReservation(folderFd, name, folderFd, aside);
}

} // namespace

TreeRemoval::TreeRemoval(Mode mode, dev_t device, const CopyRecord *record, const TransferOptions *options)
    : m_mode(mode)
    , m_device(device)
    , m_record(record)
    , m_options(options)
{
}

void TreeRemoval::note(int error)
{
    if (!firstError)
        firstError = error;
}

void TreeRemoval::keep(Kept &kept, int entries)
{
    if (int(kept.names.size()) < Kept::shown)
        kept.names.push_back(m_relative);
    ++kept.places;
    kept.count += entries;
}

void TreeRemoval::keep(Kept &kept, int parentFd, const char *name, const struct stat &st)
{
    keep(kept, S_ISDIR(st.st_mode) ? entriesHeld(parentFd, name, m_device) : 1);
}

bool TreeRemoval::mayRemove(int parentFd, const char *name, const struct stat &st, int copyParentFd,
                            const char *copyName)
{
    if (m_mode == Mode::MovedSource && m_options && m_options->hooks && m_options->hooks->beforeRemoveSource) {
        if (int error = m_options->hooks->beforeRemoveSource(QByteArray(name))) {
            note(error);
            return false;
        }
    }
    switch (m_mode) {
    case Mode::OwnTemporary:
        return true;
    case Mode::FailedCopy:
        return m_record->isOurs(parentFd, name, nullptr, false);
    case Mode::MovedSource:
        break;
    }
    // Another name of an original whose first name this removal took: that
    // removal moved its change time, nothing else.
    struct stat asCopied = st;
    if (const auto it = m_unlinked.find(st.st_ino); it != m_unlinked.end() && ChangeStamp::of(st) == it->second.after)
        asCopied = withStamp(st, it->second.before);
    if (copyParentFd >= 0 && m_record->standsFor(copyParentFd, copyName, asCopied))
        return true;
    // Why not: the original changed or is new since the copy was made, or
    // its copy is gone (or replaced) meanwhile.
    CopyRecord::Made made;
    const bool copyStands = copyParentFd >= 0 && m_record->isOurs(copyParentFd, copyName, &made);
    if (copyStands || !m_record->copiedFrom(st.st_ino))
        keep(changed, parentFd, name, st);
    else
        keep(copyGone, parentFd, name, st);
    return false;
}

// Removes `name` in `parentFd`; a folder with what it holds, bottom-up,
// never following links and never entering another file system.
void TreeRemoval::remove(int parentFd, const char *name, int copyParentFd, const char *copyName)
{
    const size_t outer = m_relative.size();
    if (!m_relative.empty())
        m_relative += '/';
    m_relative += name;
    removeEntry(parentFd, name, copyParentFd, copyName ? copyName : name);
    m_relative.resize(outer);
}

// Between an entry's check and its removal another program may save a new
// version over it (an editor saves by renaming its new file onto the name):
// removed by name, that version would go without ever having been copied.
// So the entry is first renamed to a private name, without replacing
// anything; what now has that name is looked at again and removed only if
// it is the very entry checked: the same inode, with the same size and
// modification time (the rename moved its change time, nothing else). A new
// version goes back to its name and is kept. What stays undetectable is what
// the check itself cannot see: a rewrite in place to the very same size
// within one clock tick.
//
// Cost: two changes of the folder per file instead of one, which tells in
// large folders only. Measured (Release, 8 cores, quillon-bench copy --move,
// ext4 to tmpfs, on a quiet machine): a tree of 300,000 files in folders of
// 300 moved in 54.0 and 49.7 s by name, 53.8 and 49.6 s so (the orders
// taken in turn); 1,000,000 files in one folder moved in 162 s by name and
// 198 s so (+22%). Removing alone, on ext4, 60,000 files in folders of
// 1,000 took 6% longer so; in folders of 10,000, 19-61% longer. Folders of
// more than `setAsideUpTo` entries therefore keep the removal by name, and
// the gap with it.
void TreeRemoval::unlinkEntry(int parentFd, const char *name, const struct stat &st)
{
    if (m_mode == Mode::OwnTemporary) {
        // Our hidden temporary: no one else's version can be saved into it.
        if (::unlinkat(parentFd, name, 0) != 0 && errno != ENOENT)
            note(errno);
        return;
    }
    const TransferHooks *hooks = m_options ? m_options->hooks : nullptr;
    if (hooks && hooks->afterRemovalCheck)
        hooks->afterRemovalCheck(QByteArray(name));
    if (!m_setAside) {
        unlinkByName(parentFd, name, st);
        return;
    }
    QByteArray aside;
    int error = EEXIST;
    for (int attempt = 0; attempt < 8 && error == EEXIST; ++attempt) {
        aside = asideName();
        error = setAside(parentFd, name, aside.constData(), noReplaceUnsupported());
    }
    if (error) {
        if (error != ENOENT) // gone already: nothing of it is left to remove
            note(error);
        return;
    }
    if (hooks && hooks->afterSetAside)
        hooks->afterSetAside(aside);
    // An original with more names: held, to see what they look like once
    // this one is gone.
    UniqueFd held;
    if (m_mode == Mode::MovedSource && st.st_nlink > 1)
        held = UniqueFd(::openat(parentFd, aside.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat now;
    const bool looked = held.valid() ? ::fstat(held.get(), &now) == 0
                                     : ::fstatat(parentFd, aside.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (looked && !sameEntry(now, st)) { // another version saved meanwhile: it stays
        putBack(parentFd, aside.constData(), name, now, &changed);
        return;
    }
    if (!looked || ::unlinkat(parentFd, aside.constData(), 0) != 0) {
        if (errno != ENOENT) { // not looked at or not removed: back to its name, and the error noted
            note(errno);
            putBack(parentFd, aside.constData(), name, looked ? now : st, nullptr);
        }
        return;
    }
    noteUnlinked(held.get(), st);
}

void TreeRemoval::unlinkByName(int parentFd, const char *name, const struct stat &st)
{
    UniqueFd held;
    if (m_mode == Mode::MovedSource && st.st_nlink > 1)
        held = UniqueFd(::openat(parentFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (::unlinkat(parentFd, name, 0) != 0) {
        if (errno != ENOENT)
            note(errno);
        return;
    }
    noteUnlinked(held.get(), st);
}

void TreeRemoval::noteUnlinked(int heldFd, const struct stat &st)
{
    struct stat after;
    if (heldFd >= 0 && ::fstat(heldFd, &after) == 0 && after.st_ino == st.st_ino && after.st_nlink > 0) {
        const auto it = m_unlinked.find(st.st_ino);
        const ChangeStamp before = it != m_unlinked.end() ? it->second.before : ChangeStamp::of(st);
        m_unlinked[st.st_ino] = {before, ChangeStamp::of(after)};
    }
}

bool TreeRemoval::noReplaceUnsupported() const
{
    return m_options && m_options->hooks && m_options->hooks->noReplaceUnsupported;
}

QByteArray TreeRemoval::asideName()
{
    if (m_asidePrefix.isEmpty()) {
        m_asidePrefix = ".quillon-removing-"
            + QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0') + '-';
    }
    return m_asidePrefix + QByteArray::number(++m_asideCount, 16);
}

void TreeRemoval::putBack(int parentFd, const char *aside, const char *name, const struct stat &st, Kept *kept)
{
    if (NameClaim::placeWithoutReplacing(parentFd, aside, S_ISDIR(st.st_mode), parentFd, name, noReplaceUnsupported())
        == 0) {
        if (kept)
            keep(*kept, parentFd, name, st);
        return;
    }
    // Its name was taken meanwhile (or the rename refused): kept under the
    // private name, which the notice shows among what changed.
    const size_t slash = m_relative.rfind('/');
    const std::string relative = m_relative;
    m_relative.resize(slash == std::string::npos ? 0 : slash + 1);
    m_relative += aside;
    keep(changed, parentFd, aside, st);
    m_relative = relative;
}

void TreeRemoval::removeEntry(int parentFd, const char *name, int copyParentFd, const char *copyName)
{
    struct stat st;
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) // gone already: nothing of it is left to remove
            note(errno);
        return;
    }
    if (m_mode == Mode::MovedSource && name[0] == '.' && TransferTemporary::isTemporary(QByteArrayView(name))) {
        // A copy's temporary inside the moved original: one still under way
        // is its owner's to finish; the leftover of a killed copy of ours
        // goes with its folder.
        static const uid_t user = ::geteuid();
        if (TransferTemporary::inProgress(parentFd, name) || st.st_uid != user) {
            keep(changed, 1); // another operation's copy: one item, whatever it holds
            return;
        }
        removeTemporary(parentFd, QByteArray(name));
        if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            keep(changed, parentFd, name, st);
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (mayRemove(parentFd, name, st, copyParentFd, copyName))
            unlinkEntry(parentFd, name, st);
        return;
    }
    if (st.st_dev != m_device) {
        note(EBUSY); // a mount point: never emptied
        return;
    }
    if (!mayRemove(parentFd, name, st, copyParentFd, copyName))
        return;
    if (m_mode != Mode::MovedSource && (st.st_mode & S_IRWXU) != S_IRWXU) {
        // AT_SYMLINK_NOFOLLOW: should the folder have been swapped for a
        // link meanwhile, nothing it names is changed.
        (void)::fchmodat(parentFd, name, (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
    }
    {
        UniqueFd dir(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir.valid()) {
            if (errno != ENOENT)
                note(errno);
            return;
        }
        // The copy's folder, to check each entry's copy against.
        UniqueFd copyDir;
        if (m_mode == Mode::MovedSource) {
            copyDir = UniqueFd(::openat(copyParentFd, copyName, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!copyDir.valid() || !m_record->isOurs(copyDir.get(), "")) {
                keep(copyGone, parentFd, name, st);
                return;
            }
        }
        std::vector<std::string> names;
        if (const int error = namesIn(dir.get(), names))
            note(error);
        const bool outerSetAside = m_setAside;
        m_setAside = names.size() <= setAsideUpTo;
        for (const std::string &child : names)
            remove(dir.get(), child.c_str(), copyDir.get(), child.c_str());
        m_setAside = outerSetAside;
    }
    // Emptied: the folder itself goes only while its copy still stands.
    if (m_mode == Mode::MovedSource && !m_record->standsFor(copyParentFd, copyName, st)) {
        keep(copyGone, parentFd, name, st);
        return;
    }
    if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0) {
        if (errno == ENOENT)
            return;
        if (errno == ENOTEMPTY && (keptSomething() || firstError || m_mode == Mode::FailedCopy))
            return; // holds what was kept on purpose
        note(errno);
    }
}

void TreeRemoval::removeTemporary(int folderFd, const QByteArray &name)
{
    struct stat st;
    if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    TreeRemoval removal(Mode::OwnTemporary, st.st_dev);
    removal.remove(folderFd, name.constData());
}

bool TreeRemoval::removeMade(int folderFd, const QByteArray &name, const CopyRecord &made,
                             const TransferOptions *options)
{
    struct stat st;
    if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return true;
    TreeRemoval removal(Mode::FailedCopy, st.st_dev, &made, options);
    removal.remove(folderFd, name.constData());
    return ::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0;
}
