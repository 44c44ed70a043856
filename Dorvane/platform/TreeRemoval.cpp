#include "platform/TreeRemoval.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

void TreeRemoval::note(int error)
{
    if (!firstError)
        firstError = error;
}

void TreeRemoval::keep()
{
    keptSomething = true;
    if (int(keptNames.size()) < keptNamesShown)
        keptNames.push_back(m_relative);
    ++keptCount;
}

bool TreeRemoval::mayRemove(const char *name, const struct stat &st)
{
    if (options && options->hooks && options->hooks->beforeRemoveSource) {
        if (int error = options->hooks->beforeRemoveSource(QByteArray(name))) {
            note(error);
            return false;
        }
    }
    if (!copied)
        return true;
    const auto it = copied->find(st.st_ino);
    // A folder counts by identity (what it holds is checked entry by
    // entry); anything else must be unchanged since it was copied.
    if (it == copied->end() || (!S_ISDIR(st.st_mode) && !(it->second == ChangeStamp::of(st)))) {
        keep();
        return false;
    }
    return true;
}

// Removes `name` in `parentFd`; a folder with what it holds, bottom-up,
// never following links and never entering another file system.
void TreeRemoval::remove(int parentFd, const char *name)
{
    const size_t outer = m_relative.size();
    if (!m_relative.empty())
        m_relative += '/';
    m_relative += name;
    removeEntry(parentFd, name);
    m_relative.resize(outer);
}

void TreeRemoval::removeEntry(int parentFd, const char *name)
{
    struct stat st;
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        note(errno);
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (mayRemove(name, st) && ::unlinkat(parentFd, name, 0) != 0)
            note(errno);
        return;
    }
    if (st.st_dev != device) {
        note(EBUSY); // a mount point: never emptied
        return;
    }
    if (!mayRemove(name, st))
        return;
    if (ownTree && (st.st_mode & S_IRWXU) != S_IRWXU) {
        // AT_SYMLINK_NOFOLLOW: should the folder have been swapped for a
        // link meanwhile, nothing it names is changed.
        (void)::fchmodat(parentFd, name, (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
    }
    {
        UniqueFd dir(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir.valid()) {
            note(errno);
            return;
        }
        // Read the names first: removing while reading a directory
        // stream may skip entries.
        std::vector<std::string> names;
        DirectoryStream stream(openDirectoryStream(dir.get()));
        if (!stream) {
            note(errno);
            return;
        }
        for (;;) {
            errno = 0;
            const dirent *entry = ::readdir(stream.get());
            if (!entry) {
                if (errno)
                    note(errno);
                break;
            }
            if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, ".."))
                names.emplace_back(entry->d_name);
        }
        stream.reset(); // before the walk goes deeper
        for (const std::string &child : names)
            remove(dir.get(), child.c_str());
    }
    if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0) {
        if (errno == ENOTEMPTY && (keptSomething || firstError))
            return; // holds what was kept on purpose
        note(errno);
    }
}

void TreeRemoval::removeTemporary(int folderFd, const QByteArray &name)
{
    struct stat st;
    if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    TreeRemoval removal;
    removal.device = st.st_dev;
    removal.ownTree = true;
    removal.remove(folderFd, name.constData());
}
