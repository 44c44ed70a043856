#include "window/PreviewWindow.h"

#include "pane_model/ListingPool.h"
#include "pane_model/PaneModelTestSupport.h"
#include "pane_views/FileIconProvider.h"
#include "platform/PathNames.h"
#include "platform/PathProbe.h"
#include "support/EventLoopGaps.h"
#include "support/HangingStat.h"
#include "support/TestFiles.h"
#include "support/TestUtil.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMimeDatabase>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace {

using panetest::TempTree;

TEST(PreviewWindowTest, ShowsImagesTextOrTheItemsFacts)
{
    TempTree tree;
    const QString image = tree.path(QStringLiteral("picture.png"));
    QImage big(2000, 1000, QImage::Format_RGB32);
    big.fill(Qt::red);
    ASSERT_TRUE(big.save(image));

    const QString text = tree.path(QStringLiteral("notes.txt"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(PreviewWindow::textLimit + 100, 'a'));
    }
    const QString binary = tree.path(QStringLiteral("data.bin"));
    {
        QFile file(binary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\x00\x01\x02\xff", 4));
    }
    // A pipe is never opened: reading it would wait for a writer forever.
    const QString fifo = tree.path(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    PreviewWindow::Result result = PreviewWindow::load(image, QSize(400, 400));
    EXPECT_EQ(result.content, PreviewWindow::Content::image);
    EXPECT_EQ(result.image.size(), QSize(400, 200)); // decoded at the window's size

    result = PreviewWindow::load(text, QSize(400, 400));
    EXPECT_EQ(result.content, PreviewWindow::Content::text);
    EXPECT_EQ(result.text.size(), PreviewWindow::textLimit);

    result = PreviewWindow::load(binary, QSize(400, 400));
    EXPECT_EQ(result.content, PreviewWindow::Content::info);
    EXPECT_EQ(result.size, 4);

    result = PreviewWindow::load(fifo, QSize(400, 400));
    EXPECT_EQ(result.content, PreviewWindow::Content::info);
    EXPECT_EQ(result.size, -1);

    result = PreviewWindow::load(tree.root(), QSize(400, 400));
    EXPECT_EQ(result.content, PreviewWindow::Content::info);
    EXPECT_TRUE(result.isDirectory);

    // In the window, off the GUI thread; a later path wins over an earlier one.
    PreviewWindow window;
    window.show();
    window.showPath(image);
    window.showPath(text);
    ASSERT_TRUE(testutil::waitUntil([&] { return window.content() == PreviewWindow::Content::text; }));
    EXPECT_EQ(window.shownText().size(), PreviewWindow::textLimit);
    EXPECT_TRUE(window.shownImage().isNull());
    window.showPath(binary);
    ASSERT_TRUE(testutil::waitUntil([&] { return window.content() == PreviewWindow::Content::info; }));
    EXPECT_FALSE(window.infoText().isEmpty());

    // Cursor keys are not taken; Space closes.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(&window, &down);
    EXPECT_FALSE(down.isAccepted());
    EXPECT_TRUE(window.isVisible());
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_FALSE(window.isVisible());
}

// Previews of files on a mount that stops answering: however many reads hang,
// the window keeps answering (the icons of the listings, which ask the MIME
// database on the GUI thread, among it), a later preview of a local file
// shows, and the window goes without waiting for them.
TEST(PreviewWindowTest, ReadsThatHangHoldUpNothing)
{
    TempTree tree;
    tree.file(QStringLiteral("notes.txt"), 12);
    tree.folder(QStringLiteral("mount"));
    const QString mount = tree.path(QStringLiteral("mount"));
    const int hangs = ListingPool::workers()->maxThreadCount() + 1;
    for (int i = 0; i < hangs; ++i)
        tree.file(QStringLiteral("mount/stuck%1.txt").arg(i), 12);
    // Loaded before the measuring: its first use maps the database's files.
    QMimeDatabase().mimeTypeForFile(QStringLiteral("a.png"), QMimeDatabase::MatchExtension);

    testutil::HangingStat hanging(mount);
    // Should the window wait for a hung read after all, the mount answers
    // after a while, so that the test fails rather than never ends.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::atomic<bool> rescued = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) {
            rescued = true;
            hanging.release();
        }
    });
    qint64 longestWait = 0;
    auto command = [&](const std::function<void()> &call) {
        const testutil::EventLoopGaps gaps;
        call();
        longestWait = std::max(longestWait, gaps.longestMs());
    };

    auto window = std::make_unique<PreviewWindow>();
    window->show();
    for (int round = 1; round <= hangs; ++round) {
        const QString stuck = mount + QStringLiteral("/stuck%1.txt").arg(round - 1);
        command([&] { window->showPath(stuck); });
        ASSERT_TRUE(testutil::waitUntil([&] { return hanging.hanging() >= round || rescued; }));
        EXPECT_EQ(window->content(), PreviewWindow::Content::loading);
    }
    // The GUI thread still gets its icons and types while the reads hang.
    command([] {
        EXPECT_EQ(FileIconProvider::shared().mimeTypeName(QStringLiteral("held.qqqpreview-odt"), false),
                  QStringLiteral("application/octet-stream"));
        EXPECT_EQ(FileIconProvider::shared().mimeTypeName(QStringLiteral("picture.png"), false),
                  QStringLiteral("image/png"));
        EXPECT_EQ(QMimeDatabase().mimeTypeForFile(QStringLiteral("held.txt"), QMimeDatabase::MatchExtension).name(),
                  QStringLiteral("text/plain"));
    });
    // A later preview of a local file shows at once.
    command([&] { window->showPath(tree.path(QStringLiteral("notes.txt"))); });
    ASSERT_TRUE(testutil::waitUntil([&] { return window->content() == PreviewWindow::Content::text; }));
    EXPECT_EQ(window->shownText(), QString(12, QLatin1Char('x')));
    // Closing and destroying the window do not wait for the reads.
    command([&] { window->showPath(mount + QStringLiteral("/stuck0.txt")); });
    command([&] { window->close(); });
    command([&] { window.reset(); });
    EXPECT_GE(hanging.hanging(), hangs);

    {
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    }
    watchdog.join();
    EXPECT_FALSE(rescued) << "the window waited for a read that hangs";
    EXPECT_FALSE(hanging.askedOnGuiThread());
    EXPECT_LT(longestWait, 50);
    // The released reads answer into nothing: their window is gone.
    hanging.release();
    ASSERT_TRUE(PathProbe::waitForQuestionsForTesting());
    QCoreApplication::processEvents();
}

