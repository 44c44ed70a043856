#include "pane_model/FileItem.h"
#include "FileItemPrinter.h"
#include "pane_model/FileItemLoader.h"
#include "pane_model/FileKindResolver.h"
#include "pane_model/FileSystemService.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using testfiles::writeFile;

void setTimes(const QString &path, qint64 accessSeconds, qint64 modifySeconds)
{
    timespec times[2] = {{accessSeconds, 0}, {modifySeconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

const FileItem *find(const QList<FileItem> &items, const QString &name)
{
    for (const FileItem &item : items) {
        if (item.name == name)
            return &item;
    }
    return nullptr;
}

QString mimeComment(const char *type)
{
    return QMimeDatabase().mimeTypeForName(QString::fromLatin1(type)).comment();
}

} // namespace

TEST(FileItemListing, EntriesCarryKindSizeDatesAndHiddenFlag)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    writeFile(root + "/notes.txt", "hello");
    writeFile(root + "/data.zzqq", "123");
    writeFile(root + "/a.b.zzqq", "");
    writeFile(root + "/plainname", "");
    writeFile(root + "/notes.my ext", "");
    writeFile(root + "/.zzqqrc", "x");
    ASSERT_TRUE(QDir(root).mkdir("sub"));
    ASSERT_EQ(symlink("sub", QFile::encodeName(root + "/linkdir").constData()), 0);
    ASSERT_EQ(symlink("nowhere", QFile::encodeName(root + "/dangling").constData()), 0);
    ASSERT_EQ(symlink("notes.txt", QFile::encodeName(root + "/linkfile").constData()), 0);
    setTimes(root + "/notes.txt", 1'600'000'000, 1'500'000'000);

    const auto listing = FileSystemService::contents(root, true);
    ASSERT_TRUE(listing.ok()) << listing.error().description.toStdString();
    const QList<FileItem> &items = listing.value();
    EXPECT_EQ(items.size(), 10);
    EXPECT_EQ(find(items, "."), nullptr);
    EXPECT_EQ(find(items, ".."), nullptr);

    const FileItem *notes = find(items, "notes.txt");
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->url, root + "/notes.txt");
    EXPECT_FALSE(notes->isDirectory);
    EXPECT_FALSE(notes->isHidden);
    EXPECT_EQ(notes->size, 5);
    EXPECT_EQ(notes->kind, mimeComment("text/plain"));
    ASSERT_TRUE(notes->modifiedAt.has_value());
    EXPECT_EQ(notes->modifiedAt->toSecsSinceEpoch(), 1'500'000'000);
    ASSERT_TRUE(notes->lastOpenedAt.has_value());
    EXPECT_EQ(notes->lastOpenedAt->toSecsSinceEpoch(), 1'600'000'000);
    EXPECT_FALSE(notes->addedAt.has_value());
    EXPECT_TRUE(notes->comments.isEmpty());
    EXPECT_TRUE(notes->tags.isEmpty());
    EXPECT_FALSE(notes->isParentEntry);
    EXPECT_FALSE(notes->isPackage);
    EXPECT_EQ(notes->version, "");
    EXPECT_EQ(notes->sharedBy, "");
    EXPECT_EQ(notes->iCloudStatus, "");

    // Kind fallbacks: unknown extension, only the last extension, none at all,
    // an "extension" with a blank, a dot file.
    const std::pair<const char *, const char *> kinds[] = {
        {"data.zzqq", "ZZQQ file"},   {"a.b.zzqq", "ZZQQ file"}, {"plainname", "Document"},
        {"notes.my ext", "Document"}, {".zzqqrc", "Document"},
    };
    for (const auto &[name, kind] : kinds) {
        const FileItem *item = find(items, name);
        ASSERT_NE(item, nullptr) << name;
        EXPECT_EQ(item->kind, kind) << name;
    }
    EXPECT_TRUE(find(items, ".zzqqrc")->isHidden);

    const FileItem *sub = find(items, "sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->isDirectory);
    EXPECT_EQ(sub->size, 0); // not the 4096 the file system reports
    EXPECT_EQ(sub->kind, "Folder");

    // A link to a folder is a folder; a dangling link is listed as a plain entry;
    // a link to a file describes the link itself.
    const FileItem *linkdir = find(items, "linkdir");
    ASSERT_NE(linkdir, nullptr);
    EXPECT_TRUE(linkdir->isDirectory);
    EXPECT_EQ(linkdir->kind, "Folder");
    EXPECT_EQ(linkdir->url, root + "/linkdir");
    const FileItem *dangling = find(items, "dangling");
    ASSERT_NE(dangling, nullptr);
    EXPECT_FALSE(dangling->isDirectory);
    const FileItem *linkfile = find(items, "linkfile");
    ASSERT_NE(linkfile, nullptr);
    EXPECT_FALSE(linkfile->isDirectory);
    EXPECT_EQ(linkfile->size, qint64(sizeof("notes.txt") - 1));

    // The single-item loader gives the same value as the listing.
    const auto loaded = FileItem::load(root + "/notes.txt");
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, *notes);
    // (Following the link during the listing may have moved the link's own
    // access time, so compare it without the dates.)
    auto reloaded = FileItem::load(root + "/linkdir");
    ASSERT_TRUE(reloaded.has_value());
    reloaded->lastOpenedAt = linkdir->lastOpenedAt;
    EXPECT_EQ(*reloaded, *linkdir);
    EXPECT_FALSE(FileItem::load(root + "/missing").has_value());

    // Without hidden entries the dot file is left out and nothing else.
    const auto visible = FileSystemService::contents(root, false);
    ASSERT_TRUE(visible.ok());
    EXPECT_EQ(visible.value().size(), 9);
    EXPECT_EQ(find(visible.value(), ".zzqqrc"), nullptr);
}

TEST(FileItemListing, CommentAndTagsComeFromExtendedAttributes)
{
    const std::unique_ptr<QTemporaryDir> folder = testfiles::temporaryDirWithExtendedAttributes();
    if (!folder)
        GTEST_SKIP() << "no writable file system here keeps user extended attributes";
    const QTemporaryDir &dir = *folder;
    const QString path = dir.path() + "/tagged.txt";
    writeFile(path, "x");
    const QByteArray encoded = QFile::encodeName(path);
    const QByteArray comment = "  two\n\twords  ";
    ASSERT_EQ(setxattr(encoded.constData(), "user.xdg.comment", comment.constData(), size_t(comment.size()), 0), 0);
    const QByteArray tags = "Blue, Red,,Green";
    ASSERT_EQ(setxattr(encoded.constData(), "user.xdg.tags", tags.constData(), size_t(tags.size()), 0), 0);
    writeFile(dir.path() + "/blank.txt", "");
    const QByteArray blanks = " \t\n ";
    ASSERT_EQ(setxattr(QFile::encodeName(dir.path() + "/blank.txt").constData(), "user.xdg.comment", blanks.constData(),
                       size_t(blanks.size()), 0),
              0);

    // A name that is not valid UTF-8 lists with a replacement character and
    // still gets its own attributes.
    const QByteArray oddName = QFile::encodeName(dir.path()) + "/odd\xff.txt";
    const testfiles::RawNameRemoval removal(dir.path());
    const int fd = open(oddName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(setxattr(oddName.constData(), "user.xdg.comment", "odd", 3, 0), 0);

    // A link to a tagged file has no comment or tags of its own.
    ASSERT_EQ(symlink("tagged.txt", QFile::encodeName(dir.path() + "/link.txt").constData()), 0);
    // A long comment among many attributes: both first buffers are too small.
    writeFile(dir.path() + "/long.txt", "");
    const QByteArray longPath = QFile::encodeName(dir.path() + "/long.txt");
    for (int i = 0; i < 60; ++i) {
        const QByteArray name = "user.quillon-padding-attribute-" + QByteArray::number(i);
        ASSERT_EQ(setxattr(longPath.constData(), name.constData(), "1", 1, 0), 0);
    }
    const QByteArray longComment = QByteArray(700, 'c');
    ASSERT_EQ(setxattr(longPath.constData(), "user.xdg.comment", longComment.constData(), size_t(longComment.size()),
                       0),
              0);

    // The same through the calls relative to the folder and through full paths.
    for (const bool relative : {true, false}) {
        SCOPED_TRACE(relative ? "relative to the folder" : "by full path");
        FileItemLoader::setAttributeCallsRelativeForTesting(relative);
        const auto listing = FileSystemService::contents(dir.path(), false);
        FileItemLoader::setAttributeCallsRelativeForTesting(true);
        ASSERT_TRUE(listing.ok());
        const FileItem *odd = find(listing.value(), QStringLiteral("odd\uFFFD.txt"));
        ASSERT_NE(odd, nullptr);
        EXPECT_EQ(odd->comments, "odd");
        const FileItem *item = find(listing.value(), "tagged.txt");
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->comments, "two words");
        EXPECT_EQ(item->tags, QStringList({"Blue", "Red", "Green"}));
        EXPECT_EQ(find(listing.value(), "blank.txt")->comments, "");
        ASSERT_NE(find(listing.value(), "link.txt"), nullptr);
        EXPECT_EQ(find(listing.value(), "link.txt")->comments, "");
        EXPECT_TRUE(find(listing.value(), "link.txt")->tags.isEmpty());
        ASSERT_NE(find(listing.value(), "long.txt"), nullptr);
        EXPECT_EQ(find(listing.value(), "long.txt")->comments, QString::fromLatin1(longComment));
        const auto single = FileItem::load(dir.path() + "/tagged.txt");
        ASSERT_TRUE(single.has_value());
        EXPECT_EQ(single->tags, QStringList({"Blue", "Red", "Green"}));
    }
    // A listing that leaves them out has none, and the rest is the same.
    const auto without = FileSystemService::listing(dir.path(), false, false);
    ASSERT_TRUE(without.ok());
    ASSERT_NE(find(without.value(), "tagged.txt"), nullptr);
    EXPECT_EQ(find(without.value(), "tagged.txt")->comments, "");
    EXPECT_TRUE(find(without.value(), "tagged.txt")->tags.isEmpty());
    EXPECT_EQ(find(without.value(), "odd\uFFFD.txt")->comments, "");

    const auto listing = FileSystemService::contents(dir.path(), false);
    ASSERT_TRUE(listing.ok());
    const FileItem *item = find(listing.value(), "tagged.txt");
    ASSERT_NE(item, nullptr);
    FileItem stripped = *item;
    stripped.comments = QString();
    stripped.tags.clear();
    EXPECT_EQ(*find(without.value(), "tagged.txt"), stripped);

    // Same identity, different tags: different values.
    FileItem untagged = *item;
    untagged.tags.clear();
    EXPECT_NE(untagged, *item);
    EXPECT_EQ(untagged.id(), item->id());
    FileItem same = *item;
    EXPECT_EQ(same, *item);
    EXPECT_EQ(qHash(same), qHash(*item));
}

TEST(FileItemListing, ManyEntriesAreAllReadOnce)
{
    // Large folders are read on several threads: every entry must come back
    // exactly once with its own path and metadata.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int count = 6000;
    for (int i = 0; i < count; ++i) {
        const QByteArray path = QFile::encodeName(dir.path() + QStringLiteral("/f%1.zzq%2").arg(i).arg(i % 3));
        const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "abcdefgh", size_t(i % 8)), i % 8);
        close(fd);
    }
    const auto listing = FileSystemService::contents(dir.path(), true);
    ASSERT_TRUE(listing.ok());
    ASSERT_EQ(listing.value().size(), count);
    QSet<QString> seen;
    for (const FileItem &item : listing.value()) {
        const int index = item.name.mid(1, item.name.indexOf('.') - 1).toInt();
        EXPECT_EQ(item.url, dir.path() + "/" + item.name);
        EXPECT_EQ(item.size, index % 8) << item.name.toStdString();
        EXPECT_EQ(item.kind, QStringLiteral("ZZQ%1 file").arg(index % 3));
        seen.insert(item.name);
    }
    EXPECT_EQ(seen.size(), count);

    // No per-entry copies: each name is the end of its own path's text, and
    // entries of one kind share one kind text (three kinds here; each reading
    // thread may make its own three).
    QSet<const void *> kindTexts;
    for (const FileItem &item : listing.value()) {
        EXPECT_EQ(item.name.data_ptr().d, item.url.data_ptr().d) << item.name.toStdString();
        EXPECT_EQ(item.name.constData(), item.url.constData() + item.url.size() - item.name.size());
        kindTexts.insert(QString(item.kind).constData());
    }
    EXPECT_LE(kindTexts.size(), 3 * 16);
}

