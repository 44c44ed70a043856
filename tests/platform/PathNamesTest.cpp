#include "platform/PathNames.h"

#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(PathNames, StandardFormsAndTheirRelativeRules)
{
    const QString cwd = QDir::currentPath();
    const struct {
        QString in;
        QString kept;        // standardized
        QString fromRoot;    // standardizedFromRoot
        QString fromWorking; // standardizedFromWorkingFolder
    } cases[] = {
        {"/a/b", "/a/b", "/a/b", "/a/b"},
        {"/a/./b/", "/a/b", "/a/b", "/a/b"},
        {"//a//c/../b", "/a/b", "/a/b", "/a/b"},
        {"/", "/", "/", "/"},
        {"/..", "/", "/", "/"},
        {"/../../a/..", "/", "/", "/"},
        {"/../a", "/a", "/a", "/a"},
        {"/..x", "/..x", "/..x", "/..x"},
        {"rel/./x", "rel/x", "/rel/x", cwd + "/rel/x"},
        {"../up", "../up", "/up", QDir::cleanPath(cwd + "/../up")},
        {"", "", "/", cwd},
        {":res", ":res", "/:res", cwd + "/:res"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PathNames::standardized(c.in), c.kept) << c.in.toStdString();
        EXPECT_EQ(PathNames::standardizedFromRoot(c.in), c.fromRoot) << c.in.toStdString();
        EXPECT_EQ(PathNames::standardizedFromWorkingFolder(c.in), c.fromWorking) << c.in.toStdString();
    }
}