// A name that is not valid UTF-8 beside its look-alike, whose name really
// holds U+FFFD: the preview reads the file it was given, by its bytes.
TEST(PreviewWindowTest, ShowsTheFileWhoseNameIsNotTextNeverItsLookAlike)
{
    TempTree tree;
    const testfiles::RawNameRemoval removal(tree.root());
    const QByteArray folder = QFile::encodeName(tree.root());
    const auto png = [](Qt::GlobalColor color) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    ASSERT_TRUE(testfiles::writeRawFile(folder + "/caf\xE9.txt", "the file named"));
    ASSERT_TRUE(testfiles::writeRawFile(folder + "/caf\xEF\xBF\xBD.txt", "its look-alike"));
    ASSERT_TRUE(testfiles::writeRawFile(folder + "/red\xE9.png", png(Qt::red)));
    ASSERT_TRUE(testfiles::writeRawFile(folder + "/red\xEF\xBF\xBD.png", png(Qt::blue)));
    const QString text = PathNames::fromDisk(folder + "/caf\xE9.txt");
    const QString image = PathNames::fromDisk(folder + "/red\xE9.png");

    const PreviewWindow::Result read = PreviewWindow::load(text, QSize(100, 100));
    EXPECT_EQ(read.content, PreviewWindow::Content::text);
    EXPECT_EQ(read.text, QStringLiteral("the file named"));
    const PreviewWindow::Result picture = PreviewWindow::load(image, QSize(100, 100));
    ASSERT_EQ(picture.content, PreviewWindow::Content::image);
    EXPECT_EQ(picture.image.pixelColor(4, 4), QColor(Qt::red));

    // The window, as F3 and Space open it: its title shows U+FFFD.
    PreviewWindow window;
    window.showPath(text);
    ASSERT_TRUE(testutil::waitUntil([&] { return window.content() == PreviewWindow::Content::text; }));
    EXPECT_EQ(window.shownText(), QStringLiteral("the file named"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("caf\uFFFD.txt"));
}

// A held cursor key over a mount that stopped answering: the reads of one
// file are one read, and past the probe's limit a preview is refused and says
// so instead of taking another thread.
TEST(PreviewWindowTest, ReadsOfAMountThatDoesNotAnswerAreBounded)
{
    TempTree tree;
    tree.folder(QStringLiteral("mount"));
    const QString mount = tree.path(QStringLiteral("mount"));
    const int limit = PathProbe::pooledThreads + PathProbe::extraThreadLimit;
    for (int i = 0; i <= limit; ++i)
        tree.file(QStringLiteral("mount/stuck%1.txt").arg(i), 12);
    const auto stuck = [&](int i) { return mount + QStringLiteral("/stuck%1.txt").arg(i); };

    testutil::HangingStat hanging(mount);
    PreviewWindow window;
    // Each file held up in turn until the reads are all taken...
    for (int i = 0; i < limit; ++i) {
        window.showPath(stuck(i));
        ASSERT_TRUE(testutil::waitUntil([&] { return hanging.hanging() == i + 1; })) << i;
    }
    // ...then cursor moves back and forth over them join the reads under way...
    for (int round = 0; round < 200; ++round)
        window.showPath(stuck(round % limit));
    // ...and one more file is refused at once.
    window.showPath(stuck(limit));
    ASSERT_TRUE(testutil::waitUntil([&] { return window.infoText().contains(QStringLiteral("not answering")); }));
    EXPECT_EQ(window.content(), PreviewWindow::Content::info);
    EXPECT_EQ(hanging.hanging(), limit);
    EXPECT_LE(PathProbe::threadsForTesting(PathProbe::Lane::Reads), limit);

    // Once the mount answers, the file shown is read.
    window.showPath(stuck(0));
    hanging.release();
    ASSERT_TRUE(testutil::waitUntil([&] { return window.content() == PreviewWindow::Content::text; }));
    EXPECT_EQ(window.shownText(), QString(12, QLatin1Char('x')));
}

} // namespace
