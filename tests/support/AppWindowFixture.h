#pragma once

#include "app/KeyboardEventMonitor.h"
#include "app/QuillonApplicationDelegate.h"
#include "support/ListedFoldersFixture.h"
#include "support/TestUtil.h"

#include <QApplication>
#include <QMainWindow>

#include <memory>

namespace apptest {

// The listed folders of ListedFoldersFixture with a main window like the
// application's (its object name marks it) and the keyboard monitor; both
// are gone before the state is.
class AppWindowFixture : public ListedFoldersFixture
{
protected:
    void TearDown() override
    {
        monitor.reset();
        window.reset();
        ListedFoldersFixture::TearDown();
    }

    // A state on the two folders, both listed, and an empty main window.
    AppState &startWithWindow(const QString &leftFolder, const QString &rightFolder)
    {
        AppState &state = startListed(leftFolder, rightFolder);
        window = std::make_unique<QMainWindow>();
        window->setObjectName(QuillonApplicationDelegate::windowIdentifier());
        return state;
    }

    // Makes `w` the active window; offscreen the window system may not.
    static void activate(QWidget *w)
    {
        w->activateWindow();
        if (!testutil::waitUntil([w] { return QApplication::activeWindow() == w; }, 2000))
            QApplication::setActiveWindow(w);
        ASSERT_EQ(QApplication::activeWindow(), w);
    }

    void installKeyboardMonitor(AppState &state)
    {
        monitor = std::make_unique<KeyboardEventMonitor>(&state);
        monitor->install();
    }

    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<KeyboardEventMonitor> monitor;
};

} // namespace apptest
