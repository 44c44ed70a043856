#include "window/PreviewWindow.h"

#include "pane_model/PaneModelTestSupport.h"
#include "support/TestUtil.h"

#include <QImage>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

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

} // namespace