// The paths of a listing are written one after the other into shared blocks:
// changing one never shows in its neighbours, each is NUL-terminated where it
// ends, and one kept alone outlives the rest and can still grow.
TEST(FileItemListing, PathsInOneBlockStayApart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int count = 600; // a few blocks' worth
    for (int i = 0; i < count; ++i)
        writeFile(dir.path() + QStringLiteral("/entry-%1.txt").arg(i), "");
    std::optional<FileItem> kept;
    QString keptPath;
    {
        // Fresh memory is mostly zeros; fill it so that a missing NUL shows.
        mallopt(M_PERTURB, 0x5a);
        const auto listing = FileSystemService::contents(dir.path(), true);
        mallopt(M_PERTURB, 0);
        ASSERT_TRUE(listing.ok());
        QList<FileItem> items = listing.value();
        ASSERT_EQ(items.size(), count);
        std::vector<QString> paths; // deep copies, made before any change
        for (const FileItem &item : items) {
            ASSERT_EQ(item.url.utf16()[item.url.size()], 0) << item.url.toStdString();
            paths.push_back(QString(item.url.constData(), item.url.size()));
            EXPECT_EQ(item.url, dir.path() + QLatin1Char('/') + item.name);
        }
        const struct {
            int at;
            std::function<void(FileItem &)> change;
            std::function<QString(const QString &)> expectedPath;
        } changes[] = {
            {10, [](FileItem &i) { i.url.append(QStringLiteral("-longer")); },
             [](const QString &p) { return p + QStringLiteral("-longer"); }},
            {11, [](FileItem &i) { i.url.chop(3); }, [](const QString &p) { return p.chopped(3); }},
            {12, [](FileItem &i) { i.url[0] = QLatin1Char('#'); },
             [](const QString &p) { return QLatin1Char('#') + p.mid(1); }},
            {13, [](FileItem &i) { i.url.resize(i.url.size() + 300, QLatin1Char('x')); },
             [](const QString &p) { return p + QString(300, QLatin1Char('x')); }},
            {14, [](FileItem &i) { i.name.replace(0, 1, QStringLiteral("Q")); }, [](const QString &p) { return p; }},
        };
        for (const auto &c : changes)
            c.change(items[c.at]);
        for (int i = 0; i < count; ++i) {
            QString expected = paths[size_t(i)];
            for (const auto &c : changes) {
                if (c.at == i)
                    expected = c.expectedPath(expected);
            }
            EXPECT_EQ(items[i].url, expected) << i;
            EXPECT_EQ(listing.value()[i].url, paths[size_t(i)]) << i;
            if (i != 14) {
                EXPECT_TRUE(paths[size_t(i)].endsWith(QLatin1Char('/') + items[i].name)) << i;
            }
        }
        EXPECT_TRUE(items[14].name.startsWith(QLatin1Char('Q')));
        kept = listing.value()[300];
        keptPath = paths[300];
    }
    // The last holder of its block: it may write where its neighbours were.
    kept->name = QString();
    kept->url.append(QStringLiteral("/and/more"));
    EXPECT_EQ(kept->url, keptPath + QStringLiteral("/and/more"));
}

