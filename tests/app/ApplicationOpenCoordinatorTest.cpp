/*
 * Tests ApplicationOpenCoordinator in four ways: URLs queued before a handler exists, command-line
 * arguments turned into clean local paths, start items checked for existence on PathProbe's
 * threads, and the built program started while this process holds the single-instance socket. Most
 * tests build a temporary folder as the working directory and compare exact path lists and exact
 * "quillon: cannot open" messages. Tests that install PathProbe testing hooks (a stat replacement,
 * failing thread starts) reset them before their last checks, so later tests see the real
 * behaviour. HangingStat makes checks of paths under one folder hang, standing in for a mount that
 * stopped answering.
 */
#include "app/ApplicationOpenCoordinator.h"

#include "platform/PathNames.h"
#include "platform/PathProbe.h"
#include "platform/SingleInstance.h"
#include "support/HangingStat.h"
#include "support/TestFiles.h"
#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <sys/stat.h>

namespace {

// Builds the QUrl for a local path from UTF-8 text, so expected lists compare equal to the URLs
// the coordinator stores.
QUrl file(const char *path)
{
    return QUrl::fromLocalFile(QString::fromUtf8(path));
}

} // namespace

// Before a handler is set, each appendPending adds to one list in order; setHandler then hands all
// of it over in a single call and empties the list, and later calls through handler() reach
// whichever handler is current.
TEST(ApplicationOpenCoordinator, BatchesBeforeTheHandlerArriveOnceInOrderThenGoStraightThrough)
{
    ApplicationOpenCoordinator coordinator;
    coordinator.appendPending({file("/a")});
    coordinator.appendPending({file("/b"), file("/c")});
    EXPECT_EQ(coordinator.pendingURLs(), (QList<QUrl>{file("/a"), file("/b"), file("/c")}));

    QList<QList<QUrl>> calls;
    // The new handler is called at once, inside setHandler, so calls already holds the single
    // batch of /a, /b, /c when setHandler returns.
    coordinator.setHandler([&](const QList<QUrl> &urls) { calls.append(urls); });
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.at(0), (QList<QUrl>{file("/a"), file("/b"), file("/c")}));
    EXPECT_TRUE(coordinator.pendingURLs().isEmpty());

    // A replacement handler finds nothing waiting.
    QList<QList<QUrl>> later;
    coordinator.setHandler([&](const QList<QUrl> &urls) { later.append(urls); });
    EXPECT_TRUE(later.isEmpty());
    // Only the replacement handler receives /d; the first handler's list still holds its one call.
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
        // The nested call runs while the pending /first is still being delivered; the test expects
        // /second to reach the handler after /first rather than being queued where no later
        // delivery would take it.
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

    struct Case {
        QStringList arguments;
        QStringList expected;
    };
    // Each case maps arguments to expected paths: absolute paths are cleaned ("//", ".." and a
    // trailing slash go), relative ones join cwd, file URLs are percent-decoded (%20 a space, %23
    // a "#") with host empty, "localhost" or this machine's name, and the scheme matched in any
    // case. Other hosts, other schemes and the empty string give nothing. "notes:v2" exists in
    // cwd, so it counts as a relative name and not a scheme. "--new-window" is skipped as an
    // option, while after "--" even "-named" is a name. Duplicates and argument order are kept.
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
        {{QStringLiteral("/tmp/a b#c"), QStringLiteral("mailto:x@y")}, {QStringLiteral("/tmp/a b#c")}},
    };
    for (const Case &c : cases) {
        // On failure the arguments are printed joined by spaces, so the failing case can be
        // identified.
        EXPECT_EQ(ApplicationOpenCoordinator::pathsFromArguments(c.arguments, cwd), c.expected)
            << c.arguments.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(ApplicationOpenCoordinator, StartItemsKeepWhatExistsAndNameWhatCannotBeOpened)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString cwd = dir.path();
    ASSERT_TRUE(QDir(cwd).mkdir(QStringLiteral("folder")));
    QFile file(cwd + QStringLiteral("/file.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // Items are checked on disk: the folder and the file given as a file URL are kept in argument
    // order, and each other argument gets one message that quotes it exactly as given, followed by
    // the reason.
    const ApplicationOpenCoordinator::StartItems items
        = ApplicationOpenCoordinator::startItems({QStringLiteral("--new-window"), QStringLiteral("folder"),
                                                  QStringLiteral("/no/such/place"),
                                                  QStringLiteral("file://") + cwd + QStringLiteral("/file.txt"),
                                                  QStringLiteral("https://example.org/"), QStringLiteral("missing")},
                                                 cwd);
    EXPECT_EQ(items.paths, (QStringList{cwd + QStringLiteral("/folder"), cwd + QStringLiteral("/file.txt")}));
    EXPECT_EQ(items.problems,
              (QStringList{QStringLiteral("quillon: cannot open /no/such/place: No such file or directory"),
                           QStringLiteral("quillon: cannot open https://example.org/: not a local file or folder"),
                           QStringLiteral("quillon: cannot open missing: No such file or directory")}));

    // No arguments, or options alone: nothing named, nothing to report.
    const ApplicationOpenCoordinator::StartItems plain
        = ApplicationOpenCoordinator::startItems({QStringLiteral("--new-window")}, cwd);
    EXPECT_TRUE(plain.paths.isEmpty());
    EXPECT_TRUE(plain.problems.isEmpty());
}

// A path whose check hangs is reported as on a file system that does not
// answer; the other paths on that file system are not asked (each would hold
// a thread for as long as it hangs), and the start waits for all of them
// together at most two seconds, not two seconds each.
TEST(ApplicationOpenCoordinator, StartItemsOnAMountThatDoesNotAnswerAreWaitedForOnceInAll)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString cwd = dir.path();
    ASSERT_TRUE(QDir(cwd).mkpath(QStringLiteral("dead/a")));
    ASSERT_TRUE(QDir(cwd).mkdir(QStringLiteral("live")));
    // From here on, checking a path under cwd/dead hangs; "dead" and "live" were created before,
    // so creating them was not affected.
    testutil::HangingStat mount(cwd + QStringLiteral("/dead"));

    QElapsedTimer clock;
    clock.start();
    const ApplicationOpenCoordinator::StartItems items
        = ApplicationOpenCoordinator::startItems({QStringLiteral("dead"), QStringLiteral("live"),
                                                  QStringLiteral("dead/a"), QStringLiteral("dead/b")},
                                                 cwd);
    // Times the whole startItems call, not any single path.
    const qint64 waited = clock.elapsed();
    EXPECT_EQ(items.paths, QStringList{cwd + QStringLiteral("/live")});
    EXPECT_EQ(items.problems,
              (QStringList{QStringLiteral("quillon: cannot open dead: its file system does not answer"),
                           QStringLiteral("quillon: cannot open dead/a: not checked: another item on the same file "
                                          "system does not answer"),
                           QStringLiteral("quillon: cannot open dead/b: not checked: another item on the same file "
                                          "system does not answer")}));
    // With three items under the dead mount, waiting two seconds for each would take about six
    // seconds; 5000 ms leaves room above the two-second overall limit while still catching that
    // case.
    EXPECT_LT(waited, 5000) << "each path was waited for on its own";
    // The hanging check runs on another thread, so the test first waits for it to reach the stat;
    // exactly one hanging stat shows that dead/a and dead/b were never asked.
    ASSERT_TRUE(testutil::waitUntil([&] { return mount.hanging() > 0; }));
    EXPECT_EQ(mount.hanging(), 1);
}

// Many names, a third of them on a mount that stopped answering, mixed with
// files that exist and names of nothing: the hanging ones hold up nothing
// else. Every file that exists is opened, every missing one is reported as
// missing, and only the one path whose own check hangs is said to be on a
// file system that does not answer; it holds the only thread that hangs.
TEST(ApplicationOpenCoordinator, StartItemsOnAMountThatDoesNotAnswerHoldUpNoOtherFileSystem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString cwd = dir.path();
    ASSERT_TRUE(QDir(cwd).mkdir(QStringLiteral("dead")));
    QStringList arguments;
    QStringList existing;
    // Of 200 arguments, i % 3 == 0 gives 67 files that exist (i = 0, 3, …, 198), i % 3 == 1 gives
    // 67 missing names, and i % 3 == 2 gives 66 names under dead that are never created.
    for (int i = 0; i < 200; ++i) {
        switch (i % 3) {
        case 0: {
            const QString name = QStringLiteral("file%1").arg(i);
            QFile file(cwd + QLatin1Char('/') + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            arguments.append(name);
            existing.append(file.fileName());
            break;
        }
        case 1:
            arguments.append(QStringLiteral("missing%1").arg(i));
            break;
        case 2:
            arguments.append(QStringLiteral("dead/item%1").arg(i));
            break;
        }
    }
    // The mount starts hanging only after all files exist, so creating them cannot hang.
    testutil::HangingStat mount(cwd + QStringLiteral("/dead"));

    const ApplicationOpenCoordinator::StartItems items = ApplicationOpenCoordinator::startItems(arguments, cwd);
    EXPECT_EQ(items.paths, existing);
    QStringList expected;
    // Problems follow argument order. dead/item2 is the first dead argument and the one whose own
    // check hangs, so only it says the file system does not answer; each later dead item is
    // reported as not checked.
    for (int i = 0; i < 200; ++i) {
        if (i % 3 == 1) {
            expected.append(QStringLiteral("quillon: cannot open missing%1: No such file or directory").arg(i));
        } else if (i == 2) {
            expected.append(QStringLiteral("quillon: cannot open dead/item2: its file system does not answer"));
        } else if (i % 3 == 2) {
            expected.append(QStringLiteral("quillon: cannot open dead/item%1: not checked: another item on the "
                                           "same file system does not answer")
                                .arg(i));
        }
    }
    EXPECT_EQ(items.problems, expected);
    ASSERT_TRUE(testutil::waitUntil([&] { return mount.hanging() > 0; }));
    EXPECT_EQ(mount.hanging(), 1);
}

// Arguments are decoded as listings decode names: a name that is not valid
// UTF-8, given as a path or in a file URL, names that item and never its
// look-alike whose name really holds U+FFFD; the check reaches the item named.
TEST(ApplicationOpenCoordinator, ArgumentsThatAreNotTextNameTheirOwnItems)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const testfiles::RawNameRemoval removal(dir.path());
    const QByteArray folder = QFile::encodeName(dir.path());
    ASSERT_TRUE(testfiles::writeRawFile(folder + "/caf\xE9.txt", "named"));
    ASSERT_TRUE(testfiles::writeRawFile(folder + "/only\xEF\xBF\xBD.txt", "look-alike"));
    // cwd and the expected path go through PathNames::fromDisk, the decoding listings use, so they
    // compare equal to what decodedArguments and pathsFromArguments produce.
    const QString cwd = PathNames::fromDisk(folder);
    const QString named = PathNames::fromDisk(folder + "/caf\xE9.txt");

    // argv[0] is the program name and is dropped, leaving three arguments; the raw byte and its
    // percent-escaped form in the file URL must both resolve to the same item in cwd.
    const char *argv[] = {"quillon", "caf\xE9.txt", "file:caf%E9.txt", "only\xE9.txt"};
    const QStringList arguments = ApplicationOpenCoordinator::decodedArguments(4, argv);
    ASSERT_EQ(arguments.size(), 3);
    // The byte that is not valid UTF-8 is kept as undecoded bytes, not turned into a replacement
    // character, which is what keeps it from matching the look-alike.
    EXPECT_TRUE(PathNames::holdsUndecodedBytes(arguments.at(0)));
    EXPECT_EQ(ApplicationOpenCoordinator::pathsFromArguments(arguments, cwd),
              (QStringList{named, named, PathNames::fromDisk(folder + "/only\xE9.txt")}));

    // Only "caf\xE9.txt" exists by its bytes; "only\xE9.txt" has a look-alike alone.
    const ApplicationOpenCoordinator::StartItems items = ApplicationOpenCoordinator::startItems(arguments, cwd);
    EXPECT_EQ(items.paths, (QStringList{named, named}));
    ASSERT_EQ(items.problems.size(), 1);
    EXPECT_TRUE(items.problems.at(0).endsWith(QStringLiteral(": No such file or directory")))
        << items.problems.at(0).toStdString();
}

// Many names are checked a few at a time on PathProbe's threads, each name
// once; where the system refuses a thread, the item is one that could not be
// opened, never an abort of the program.
TEST(ApplicationOpenCoordinator, StartItemsAreAskedBoundedAndARefusedThreadIsAnItemNotOpened)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString cwd = dir.path();
    QStringList arguments;
    for (int i = 0; i < 200; ++i) {
        QFile file(cwd + QStringLiteral("/f%1").arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        arguments.append(QStringLiteral("f%1").arg(i));
    }
    std::atomic<int> running = 0;
    std::atomic<int> most = 0;
    // The stat replacement counts checks running at the same moment and records the highest count,
    // then calls the real stat so results stay correct.
    PathProbe::setStatForTesting([&](const QByteArray &path, struct stat &st) {
        const int now = ++running;
        // Raises most to now only if now is larger; when compare_exchange_weak fails it reloads
        // seen, and the loop retries until most is at least now.
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
        const int result = ::stat(path.constData(), &st);
        --running;
        return result;
    });
    const ApplicationOpenCoordinator::StartItems all = ApplicationOpenCoordinator::startItems(arguments, cwd);
    // The hook is removed before any check below, so later startItems calls and later tests use
    // the real stat.
    PathProbe::setStatForTesting(nullptr);
    EXPECT_EQ(all.paths.size(), 200);
    EXPECT_TRUE(all.problems.isEmpty());
    // At most pooledThreads checks overlapped, and the reads lane never grew beyond its pooled
    // threads plus the extra-thread limit.
    EXPECT_LE(most.load(), PathProbe::pooledThreads);
    EXPECT_LE(PathProbe::threadsForTesting(PathProbe::Lane::Reads),
              PathProbe::pooledThreads + PathProbe::extraThreadLimit);

    // Every thread of the reads busy, and no new one can start.
    ASSERT_TRUE(PathProbe::waitForQuestionsForTesting());
    std::mutex mutex;
    std::condition_variable changed;
    int holding = 0;
    bool released = false;
    // Fills every pooled thread of the reads lane with a task that blocks until released, then
    // waits up to 30 seconds until all of them block, so the next question would need a new
    // thread.
    for (int i = 0; i < PathProbe::pooledThreads; ++i) {
        PathProbe::run(
            [&] {
                std::unique_lock lock(mutex);
                ++holding;
                changed.notify_all();
                changed.wait(lock, [&] { return released; });
            },
            {}, PathProbe::Lane::Reads);
    }
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(
            changed.wait_for(lock, std::chrono::seconds(30), [&] { return holding == PathProbe::pooledThreads; }));
    }
    // With the pool full and thread starts failing, both items get the "could not start another
    // task" message, including "missing", whose existence was never checked; the flag is reset
    // before the blocked tasks are released.
    PathProbe::setThreadStartsFailForTesting(true);
    const ApplicationOpenCoordinator::StartItems refused
        = ApplicationOpenCoordinator::startItems({QStringLiteral("f1"), QStringLiteral("missing")}, cwd);
    PathProbe::setThreadStartsFailForTesting(false);
    {
        std::lock_guard lock(mutex);
        // released is set under the mutex so each blocked task sees it when woken; the wait that
        // follows lets every task finish before mutex, changed and holding, which the tasks
        // reference, go out of scope.
        released = true;
        changed.notify_all();
    }
    ASSERT_TRUE(PathProbe::waitForQuestionsForTesting());
    EXPECT_TRUE(refused.paths.isEmpty());
    EXPECT_EQ(refused.problems,
              (QStringList{QStringLiteral(
                               "quillon: cannot open f1: The system could not start another task. Try again in a "
                               "moment."),
                           QStringLiteral(
                               "quillon: cannot open missing: The system could not start another task. Try again "
                               "in a moment.")}));
}

