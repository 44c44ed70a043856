#include "platform/PathNames.h"

#include <QDir>
#include <QUrl>

#include <gtest/gtest.h>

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
        {QStringLiteral("file://other-machine.example/tmp/x"), QString()},
        {QStringLiteral("http://example.com/tmp"), QString()},
        {QStringLiteral("/just/a/path"), QString()},
        {QStringLiteral("file:relative"), QString()},
        {QStringLiteral("file:///tmp/nul%00here"), QString()},
        {QString(), QString()},
        {QStringLiteral("::not a url::"), QString()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PathNames::localPathOfFileUrl(c.url.toUtf8(), host), c.path) << qPrintable(c.url);
        EXPECT_EQ(PathNames::localPathOfFileUrl(QUrl(c.url)), c.path) << qPrintable(c.url);
    }
    // Text a shell writes is read as it comes: "#" and "?" are part of the path.
    EXPECT_EQ(PathNames::localPathOfFileUrl("file:///tmp/a#b?c", host), "/tmp/a#b?c");
    EXPECT_EQ(PathNames::localPathOfFileUrl(QUrl::fromLocalFile("/tmp/a#b?c")), "/tmp/a#b?c");
    EXPECT_EQ(PathNames::localPathOfFileUrl("file://MyHost/srv", u"myhost"), "/srv");
}

} // namespace