// A name that shares its path's text behaves as a text of its own: it
// outlives the path, and changing either one leaves the other as it was.
TEST(FileItemCompactFields, NameSharingThePathIsAnIndependentText)
{
    const QString folder = QStringLiteral("/home/u/Docs");
    const QString entry = QStringLiteral("Report ünï.txt");
    const auto make = [&] {
        FileItem item;
        item.setPathAndTrailingName(folder + QLatin1Char('/') + entry, folder.size() + 1);
        return item;
    };

    FileItem item = make();
    EXPECT_EQ(item.url, folder + "/" + entry);
    EXPECT_EQ(item.name, entry);
    EXPECT_EQ(item.name.utf16()[item.name.size()], u'\0');

    const QString keptPath = item.url;
    item.name.append(QStringLiteral(".bak")); // shared: detaches
    EXPECT_EQ(item.name, entry + ".bak");
    EXPECT_EQ(item.url, keptPath);
    EXPECT_EQ(keptPath, folder + "/" + entry);

    // The name as the only owner of the block may grow at either end.
    item = make();
    QString name = item.name;
    item = FileItem();
    name.prepend(QStringLiteral("Old "));
    name.append(QStringLiteral("~"));
    EXPECT_EQ(name, "Old " + entry + "~");
    name.replace(0, 4, QString());
    name.chop(1);
    EXPECT_EQ(name, entry);

    // The path given up while its name stays.
    item = make();
    item.url = QStringLiteral("/elsewhere");
    EXPECT_EQ(item.name, entry);
    FileItem copy = item;
    EXPECT_EQ(copy, item);
    EXPECT_EQ(qHash(copy), qHash(item));

    // A name from the start of the path, and an empty one.
    item.setPathAndTrailingName(QStringLiteral("x"), 0);
    EXPECT_EQ(item.name, "x");
    item.setPathAndTrailingName(QStringLiteral("/a/"), 3);
    EXPECT_TRUE(item.name.isEmpty());
}