// The real program started while another Quillon runs (this test holds the
// single-instance socket in a runtime folder of its own).
TEST(ApplicationOpenCoordinator, ASecondStartSaysWhatItCouldNotOpenAndFailsWhenNothingCould)
{
    // Looks for the built program relative to the test binary's folder and skips the test when it
    // is not there.
    const QString program
        = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../Dorvane/quillon"));
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "the quillon program is not built next to the tests";

    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // The runtime folder is made owner-only, as the XDG base directory rules expect of a runtime
    // folder.
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // This process becomes the primary instance on that folder's socket; a child given the same
    // XDG_RUNTIME_DIR finds it and passes on its paths or a reopen request instead of staying
    // open.
    SingleInstance primary(runtime.path(), SingleInstance::defaultName());
    ASSERT_TRUE(primary.tryBecomePrimary());
    QList<QStringList> received;
    int reopens = 0;
    QObject::connect(&primary, &SingleInstance::received, &primary,
                     [&](const QStringList &paths) { received.append(paths); });
    QObject::connect(&primary, &SingleInstance::reopenRequested, &primary, [&] { ++reopens; });

    struct Run {
        int exitCode = -1;
        QByteArray errors;
    };
    // Runs the program with the test runtime folder and the offscreen platform, kills it if it
    // does not end, and reports exit code -1 for a kill or an abnormal exit, along with its
    // standard error.
    auto start = [&](const QStringList &arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XCTestConfigurationFilePath"), QString());
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        // This thread answers as the running instance meanwhile.
        const bool ended = testutil::waitUntil([&] { return process.state() == QProcess::NotRunning; });
        if (!ended) {
            process.kill();
            process.waitForFinished();
        }
        Run run;
        run.exitCode = ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.errors = process.readAllStandardError();
        return run;
    };

    // Nothing could be opened, so the second start prints the reason and exits with 1; the
    // received check at the end shows it passed no paths on.
    const Run missing = start({QStringLiteral("/missing/path")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.errors.contains("quillon: cannot open /missing/path: No such file or directory"))
        << missing.errors.constData();

    // One item opens, so the start succeeds and passes only that path on while still naming the
    // missing one.
    const Run mixed = start({runtime.path(), QStringLiteral("/missing/other")});
    EXPECT_EQ(mixed.exitCode, 0);
    EXPECT_TRUE(mixed.errors.contains("quillon: cannot open /missing/other: No such file or directory"))
        << mixed.errors.constData();
    ASSERT_TRUE(testutil::waitUntil([&] { return !received.isEmpty(); }));

    // A start without arguments asks the running instance to reopen once and passes no paths, so
    // received still holds only the list from the mixed run.
    const Run plain = start({});
    EXPECT_EQ(plain.exitCode, 0);
    ASSERT_TRUE(testutil::waitUntil([&] { return reopens == 1; }));
    EXPECT_EQ(received, (QList<QStringList>{{runtime.path()}}));
}
