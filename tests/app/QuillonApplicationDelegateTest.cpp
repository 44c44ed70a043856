/*
 * Tests how QuillonApplicationDelegate opens items, finds and shows the main window, handles
 * reopen requests, starts the updater and shows the updater's answer. Each test builds the
 * delegate around a real ApplicationOpenCoordinator and an updater factory. The factory usually
 * yields a FakeUpdater, which records calls and can emit the updater's signals on demand. The
 * window list is injected through setWindowList, so the window lookup sees only the widgets a test
 * supplies. Activations are counted from the delegate's activated signal, and factory calls show
 * whether and when the updater was created.
 */
#include "app/QuillonApplicationDelegate.h"

#include "app/ApplicationOpenCoordinator.h"
#include "platform/Updater.h"
#include "support/ScopedVariable.h"

#include <QCoreApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds the local-file URL for a UTF-8 path, so inputs and expected queues are built the same
// way, including paths with spaces such as "/b c".
QUrl file(const char *path)
{
    return QUrl::fromLocalFile(QString::fromUtf8(path));
}

// Records what the delegate asks of the updater instead of checking anything; announce and answer
// emit the base class signals so a test can drive the delegate's reactions directly.
class FakeUpdater : public Updater
{
public:
    using Updater::Updater;
    void start() override { ++starts; }
    void checkForUpdatesInBackground() override { ++backgroundChecks; }
    void checkForUpdates(QObject *sender) override { senders.append(sender); }
    void announce(bool handlesShowing) { Q_EMIT willShowUpdate(handlesShowing); }
    void answer(Outcome outcome, const QString &text) { Q_EMIT answered(outcome, text); }

    // Counters and sender list are read by the tests after delegate calls, e.g. one start and one
    // background check after launch.
    int starts = 0;
    int backgroundChecks = 0;
    QList<QObject *> senders;
};

// Sets or clears the updater's test variable for one test, then restores it.
class TestVariable : public testutil::ScopedVariable
{
public:
    // The variable name comes from the delegate itself, so the test and the delegate always agree
    // on which environment entry gates the updater.
    explicit TestVariable(const std::optional<QByteArray> &value)
        : ScopedVariable(QuillonApplicationDelegate::testConfigurationVariable().toLatin1().constData(), value)
    {
    }
};

// coordinator is declared before delegate, so it is constructed first and already exists when the
// delegate receives it; reordering these members would hand the delegate an unconstructed
// coordinator.
struct Harness {
    Harness()
        : delegate(coordinator, [this](QObject *parent) -> Updater * {
            ++factoryCalls;
            updater = new FakeUpdater(parent);
            return updater;
        })
    {
        // The lambda returns the current contents of windows on every call, so a test can assign
        // or clear h.windows after construction and the delegate sees the change.
        delegate.setWindowList([this] { return windows; });
        // The delegate is the connection context, so the counter stops being updated once the
        // delegate is gone.
        QObject::connect(&delegate, &QuillonApplicationDelegate::activated, &delegate, [this] { ++activations; });
    }

    ApplicationOpenCoordinator coordinator;
    QuillonApplicationDelegate delegate;
    QList<QWidget *> windows;
    FakeUpdater *updater = nullptr;
    int factoryCalls = 0;
    int activations = 0;
};

} // namespace

// Without a handler, opened items queue in the coordinator in arrival order; every open call shows
// the window, even with an empty batch.
TEST(QuillonApplicationDelegate, OpenedItemsWaitForTheHandlerAndAlwaysBringTheMainWindowForward)
{
    Harness h;
    QMainWindow window;
    window.setObjectName(QStringLiteral("quillon"));
    h.windows = {&window};

    h.delegate.openURLs({file("/a")});
    EXPECT_EQ(h.coordinator.pendingURLs(), QList<QUrl>{file("/a")});
    EXPECT_TRUE(window.isVisible());

    // An empty batch changes nothing but still brings the window back.
    window.hide();
    h.delegate.openURLs({});
    EXPECT_TRUE(window.isVisible());
    h.delegate.openPaths({QStringLiteral("/b c")});
    EXPECT_EQ(h.coordinator.pendingURLs(), (QList<QUrl>{file("/a"), file("/b c")}));

    QList<QList<QUrl>> delivered;
    h.coordinator.setHandler([&](const QList<QUrl> &urls) { delivered.append(urls); });
    h.delegate.openURLs({file("/d")});
    // Setting the handler does not flush the queue by itself; the next open delivers the queued
    // batch as one list and then the new item as its own list, leaving the queue empty.
    EXPECT_EQ(delivered, (QList<QList<QUrl>>{{file("/a"), file("/b c")}, {file("/d")}}));
    EXPECT_TRUE(h.coordinator.pendingURLs().isEmpty());
}