TEST(PathNames, LastComponentAndParent)
{
    const struct {
        QString path;
        QString name;
        QString parent;
    } cases[] = {
        {"/", "/", "/"},          {"/a", "a", "/"}, {"/a/b", "b", "/a"}, {"/a/b/", "b", "/a"},
        {"/a/./b/..", "..", "/"}, {"a", "a", ""},   {"a/b", "b", "a"},   {"", "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PathNames::fileName(c.path), c.name) << c.path.toStdString();
        EXPECT_EQ(PathNames::parentPath(c.path), c.parent) << c.path.toStdString();
    }
    EXPECT_EQ(PathNames::appending("/", "a"), "/a");
    EXPECT_EQ(PathNames::appending("/x", "a"), "/x/a");
}

// A shell's folder report and a dropped or opened URL follow one rule.
TEST(PathNames, FileUrlsNameLocalPathsOnlyForThisMachine)
{
    const QString host = PathNames::machineHostName();
    const struct {
        QString url;
        QString path;
    } cases[] = {
        {QStringLiteral("file:///Users/ruz/"), QStringLiteral("/Users/ruz")},
        {QStringLiteral("file:///tmp/a%20b/../c/./d"), QStringLiteral("/tmp/c/d")},
        {QStringLiteral("file:///"), QStringLiteral("/")},
        {QStringLiteral("file:///../x"), QStringLiteral("/x")},
        {QStringLiteral("file://localhost/tmp/x"), QStringLiteral("/tmp/x")},
        {QStringLiteral("file://") + host + QStringLiteral("/tmp/y"), QStringLiteral("/tmp/y")},
        {QStringLiteral("file://") + host.toUpper() + QStringLiteral("/tmp/y"), QStringLiteral("/tmp/y")},
        {QStringLiteral("file:///tmp/%C3%A9t%C3%A9"), QString::fromUtf8("/tmp/\xc3\xa9t\xc3\xa9")},
        // Bytes that are not UTF-8 keep a path of their own, never the look-alike's.
        {QStringLiteral("file:///tmp/bad%FF"), QStringLiteral("/tmp/bad") + QChar(0xDCFF)},
        {QStringLiteral("file:///tmp/bad%EF%BF%BD"), QStringLiteral("/tmp/bad\uFFFD")},
        {QStringLiteral("file://other-machine.example/tmp/x"), QString()},
        {QStringLiteral("http://example.com/tmp"), QString()},
        {QStringLiteral("/just/a/path"), QString()},
        {QStringLiteral("file:relative"), QString()},
        {QStringLiteral("file:///tmp/nul%00here"), QString()},
        {QString(), QString()},
        {QStringLiteral("::not a url::"), QString()},
    };
    const QString base = QStringLiteral("/base");
    for (const auto &c : cases) {
        EXPECT_EQ(PathNames::localPathOfFileUrl(c.url.toUtf8(), host), c.path) << qPrintable(c.url);
        EXPECT_EQ(PathNames::localPathOfFileUrl(QUrl(c.url)), c.path) << qPrintable(c.url);
        if (c.url != QLatin1String("file:relative")) {
            EXPECT_EQ(PathNames::localPathOfFileUrlArgument(c.url, base), c.path) << qPrintable(c.url);
        }
    }
    // An argument names a path relative to the folder it was given in, and a
    // byte of its own that is not UTF-8 stays that byte.
    EXPECT_EQ(PathNames::localPathOfFileUrlArgument(u"file:relative", base), "/base/relative");
    EXPECT_EQ(PathNames::localPathOfFileUrlArgument(u"file:../up/x", base), "/up/x");
    EXPECT_EQ(PathNames::localPathOfFileUrlArgument(QStringLiteral("file:caf") + QChar(0xDCE9), base),
              QStringLiteral("/base/caf") + QChar(0xDCE9));
    EXPECT_EQ(PathNames::localPathOfFileUrlArgument(u"file:", base), QString());
    // Text a shell writes is read as it comes: "#" and "?" are part of the path.
    EXPECT_EQ(PathNames::localPathOfFileUrl("file:///tmp/a#b?c", host), "/tmp/a#b?c");
    EXPECT_EQ(PathNames::localPathOfFileUrl(QUrl::fromLocalFile("/tmp/a#b?c")), "/tmp/a#b?c");
    EXPECT_EQ(PathNames::localPathOfFileUrl("file://MyHost/srv", u"myhost"), "/srv");
}

// A name is bytes: valid UTF-8 reads as its text, U+FFFD included; every
// other byte sequence gets a text of its own that tells it is not text and
// goes back to exactly its bytes.
TEST(PathNames, NamesThatAreNotTextKeepTheirOwnBytes)
{
    const struct {
        QByteArray bytes;
        QString shown;
        bool undecoded;
    } cases[] = {
        {"/tmp/plain", QStringLiteral("/tmp/plain"), false},
        {"/tmp/caf\xC3\xA9 \xF0\x9F\x98\x80", QString::fromUtf8("/tmp/caf\xC3\xA9 \xF0\x9F\x98\x80"), false},
        {"/tmp/bad\xEF\xBF\xBD", QStringLiteral("/tmp/bad\uFFFD"), false},
        {"/tmp/bad\xFF", QStringLiteral("/tmp/bad\uFFFD"), true},
        {"/tmp/caf\xE9 x", QStringLiteral("/tmp/caf\uFFFD x"), true},                     // Latin-1
        {"/tmp/\xC0\xAF", QStringLiteral("/tmp/\uFFFD\uFFFD"), true},                     // an overlong "/"
        {"/tmp/\xED\xA0\x80z", QStringLiteral("/tmp/\uFFFD\uFFFD\uFFFDz"), true},         // a surrogate
        {"/tmp/cut\xE2\x82", QStringLiteral("/tmp/cut\uFFFD\uFFFD"), true},               // a sequence cut short
        {"/tmp/\xF4\x90\x80\x80", QStringLiteral("/tmp/\uFFFD\uFFFD\uFFFD\uFFFD"), true}, // past U+10FFFF
        {"/tmp/\xFF\xEF\xBF\xBD\xC3\xA9", QString::fromUtf8("/tmp/\xEF\xBF\xBD\xEF\xBF\xBD\xC3\xA9"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        bool undecoded = !c.undecoded;
        const QString text = PathNames::fromDisk(c.bytes, &undecoded);
        EXPECT_EQ(undecoded, c.undecoded);
        EXPECT_EQ(PathNames::holdsUndecodedBytes(text), c.undecoded);
        EXPECT_EQ(PathNames::displayed(text), c.shown);
        EXPECT_EQ(PathNames::toDisk(text), c.bytes);
        EXPECT_EQ(PathNames::fromDisk(c.bytes), text);
        if (!c.undecoded) {
            EXPECT_EQ(text, QFile::decodeName(c.bytes));
        }
    }
    // The pair that looks alike stays two paths.
    EXPECT_NE(PathNames::fromDisk("/tmp/bad\xFF"), PathNames::fromDisk("/tmp/bad\xEF\xBF\xBD"));
    EXPECT_NE(PathNames::fromDisk("/tmp/bad\xFF"), PathNames::fromDisk("/tmp/bad\xFE"));
    // A surrogate pair is text, also where its second half has the value of
    // an undecoded byte (U+10080 is U+D800 U+DC80).
    EXPECT_FALSE(PathNames::holdsUndecodedBytes(QString::fromUtf8("/tmp/\xF0\x90\x82\x80")));
    EXPECT_EQ(PathNames::toDisk(QString::fromUtf8("/tmp/\xF0\x90\x82\x80")), "/tmp/\xF0\x90\x82\x80");
}

// The current folder and file URLs keep the bytes of a name that is not valid
// UTF-8, as listings do: read back, they name that folder, never a look-alike
// whose name really holds U+FFFD.
TEST(PathNames, TheWorkingFolderAndFileUrlsKeepNamesThatAreNotText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const testfiles::RawNameRemoval removal(dir.path());
    const QByteArray raw = QFile::encodeName(dir.path()) + "/caf\xE9";
    ASSERT_EQ(::mkdir(raw.constData(), 0700), 0);
    ASSERT_EQ(::mkdir((QFile::encodeName(dir.path()) + "/caf\xEF\xBF\xBD").constData(), 0700), 0);
    const QString listed = PathNames::fromDisk(raw);

    const QString before = PathNames::workingFolder();
    ASSERT_EQ(::chdir(raw.constData()), 0);
    const QString working = PathNames::workingFolder();
    const QString relative = PathNames::standardizedFromWorkingFolder(QStringLiteral("inside"));
    ASSERT_EQ(::chdir(PathNames::toDisk(before).constData()), 0);
    EXPECT_EQ(working, listed);
    EXPECT_EQ(relative, listed + QStringLiteral("/inside"));

    const QUrl url = PathNames::fileUrl(listed + QStringLiteral("/a b#c"));
    EXPECT_EQ(PathNames::localPathOfFileUrl(url), listed + QStringLiteral("/a b#c"));
    EXPECT_EQ(PathNames::localPathOfFileUrl(url.toEncoded(), PathNames::machineHostName()),
              listed + QStringLiteral("/a b#c"));
    const QString plain = dir.path() + QStringLiteral("/caf\u00E9 \uFFFD");
    EXPECT_EQ(PathNames::fileUrl(plain), QUrl::fromLocalFile(plain));
}

} // namespace
