#include "app/ApplicationOpenCoordinator.h"

#include <QDir>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QUrl file(const char *path)
{
    return QUrl::fromLocalFile(QString::fromUtf8(path));
}

} // namespace

TEST(ApplicationOpenCoordinator, BatchesBeforeTheHandlerArriveOnceInOrderThenGoStraightThrough)
{
    ApplicationOpenCoordinator coordinator;
    coordinator.appendPending({file("/a")});
    coordinator.appendPending({file("/b"), file("/c")});
    EXPECT_EQ(coordinator.pendingURLs(), (QList<QUrl>{file("/a"), file("/b"), file("/c")}));

    QList<QList<QUrl>> calls;
    coordinator.setHandler([&](const QList<QUrl> &urls) { calls.append(urls); });
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.at(0), (QList<QUrl>{file("/a"), file("/b"), file("/c")}));
    EXPECT_TRUE(coordinator.pendingURLs().isEmpty());

    // A replacement handler finds nothing waiting.
    QList<QList<QUrl>> later;
    coordinator.setHandler([&](const QList<QUrl> &urls) { later.append(urls); });
    EXPECT_TRUE(later.isEmpty());
    coordinator.handler()({file("/d")});
    EXPECT_EQ(later, (QList<QList<QUrl>>{{file("/d")}}));
    EXPECT_EQ(calls.size(), 1);
}

TEST(ApplicationOpenCoordinator, HandlerThatOpensMoreWhileTakingThePendingOnesLosesNothing)
{
    ApplicationOpenCoordinator coordinator;
    coordinator.appendPending({file("/first")});
    QList<QUrl> seen;
    coordinator.setHandler([&](const QList<QUrl> &urls) {
        seen += urls;
        if (urls.contains(file("/first")))
            coordinator.handler()({file("/second")});
    });
    EXPECT_EQ(seen, (QList<QUrl>{file("/first"), file("/second")}));
    EXPECT_TRUE(coordinator.pendingURLs().isEmpty());
}

TEST(ApplicationOpenCoordinator, ArgumentsKeepLocalPathsAndFileUrlsOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString cwd = dir.path();
    // An item whose relative name looks like a scheme but exists here.
    ASSERT_TRUE(QDir(cwd).mkdir(QStringLiteral("notes:v2")));

    struct Case
    {
        QStringList arguments;
        QStringList expected;
    };
    const QList<Case> cases{
        {{QStringLiteral("/usr/share")}, {QStringLiteral("/usr/share")}},
        {{QStringLiteral("/usr//share/../lib/")}, {QStringLiteral("/usr/lib")}},
        {{QStringLiteral("sub/dir")}, {cwd + QStringLiteral("/sub/dir")}},
        {{QStringLiteral(".")}, {cwd}},
        {{QStringLiteral("..")}, {QDir::cleanPath(cwd + QStringLiteral("/.."))}},
        {{QStringLiteral("file:///tmp/a%20b%23c")}, {QStringLiteral("/tmp/a b#c")}},
        {{QStringLiteral("file://localhost/srv")}, {QStringLiteral("/srv")}},
        {{QStringLiteral("file://") + QSysInfo::machineHostName() + QStringLiteral("/srv")}, {QStringLiteral("/srv")}},
        {{QStringLiteral("FILE:///srv/x")}, {QStringLiteral("/srv/x")}},
        {{QStringLiteral("file://otherhost/srv")}, {}},
        {{QStringLiteral("http://host/etc")}, {}},
        {{QStringLiteral("https://host/")}, {}},
        {{QStringLiteral("sftp://host/home")}, {}},
        {{QStringLiteral("trash:///")}, {}},
        {{QStringLiteral("notes:v2")}, {cwd + QStringLiteral("/notes:v2")}},
        {{QStringLiteral(":notes")}, {cwd + QStringLiteral("/:notes")}},
        {{QString()}, {}},
        {{QStringLiteral("--new-window"), QStringLiteral("/a")}, {QStringLiteral("/a")}},
        {{QStringLiteral("--"), QStringLiteral("-named"), QStringLiteral("/b")},
         {cwd + QStringLiteral("/-named"), QStringLiteral("/b")}},
        {{QStringLiteral("/z"), QStringLiteral("http://x/"), QStringLiteral("/y"), QStringLiteral("/z")},
         {QStringLiteral("/z"), QStringLiteral("/y"), QStringLiteral("/z")}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ApplicationOpenCoordinator::pathsFromArguments(c.arguments, cwd), c.expected)
            << c.arguments.join(QLatin1Char(' ')).toStdString();
    }

    const QList<QUrl> urls = ApplicationOpenCoordinator::urlsFromArguments(
        {QStringLiteral("/tmp/a b#c"), QStringLiteral("mailto:x@y")}, cwd);
    ASSERT_EQ(urls.size(), 1);
    EXPECT_TRUE(urls.at(0).isLocalFile());
    EXPECT_EQ(urls.at(0).toLocalFile(), QStringLiteral("/tmp/a b#c"));
}