TEST(FileItemCompactFields, TagsReadAsAList)
{
    FileItem item;
    EXPECT_TRUE(item.tags.isEmpty());
    EXPECT_EQ(item.tags.join(QStringLiteral(", ")), QString());
    item.tags = QStringList{"Red", "Blue"};
    item.tags.append("Green");
    EXPECT_EQ(item.tags.size(), 3);
    EXPECT_EQ(item.tags.join(','), "Red,Blue,Green");
    EXPECT_EQ(item.tags, QStringList({"Red", "Blue", "Green"}));

    FileItem copy = item;
    copy.tags.append("Grey"); // the copy's list only
    EXPECT_EQ(item.tags.size(), 3);
    EXPECT_NE(copy, item);
    copy.tags = QStringList{"Red", "Blue", "Green"};
    EXPECT_EQ(copy, item);
    EXPECT_EQ(qHash(copy), qHash(item));
    copy.tags.clear();
    EXPECT_TRUE(copy.tags.isEmpty());
    EXPECT_EQ(copy.tags, FileItem().tags);

    // The fields with no source on this platform read as empty texts.
    EXPECT_EQ(QString(item.version), QString());
    EXPECT_TRUE(item.sharedBy.isEmpty());
    EXPECT_EQ(item.iCloudStatus, "");
}

