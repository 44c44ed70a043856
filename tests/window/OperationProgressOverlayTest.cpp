/*
 * Tests that the progress overlay stays hidden while the operation center is idle, then shows the
 * most recently started copy by name with zero progress, inset ten pixels from the window's top
 * and right edges, and hides once every operation has finished. Shared transfer hooks hold each
 * copy before its first chunk until the test releases them.
 */
#include "window/OperationProgressOverlay.h"
#include "app/InterfaceScale.h"
#include "app/OperationCenter.h"
#include "pane_model/PaneModelTestSupport.h"
#include "platform/FileTransfer.h"
#include "support/TestUtil.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using panetest::TempTree;

TEST(OperationProgressOverlayTest, ShowsTheNewestRunningOperationInTheTopTrailingCorner)
{
    TempTree tree;
    tree.folder(QStringLiteral("src"));
    tree.folder(QStringLiteral("dst"));
    tree.file(QStringLiteral("src/first.txt"), 10);
    tree.file(QStringLiteral("src/second.txt"), 10);

    // Every copy waits before its data until the test lets it go.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto hooks = std::make_shared<TransferHooks>();
    hooks->beforeChunk = [release](const QByteArray &, qint64) {
        // The atomic wait blocks while the flag is still false, so both copies park here and stay
        // active while the overlay is checked.
        release->wait(false);
        return 0;
    };

    OperationCenter center;
    center.setTransferHooks(hooks);
    InterfaceScale scale;
    QWidget window;
    window.resize(800, 500);
    OperationProgressOverlay overlay(center, scale, &window);
    window.show();
    EXPECT_FALSE(overlay.isVisible());

    center.perform(FileOperationKind::Copy, {tree.path(QStringLiteral("src/first.txt"))},
                   tree.path(QStringLiteral("dst")), {});
    center.perform(FileOperationKind::Copy, {tree.path(QStringLiteral("src/second.txt"))},
                   tree.path(QStringLiteral("dst")), {});
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return overlay.isVisible() && overlay.text() == QStringLiteral("Copy: second.txt"); }));
    EXPECT_EQ(overlay.value(), 0);
    const QRect geometry = overlay.geometry();
    EXPECT_EQ(geometry.top(), 10);
    // QRect::right() is left + width - 1, so a ten-pixel inset in an 800-wide window puts the
    // right edge at 789.
    EXPECT_EQ(geometry.right(), window.width() - 10 - 1);

    // True is stored before notify_all so that the woken waiters see the new value and return;
    // without the notify they could stay blocked.
    release->store(true);
    release->notify_all();
    ASSERT_TRUE(testutil::waitUntil([&] { return center.activeOperations().isEmpty(); }));
    EXPECT_FALSE(overlay.isVisible());
}

} // namespace