TEST(QuillonApplicationDelegate, MainWindowIsFoundByIdentifierThenAsAnyMainWindowElseReopened)
{
    QWidget settings;
    settings.setObjectName(QStringLiteral("settings"));
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("dialog"));
    QMainWindow other;
    other.setObjectName(QStringLiteral("other"));
    QMainWindow main;
    main.setObjectName(QStringLiteral("x-quillon-1"));
    QMainWindow wrongCase;
    wrongCase.setObjectName(QStringLiteral("Quillon"));

    struct Case {
        const char *name;
        QList<QWidget *> windows;
        QWidget *expectedShown;
        int expectedReopens;
    };
    // "x-quillon-1" is found because it contains the identifier; "Quillon" does not match, so
    // wrongCase is shown only as the first QMainWindow, the dialog not counting. A plain QWidget
    // or QDialog is never treated as a main window, and when nothing qualifies the reopen handler
    // runs once instead.
    const QList<Case> cases{
        {"identifier inside a longer one", {&settings, &other, &main}, &main, 0},
        {"identifier is case-sensitive", {&wrongCase, &dialog}, &wrongCase, 0},
        {"no identifier: first main window", {&settings, &dialog, &other}, &other, 0},
        {"nothing that can be a main window", {&settings, &dialog}, nullptr, 1},
        {"no windows at all", {}, nullptr, 1},
    };
    for (const Case &c : cases) {
        // The widgets are shared by all cases, so each is hidden first; otherwise a window shown
        // in one case would make the visibility check of the next one fail.
        for (QWidget *w :
             {static_cast<QWidget *>(&settings), static_cast<QWidget *>(&dialog), static_cast<QWidget *>(&other),
              static_cast<QWidget *>(&main), static_cast<QWidget *>(&wrongCase)})
            w->hide();
        // A fresh harness per case keeps the activation count at exactly one show call.
        Harness h;
        h.windows = c.windows;
        int reopens = 0;
        h.coordinator.reopenWindowHandler = [&] { ++reopens; };
        h.delegate.showQuillonWindow();
        EXPECT_EQ(reopens, c.expectedReopens) << c.name;
        EXPECT_EQ(h.activations, 1) << c.name;
        for (QWidget *w : c.windows)
            EXPECT_EQ(w->isVisible(), w == c.expectedShown) << c.name << " " << w->objectName().toStdString();
    }

    // Without a reopen handler nothing more happens.
    Harness bare;
    bare.delegate.showQuillonWindow();
    EXPECT_EQ(bare.activations, 1);
}

TEST(QuillonApplicationDelegate, ReopenShowsTheMainWindowOnlyWhenNoneIsVisible)
{
    Harness h;
    QMainWindow window;
    window.setObjectName(QStringLiteral("quillon"));
    h.windows = {&window};
    int reopens = 0;
    h.coordinator.reopenWindowHandler = [&] { ++reopens; };

    // With the flag set to true, the delegate returns true but leaves the hidden window hidden and
    // emits no activation.
    EXPECT_TRUE(h.delegate.applicationShouldHandleReopen(true));
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(h.activations, 0);

    // A later start without items while the window is closed.
    h.delegate.reopen();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(h.activations, 1);

    // ... and while it is open: the application comes forward, nothing more.
    h.delegate.reopen();
    EXPECT_EQ(h.activations, 2);
    EXPECT_EQ(reopens, 0);

    // With no windows and the flag false, the lookup fails, so the request falls through to the
    // coordinator's reopen handler exactly once.
    h.windows.clear();
    EXPECT_TRUE(h.delegate.applicationShouldHandleReopen(false));
    EXPECT_EQ(reopens, 1);
}