TEST(FileKindResolver, CachedKindsAgreeWithTheMimeDatabase)
{
    // Names that reach the database's literal and wildcard patterns, case-
    // sensitive patterns and multi-part extensions, asked in an order where a
    // cache keyed carelessly would hand one name's kind to another.
    const QStringList names = {
        "notes.md",
        "README.md",
        "other.md",
        "README",
        "Makefile",
        "makefile.inc",
        "x.tar.gz",
        "y.gz",
        "z.tar.gz",
        "main.C",
        "main.c",
        "other.C",
        "backup~",
        "notes.txt~",
        "page.1",
        "page.9",
        "libx.so.1",
        "CMakeLists.txt",
        "list.txt",
        "photo.JPG",
        "photo.jpg",
        "plain",
        "core",
        "Core",
        ".bashrc",
        "archive.zip",
        "data.zzqq",
        "x.ZZQQ",
        "file.",
        "..hidden.txt",
        "Report 1.pdf",
        "a.b.c.d.json",
        "meson.build",
        "other.build",
        "pom.xml",
        "feed.xml",
        // A dot file shares its text from the first dot on with a name that
        // has a base, yet only the latter has an extension.
        "b.zzqqrc",
        ".zzqqrc",
        ".zzqqsh",
        "c.zzqqsh",
        "d..zzqq",
        "..zzqq",
        // Wildcard patterns beyond "*.ext" (character classes, a "*" inside),
        // names that nearly match them, and whole names that win over their
        // extension.
        "x.anim3",
        "x.ANIMJ",
        "x.animk",
        "123.vdr",
        "12a.vdr",
        "libx.so.12.3",
        "libx.SO.1",
        "libx.so.",
        "page.0",
        "SConstruct",
        "sconscript.py",
        "notes,v",
        "50%",
        "a[1].c",
        "[x].txt",
        "meson_options.txt",
        "winmail.dat",
        "Gnumakefile",
    };
    FileKindResolver resolver;
    for (int round = 0; round < 2; ++round) {
        for (const QString &name : names)
            EXPECT_EQ(resolver.kind(name), FileKindResolver::uncachedKind(name)) << name.toStdString();
    }
    EXPECT_EQ(resolver.kind("data.zzqq"), "ZZQQ file");
    EXPECT_EQ(resolver.kind("plain"), "Document");
}

