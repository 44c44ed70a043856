#pragma once

#include "platform/PathNames.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// Small file fixtures shared by the test suites.
namespace testfiles {

enum class FileMode { plain, executable };

// Creates the file's folder if needed, creates or truncates the file and
// writes the content; an executable file gets every execute bit. Fails the
// test and returns false when any step fails.
inline bool writeFile(const QString &path, const QByteArray &content, FileMode mode = FileMode::plain)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
        return false;
    }
    if (file.write(content) != content.size()) {
        ADD_FAILURE() << "short write to " << path.toStdString();
        return false;
    }
    file.close();
    if (mode == FileMode::executable
        && !file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup
                                | QFile::ExeOther)) {
        ADD_FAILURE() << "cannot make " << path.toStdString() << " executable";
        return false;
    }
    return true;
}

// The file's content, or "<unreadable>".
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// Every name in the folder, hidden ones included, sorted.
inline QStringList entries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// Folders a test may make temporary folders in: the temporary folder first,
// then others that often lie on other file systems (the build folder, a disk
// and a memory file system), so that a test finds what it needs whatever
// file system TMPDIR is on.
inline QStringList scratchRoots()
{
    return {QDir::tempPath(), QCoreApplication::applicationDirPath(), QStringLiteral("/var/tmp"),
            QStringLiteral("/dev/shm")};
}

// A new temporary folder, under the first scratch root that `fits`; none
// (nullptr) when no root does.
template <typename Fits>
std::unique_ptr<QTemporaryDir> temporaryDirWhere(Fits fits)
{
    for (const QString &root : scratchRoots()) {
        auto dir = std::make_unique<QTemporaryDir>(root + QStringLiteral("/quillon-test-XXXXXX"));
        if (dir->isValid() && fits(dir->path()))
            return dir;
    }
    return nullptr;
}

// A temporary folder on a file system other than the one of `path`.
inline std::unique_ptr<QTemporaryDir> temporaryDirOnAnotherFileSystem(const QString &path)
{
    struct stat here {
    };
    if (::stat(QFile::encodeName(path).constData(), &here) != 0)
        return nullptr;
    return temporaryDirWhere([&](const QString &candidate) {
        struct stat there {
        };
        return ::stat(QFile::encodeName(candidate).constData(), &there) == 0 && there.st_dev != here.st_dev;
    });
}

// A temporary folder on a file system that keeps user extended attributes
// (tmpfs before Linux 6.6 refuses them).
inline std::unique_ptr<QTemporaryDir> temporaryDirWithExtendedAttributes()
{
    return temporaryDirWhere([](const QString &candidate) {
        const QByteArray folder = QFile::encodeName(candidate);
        return ::setxattr(folder.constData(), "user.quillon-test", "1", 1, 0) == 0;
    });
}

// Removes everything inside `folder` when it goes out of scope, by POSIX calls
// on the names' bytes. QTemporaryDir removes by decoded text and leaves behind
// a name that is not valid UTF-8 (and so the folder holding it); a test that
// makes such names keeps one of these, made after its temporary folder.
class RawNameRemoval
{
public:
    explicit RawNameRemoval(const QString &folder) : m_folder(QFile::encodeName(folder)) {}
    RawNameRemoval(const RawNameRemoval &) = delete;
    RawNameRemoval &operator=(const RawNameRemoval &) = delete;
    ~RawNameRemoval()
    {
        // Depth first, links not followed; the folder itself stays for its owner.
        ::nftw(
            m_folder.constData(),
            [](const char *path, const struct stat *, int, struct FTW *walk) {
                if (walk->level > 0)
                    ::remove(path);
                return 0;
            },
            16, FTW_DEPTH | FTW_PHYS);
    }

private:
    QByteArray m_folder;
};

// Writes `content` to a new file at the path's bytes (a name that is not
// valid UTF-8 has no QString path). Fails the test and returns false on error.
inline bool writeRawFile(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const bool written = fd >= 0 && ::write(fd, content.constData(), size_t(content.size())) == content.size();
    if (fd >= 0)
        ::close(fd);
    if (!written)
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return written;
}

// The file's content read by the path's bytes, or "<missing>".
inline QByteArray readRawFile(const QByteArray &path)
{
    QFile file;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return "<missing>";
    }
    return file.readAll();
}

// Entries whose names look alike, made in a folder by their bytes:
//   ok\xEF\xBF\xBDname/inside   a folder whose name really holds U+FFFD
//   file\xEF\xBF\xBD.txt        "valid", a file whose name really holds U+FFFD
//   bad\xEF\xBF\xBD             "look-alike", the same
//   bad\xFF                     "raw", a name that is not valid UTF-8
// The last two both show as "bad\uFFFD". Keep a RawNameRemoval for the folder:
// QTemporaryDir cannot remove "bad\xFF".
struct LookAlikeNames {
    explicit LookAlikeNames(const QString &folder)
        : folderBytes(QFile::encodeName(folder))
        , okFolder(folder + QStringLiteral("/ok\uFFFDname"))
        , validFile(folder + QStringLiteral("/file\uFFFD.txt"))
        , lookAlike(folder + QStringLiteral("/bad\uFFFD"))
        , raw(PathNames::fromDisk(folderBytes + rawName))
    {
    }

    // Makes the entries; fails the test and returns false when a step fails.
    bool make() const
    {
        if (::mkdir(folderBytes + "/ok\xEF\xBF\xBDname", 0755) != 0) {
            ADD_FAILURE() << "cannot make the folder ok\uFFFDname";
            return false;
        }
        return writeRawFile(folderBytes + "/ok\xEF\xBF\xBDname/inside", "inside")
            && writeRawFile(folderBytes + "/file\xEF\xBF\xBD.txt", "valid")
            && writeRawFile(folderBytes + "/bad\xEF\xBF\xBD", "look-alike")
            && writeRawFile(folderBytes + rawName, "raw");
    }

    // The contents of the pair, by their bytes.
    QByteArray rawContent() const { return readRawFile(folderBytes + rawName); }
    QByteArray lookAlikeContent() const { return readRawFile(folderBytes + "/bad\xEF\xBF\xBD"); }

    static constexpr const char *rawName = "/bad\xFF";
    QByteArray folderBytes;
    QString okFolder;
    QString validFile;
    QString lookAlike;
    QString raw; // the path a listing gives "bad\xFF"
};

} // namespace testfiles