TEST(QuillonApplicationDelegate, UpdaterStartsAfterLaunchUnlessTheTestVariableIsPresent)
{
    // Three states: variable absent, present but empty, and present with a path-like value; only
    // the absent state may create the updater.
    for (const std::optional<QByteArray> &value : {std::optional<QByteArray>{}, std::optional<QByteArray>{""},
                                                   std::optional<QByteArray>{"/tmp/config.xctestconfiguration"}}) {
        // The variable is set for one iteration and restored when the loop body ends, before the
        // next state is applied.
        const TestVariable variable(value);
        Harness h;
        h.delegate.applicationDidFinishLaunching();
        QObject sender;
        h.delegate.checkForUpdates(&sender);
        // checkForUpdates brings the application forward once whether or not an updater exists.
        EXPECT_EQ(h.activations, 1);

        if (value) {
            // Any value, the empty text included, keeps the updater off;
            // the command then only brings the application forward.
            EXPECT_EQ(h.factoryCalls, 0);
            EXPECT_EQ(h.delegate.updaterController(), nullptr);
            continue;
        }
        // ASSERT rather than EXPECT, because the lines below dereference h.updater.
        ASSERT_EQ(h.factoryCalls, 1);
        ASSERT_EQ(h.delegate.updaterController(), h.updater);
        // Launch both starts the updater and runs one background check; the explicit command
        // passes its sender through unchanged.
        EXPECT_EQ(h.updater->starts, 1);
        EXPECT_EQ(h.updater->backgroundChecks, 1);
        EXPECT_EQ(h.updater->senders, QList<QObject *>{&sender});

        // Only an update the updater shows itself brings the application forward.
        h.updater->announce(false);
        EXPECT_EQ(h.activations, 1);
        h.updater->announce(true);
        EXPECT_EQ(h.activations, 2);

        // Launching is reported once; a second report starts nothing new.
        h.delegate.applicationDidFinishLaunching();
        EXPECT_EQ(h.factoryCalls, 1);
    }
}

TEST(QuillonApplicationDelegate, TheUpdatersAnswerIsShownInOneMessageBoxOfPlainText)
{
    // Clears the variable so the real PackageManagerUpdater is created; the application version is
    // fixed below so the expected message text is predictable.
    const TestVariable variable(std::nullopt);
    const QString savedVersion = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
    ApplicationOpenCoordinator coordinator;
    // The QPointer clears itself when the box is destroyed, which lets the test see, after the
    // inner scope, that the box went with the delegate.
    QPointer<QMessageBox> box;
    {
        PackageManagerUpdater *updater = nullptr;
        QuillonApplicationDelegate delegate(coordinator, [&](QObject *parent) -> Updater * {
            updater = new PackageManagerUpdater(parent);
            return updater;
        });
        delegate.setWindowList([] { return QList<QWidget *>{}; });
        int shown = 0;
        delegate.applicationDidFinishLaunching();
        ASSERT_NE(updater, nullptr);
        // Counts willShowUpdate from the real updater; it stays at zero, showing this updater
        // never claims to show an update itself.
        QObject::connect(updater, &Updater::willShowUpdate, updater, [&] { ++shown; });
        // The background check at launch shows nothing.
        EXPECT_EQ(delegate.updateAnswerBox(), nullptr);

        delegate.checkForUpdates(nullptr);
        box = delegate.updateAnswerBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        // The box is non-modal, so checkForUpdates returns with it open and the test can inspect
        // it; plain text keeps any markup in the answer literal.
        EXPECT_FALSE(box->isModal());
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Check for Updates"));
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        EXPECT_EQ(box->text(),
                  QStringLiteral(
                      "Quillon 1.2.3 is installed. Updates are delivered by your system's package manager."));
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);

        // Asking again brings the same answer forward instead of stacking another.
        delegate.checkForUpdates(nullptr);
        EXPECT_EQ(delegate.updateAnswerBox(), box);
        EXPECT_EQ(shown, 0);
    }
    // The answer's window goes with the delegate.
    EXPECT_TRUE(box.isNull());
    // Restores the version so later tests see the original value.
    QCoreApplication::setApplicationVersion(savedVersion);

    // A failure is a warning in the same one window, its text never read as
    // markup; once closed, the next answer opens a new window.
    Harness h;
    h.delegate.applicationDidFinishLaunching();
    ASSERT_NE(h.updater, nullptr);
    h.updater->answer(Updater::Outcome::deliveredElsewhere, QStringLiteral("first"));
    box = h.delegate.updateAnswerBox();
    ASSERT_NE(box, nullptr);
    // A second answer reuses the open box and switches its icon to a warning; the tags stay in the
    // text as typed because of the plain-text format.
    h.updater->answer(Updater::Outcome::failed, QStringLiteral("<b>No answer</b> from the server."));
    EXPECT_EQ(h.delegate.updateAnswerBox(), box);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), QStringLiteral("<b>No answer</b> from the server."));
    box->close();
    // Closing schedules the box's deletion; dispatching the posted DeferredDelete events runs it
    // now, without an event loop, so the QPointer and the delegate's box become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(box.isNull());
    EXPECT_EQ(h.delegate.updateAnswerBox(), nullptr);
    // With the old box gone, a new answer opens a fresh visible box, with the Information icon for
    // deliveredElsewhere.
    h.updater->answer(Updater::Outcome::deliveredElsewhere, QStringLiteral("again"));
    ASSERT_NE(h.delegate.updateAnswerBox(), nullptr);
    EXPECT_TRUE(h.delegate.updateAnswerBox()->isVisible());
    EXPECT_EQ(h.delegate.updateAnswerBox()->icon(), QMessageBox::Information);
}