TEST(FileItemParent, ParentEntryOfFolders)
{
    EXPECT_FALSE(FileItem::parent("/").has_value());
    const std::pair<const char *, const char *> cases[] = {
        {"/Users", "/"},
        {"/Users/a/", "/Users"},
        {"/Users/a", "/Users"},
        {"/a/b/c", "/a/b"},
    };
    for (const auto &[folder, up] : cases) {
        const auto parent = FileItem::parent(folder);
        ASSERT_TRUE(parent.has_value()) << folder;
        EXPECT_EQ(parent->url, up) << folder;
        EXPECT_EQ(parent->name, "..");
        EXPECT_TRUE(parent->isDirectory);
        EXPECT_TRUE(parent->isParentEntry);
        EXPECT_EQ(parent->kind, "Parent folder");
        EXPECT_EQ(parent->size, 0);
        EXPECT_FALSE(parent->modifiedAt || parent->createdAt || parent->lastOpenedAt || parent->addedAt);
    }
}

TEST(FileItemParent, MetadataTextIsNormalised)
{
    EXPECT_EQ(FileItem::normalizedMetadataString("  two\n\twords  "), "two words");
    EXPECT_EQ(FileItem::normalizedMetadataString("   "), "");
    EXPECT_EQ(FileItem::normalizedMetadataString(QStringLiteral("a\u00a0\u2003b")), "a b");
}

namespace {

// The compact date and text fields read exactly like the optional date and the
// text they hold: absent, invalid, before and after the epoch, empty and not.
TEST(FileItemCompactFields, ReadBackWhatWasStored)
{
    const std::optional<QDateTime> dates[] = {
        std::nullopt,
        QDateTime(),
        QDateTime::fromMSecsSinceEpoch(0, Qt::UTC),
        QDateTime::fromMSecsSinceEpoch(-86'400'123, Qt::UTC),
        QDateTime::fromMSecsSinceEpoch(1'700'000'000'456, Qt::UTC),
    };
    for (const std::optional<QDateTime> &date : dates) {
        FileItem item;
        item.modifiedAt = date;
        const std::optional<QDateTime> back = item.modifiedAt;
        EXPECT_EQ(back, date);
        EXPECT_EQ(item.modifiedAt.has_value(), date.has_value());
        if (date && date->isValid()) {
            EXPECT_EQ(item.modifiedAt->toMSecsSinceEpoch(), date->toMSecsSinceEpoch());
        }
        if (date) {
            EXPECT_EQ((*item.modifiedAt).isValid(), date->isValid());
        }
        FileItem other = item;
        EXPECT_EQ(other, item);
        EXPECT_EQ(qHash(other), qHash(item));
    }
    FileItem a, b;
    a.modifiedAt = QDateTime::fromMSecsSinceEpoch(5, Qt::UTC);
    EXPECT_NE(a, b);

    for (const QString &text : {QString(), QStringLiteral("x"), QStringLiteral("a longer comment")}) {
        FileItem item;
        item.comments = text;
        EXPECT_EQ(QString(item.comments), text);
        EXPECT_EQ(item.comments.isEmpty(), text.isEmpty());
        FileItem other;
        other.comments = QString(text); // a separate copy of the same text
        EXPECT_EQ(other, item);
        EXPECT_EQ(qHash(other), qHash(item));
    }
    a = b;
    a.comments = QStringLiteral("note");
    EXPECT_NE(a, b);
}

} // namespace
