/*
 * Tests MainWindowPresenter, which turns AppState properties (naming prompt, notice, pending
 * trash, search sheet, quick-look path) into at most one dialog at a time plus a preview window,
 * and turns their closing back into property resets. Each fixture test calls build(), which makes
 * a temporary tree with work/a.txt, opens both panes on work, shows an 800×500 parent window and
 * attaches a presenter to it and the state. The tests then change the state and poll
 * presenter->currentDialog() until the expected dialog is visible or gone. HOME and XDG_DATA_HOME
 * point at one private temporary folder, set during static initialization, so trashed files land
 * inside it.
 */
#include "window/MainWindowPresenter.h"
#include "app/AppStateTestSupport.h"
#include "app/OperationCenter.h"
#include "window/NamingSheet.h"
#include "window/TrashConfirmationDialog.h"
#include "window/WrappedTextLabel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <glib.h>

namespace {

using apptest::AppStateFixture;
using panetest::TempTree;

// The Trash of this test program lives in a temporary folder; GIO reads the
// location once, before the first test runs. GIO puts into the home Trash
// only items on the home folder's file system, so home is that folder too:
// the trashed items lie beside it whatever file system TMPDIR is on.
const QString &privateDataHome()
{
    // Function-local statics live until the program exits, so the folder and its Trash persist
    // across every test in the run.
    static QTemporaryDir dir;
    // Cached once, so every caller, including the environment setup and the trash checks, compares
    // against the same string.
    static const QString path = dir.path();
    return path;
}
// Runs during static initialization, before main and so before any test or GIO call, which is the
// only window in which the redirection takes effect; the lambda exists for that side effect.
const bool dataHomeSet = [] {
    qputenv("HOME", QFile::encodeName(privateDataHome()));
    // With both variables on the same folder, the home Trash is privateDataHome()/Trash, the path
    // the trash test checks after moving a file.
    qputenv("XDG_DATA_HOME", QFile::encodeName(privateDataHome()));
    return true;
}();

// Adds a presenter and its parent window to AppStateFixture; build() is called by each test
// itself, so a test can skip before any of it is made.
class PresenterFixture : public AppStateFixture
{
protected:
    void build()
    {
        tree.folder(QStringLiteral("work"));
        tree.file(QStringLiteral("work/a.txt"));
        storeSession({tree.path(QStringLiteral("work"))}, {tree.path(QStringLiteral("work"))});
        AppState &state = makeState();
        window = std::make_unique<QWidget>();
        window->resize(800, 500);
        window->show();
        presenter = std::make_unique<MainWindowPresenter>(state, *window);
        list(*state.leftPane());
        list(*state.rightPane());
    }

    // The presenter holds a reference to the window and the state, so it is destroyed first, then
    // the window, and only then the base fixture's state.
    void TearDown() override
    {
        presenter.reset();
        window.reset();
        AppStateFixture::TearDown();
    }

    // Polls until the presenter's current dialog is of the given type and visible; returns what
    // the last poll found, so callers assert it is not null before using it.
    template <typename Dialog>
    Dialog *waitForDialog()
    {
        Dialog *dialog = nullptr;
        testutil::waitUntil([&] {
            dialog = qobject_cast<Dialog *>(presenter->currentDialog());
            return dialog && dialog->isVisible();
        });
        return dialog;
    }

    // True once the presenter reports no current dialog; false if waitUntil gives up first.
    bool waitForNoDialog()
    {
        return testutil::waitUntil([&] { return presenter->currentDialog() == nullptr; });
    }

    QString work(const QString &name) const { return tree.path(QStringLiteral("work/") + name); }

    TempTree tree;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<MainWindowPresenter> presenter;
};

TEST_F(PresenterFixture, NamingSheetSavesOnceAndAnInvalidNameAlertFollowsItsClosing)
{
    build();
    // Setting the naming prompt makes the presenter open a window-modal NamingSheet with the
    // proposed name already filled in.
    m_state->requestNewFolder();
    NamingSheet *sheet = waitForDialog<NamingSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->field()->text(), QStringLiteral("untitled folder"));

    // One Return in the field: one folder, the sheet gone, the prompt cleared.
    sheet->field()->setText(QStringLiteral("  made  "));
    // The text goes over with its blanks, yet the folder is named "made", so the trimming happens
    // after the sheet hands it over.
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    ASSERT_TRUE(waitForNoDialog());
    EXPECT_FALSE(m_state->namingPrompt());
    // The folder is created asynchronously, so its existence is polled rather than checked at
    // once.
    ASSERT_TRUE(testutil::waitUntil([&] { return QFileInfo(work(QStringLiteral("made"))).isDir(); }));

    // A name the check refuses: the sheet closes first, then the alert opens.
    m_state->requestNewFolder();
    sheet = waitForDialog<NamingSheet>();
    ASSERT_NE(sheet, nullptr);
    // QPointer turns null if the sheet is deleted, so the later check accepts the sheet being
    // either deleted or merely hidden.
    QPointer<NamingSheet> closing(sheet);
    sheet->field()->setText(QStringLiteral("a/b"));
    int dialogsAtOnce = 0;
    QMetaObject::Connection watch = QObject::connect(m_state.get(), &AppState::noticeChanged, [&] {
        // The notice is raised inside the save: the sheet is still up, and
        // no alert is opened on top of it.
        dialogsAtOnce = int(window->findChildren<QMessageBox *>().size());
    });
    sheet->saveButton()->click();
    // Disconnected at once so that later notice changes in this test, such as clearing the alert,
    // do not overwrite the count.
    QObject::disconnect(watch);
    // Zero message boxes while the notice was being raised: the alert is deferred until the sheet
    // has closed.
    EXPECT_EQ(dialogsAtOnce, 0);
    QMessageBox *alert = waitForDialog<QMessageBox>();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(closing.isNull() || !closing->isVisible());
    EXPECT_EQ(alert->text(), QStringLiteral("Invalid name"));
    // Plain-text format, so a name containing markup is shown literally.
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    EXPECT_FALSE(m_state->namingPrompt());
    // Dismissing the alert is what clears the notice, as checked after the dialog goes.
    alert->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(waitForNoDialog());
    EXPECT_FALSE(m_state->notice());

    // Esc: nothing submitted.
    m_state->requestNewFolder();
    sheet = waitForDialog<NamingSheet>();
    ASSERT_NE(sheet, nullptr);
    // Snapshot of work's entries, so the Esc case can prove that nothing was created.
    const QStringList before
        = QDir(tree.path(QStringLiteral("work"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    QTest::keyClick(sheet->field(), Qt::Key_Escape);
    ASSERT_TRUE(waitForNoDialog());
    EXPECT_FALSE(m_state->namingPrompt());
    EXPECT_FALSE(m_state->notice());
    EXPECT_EQ(QDir(tree.path(QStringLiteral("work"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), before);
}

TEST(NamingSheetTest, HandsOverTheTextUnchangedOncePerReturn)
{
    QStringList submitted;
    // Twenty copies of a sentence: long enough to wrap well past two lines, yet the label is
    // expected to stay within two line spacings.
    NamingPrompt prompt{QUuid::createUuid(), NamingPromptKind::newFolder(), QStringLiteral("New Folder"),
                        QStringLiteral("A message long enough to wrap. ").repeated(20),
                        QStringLiteral("untitled folder")};
    NamingSheet sheet(prompt, [&](const QString &name) { submitted.append(name); });
    sheet.show();
    // The proposed name is selected on show, so typing replaces it.
    EXPECT_EQ(sheet.field()->selectedText(), QStringLiteral("untitled folder"));
    EXPECT_LE(sheet.messageLabel()->height(), sheet.messageLabel()->fontMetrics().lineSpacing() * 2);
    sheet.field()->setText(QStringLiteral("  blanks  "));
    QTest::keyClick(sheet.field(), Qt::Key_Return);
    EXPECT_EQ(submitted, QStringList{QStringLiteral("  blanks  ")});
    // Return both submits and accepts the dialog, which then hides.
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_FALSE(sheet.isVisible());

    // A folder path with no break point: wrapped and elided in the middle,
    // its end still shown, nothing cut at the sheet's edge.
    NamingPrompt deep = prompt;
    // Twenty folder names joined by slashes with no spaces: nothing to break at, so the label has
    // to elide to fit two lines.
    deep.message = QStringLiteral("Create in /") + QStringLiteral("a-long-folder-name/").repeated(20)
        + QStringLiteral("last-folder");
    NamingSheet deepSheet(deep, [](const QString &) {});
    deepSheet.show();
    WrappedTextLabel *message = deepSheet.messageLabel();
    const QStringList lines = message->shownLines();
    ASSERT_EQ(lines.size(), 2);
    for (const QString &line : lines)
        EXPECT_LE(message->fontMetrics().horizontalAdvance(line), message->contentsRect().width());
    EXPECT_TRUE(lines.last().contains(QChar(0x2026)));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("last-folder")));
    // The label is at least as tall as its own height-for-width, so neither shown line is clipped.
    EXPECT_GE(message->height(), message->heightForWidth(message->width()));

    NamingSheet cancelled(prompt, [&](const QString &name) { submitted.append(name); });
    cancelled.show();
    cancelled.cancelButton()->click();
    // Still one entry, from the earlier Return: cancelling submits nothing.
    EXPECT_EQ(submitted.size(), 1);
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

TEST_F(PresenterFixture, ResettingAPropertyClosesItsDialog)
{
    build();
    // Markup in both title and message; the informative text comes back unchanged, so it is not
    // interpreted.
    m_state->setNotice(AppNotice::make(QStringLiteral("<b>Title</b>"), QStringLiteral("message & <i>more</i>")));
    QMessageBox *alert = waitForDialog<QMessageBox>();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->informativeText(), QStringLiteral("message & <i>more</i>"));
    // Clearing the notice from the state closes its alert without a click.
    m_state->setNotice(std::nullopt);
    ASSERT_TRUE(waitForNoDialog());

    // A short message: the alert is still wide enough for its title in the
    // title bar; a name too long for a line keeps its start and end.
    const QString name = QStringLiteral("n").repeated(300);
    m_state->setNotice(AppNotice::make(QStringLiteral("Could not save the name"),
                                       QStringLiteral("An item named \u201ca\u201d already exists.")));
    alert = waitForDialog<QMessageBox>();
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(testutil::waitUntil([&] { return alert->isVisible(); }));
    // The alert is at least as wide as the presenter's minimum for the title, even though the
    // message itself is short.
    EXPECT_GE(alert->width(), MainWindowPresenter::alertMinimumWidth(QStringLiteral("Could not save the name"), alert));
    EXPECT_EQ(alert->text(), QStringLiteral("Could not save the name"));
    m_state->setNotice(AppNotice::make(QStringLiteral("Could not save the name"),
                                       QStringLiteral("The name or path of \u201c%1\u201d is too long.").arg(name)));
    // Replacing the notice with a second one sharing the title: waited for by its new message
    // ending, since the alert is reopened.
    ASSERT_TRUE(testutil::waitUntil([&] {
        auto *box = qobject_cast<QMessageBox *>(presenter->currentDialog());
        return box && box->isVisible() && box->informativeText().endsWith(QStringLiteral("is too long."));
    }));
    alert = qobject_cast<QMessageBox *>(presenter->currentDialog());
    const QString shown = alert->informativeText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("The name or path of \u201cnnn")));
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    // Every space-separated word fits the alert's width, so the 300-character name was shortened
    // inside the word rather than left to overflow.
    for (const QString &word : shown.split(QLatin1Char(' ')))
        EXPECT_LE(alert->fontMetrics().horizontalAdvance(word), alert->width()) << word.toStdString();
    m_state->setNotice(std::nullopt);
    ASSERT_TRUE(waitForNoDialog());

    // A new notice replacing the one shown: the old alert closes, the new one opens.
    m_state->setNotice(AppNotice::make(QStringLiteral("First"), QString()));
    alert = waitForDialog<QMessageBox>();
    ASSERT_NE(alert, nullptr);
    m_state->setNotice(AppNotice::make(QStringLiteral("Second"), QString()));
    // The first alert closes and the second opens; the check polls for the box showing "Second".
    ASSERT_TRUE(testutil::waitUntil([&] {
        auto *box = qobject_cast<QMessageBox *>(presenter->currentDialog());
        return box && box->text() == QStringLiteral("Second") && box->isVisible();
    }));
    // The notice still holds the second value: replacing an alert does not clear the property.
    EXPECT_TRUE(m_state->notice());
}

TEST_F(PresenterFixture, TrashConfirmationIgnoresReturnAndTrashesOnlyOnItsButton)
{
    // g_get_home_dir and g_get_user_data_dir keep the first values they read, so if those predate
    // the redirection, trashing would leave the private folder and the test skips.
    if (QFile::decodeName(g_get_home_dir()) != privateDataHome()
        || QFile::decodeName(g_get_user_data_dir()) != privateDataHome())
        GTEST_SKIP() << "GIO read the home or data folder before this test could redirect them";
    build();
    const QString file = work(QStringLiteral("a.txt"));
    // The title counts the items, singular for one and plural for three.
    EXPECT_EQ(TrashConfirmationDialog::title(1), QStringLiteral("Move 1 item to the Trash?"));
    EXPECT_EQ(TrashConfirmationDialog::title(3), QStringLiteral("Move 3 items to the Trash?"));

    m_state->activePane()->setSelection({file});
    m_state->requestTrash();
    auto *dialog = waitForDialog<TrashConfirmationDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Move 1 item to the Trash?"));
    // Return and Enter are sent to the dialog and to each of its buttons; none of them may
    // confirm.
    for (QWidget *target : {static_cast<QWidget *>(dialog), static_cast<QWidget *>(dialog->moveButton()),
                            static_cast<QWidget *>(dialog->cancelButton())}) {
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Enter);
    }
    // Lets any action queued by those keys run before checking that the dialog is still up and the
    // trash still pending.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(m_state->pendingTrash(), QStringList{file});

    // Esc cancels: pending trash is cleared, no operation is started and the file stays.
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(waitForNoDialog());
    EXPECT_TRUE(m_state->pendingTrash().isEmpty());
    EXPECT_TRUE(m_state->operationCenter()->operations().isEmpty());
    EXPECT_TRUE(QFile::exists(file));

    // The selection is still on the file, so a second request asks about it again.
    m_state->requestTrash();
    dialog = waitForDialog<TrashConfirmationDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->moveButton()->click();
    ASSERT_TRUE(waitForNoDialog());
    // The move runs as an operation, so the file's disappearance is polled.
    ASSERT_TRUE(testutil::waitUntil([&] { return !QFile::exists(file); }));
    // The freedesktop.org Trash layout: the item under files/ and its record under info/ with a
    // .trashinfo suffix.
    EXPECT_TRUE(QFile::exists(privateDataHome() + QStringLiteral("/Trash/files/a.txt")));
    EXPECT_TRUE(QFile::exists(privateDataHome() + QStringLiteral("/Trash/info/a.txt.trashinfo")));
}

TEST_F(PresenterFixture, PreviewFollowsTheQuickLookPathAndClosingResetsIt)
{
    build();
    const QString file = work(QStringLiteral("a.txt"));
    // The preview is shown synchronously, so no waiting is needed before checking it.
    m_state->setQuickLookURL(file);
    PreviewWindow *preview = presenter->previewWindow();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->path(), file);

    // Esc in the preview closes it and clears the property.
    QTest::keyClick(preview, Qt::Key_Escape);
    EXPECT_FALSE(preview->isVisible());
    EXPECT_FALSE(m_state->quickLookURL());

    // Asking again for the item shown closes it (Space toggles).
    m_state->setQuickLookURL(file);
    EXPECT_TRUE(preview->isVisible());
    // A second request for the path already shown closes the preview and clears the property.
    m_state->setQuickLookURL(file);
    EXPECT_FALSE(preview->isVisible());
    EXPECT_FALSE(m_state->quickLookURL());

    // Reset from outside: the window goes.
    m_state->setQuickLookURL(file);
    m_state->setQuickLookURL(std::nullopt);
    EXPECT_FALSE(preview->isVisible());
}

TEST_F(PresenterFixture, ThePreviewTakesTheKeyboardSoEscAndSpaceCloseIt)
{
    build();
    // The main window starts active, so the test shows that focus moves to the preview and back.
    window->activateWindow();
    ASSERT_TRUE(testutil::waitUntil([&] { return window->isActiveWindow(); }));
    const QString file = work(QStringLiteral("a.txt"));
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Space}) {
        m_state->setQuickLookURL(file);
        PreviewWindow *preview = presenter->previewWindow();
        ASSERT_NE(preview, nullptr);
        // Typed keys reach the preview without a click into it first.
        ASSERT_TRUE(testutil::waitUntil([&] { return preview->isActiveWindow(); })) << key;
        EXPECT_EQ(QApplication::focusWidget(), preview) << key;
        ASSERT_EQ(QGuiApplication::focusWindow(), preview->windowHandle()) << key;
        // Sent to the focused window rather than to a widget, the route a typed key takes.
        QTest::keyClick(QGuiApplication::focusWindow(), key);
        EXPECT_FALSE(preview->isVisible()) << key;
        EXPECT_FALSE(m_state->quickLookURL()) << key;
        // And the keys go back to the main window.
        EXPECT_TRUE(testutil::waitUntil([&] { return window->isActiveWindow(); })) << key;
    }
}

TEST_F(PresenterFixture, SheetsWithoutAFactoryDoNotHoldUpTheOthers)
{
    build();
    // There is no search sheet factory yet, so the search request cannot open a dialog; the notice
    // still gets its alert.
    m_state->setSearchPresented(true);
    m_state->setNotice(AppNotice::make(QStringLiteral("Shown"), QString()));
    QMessageBox *alert = waitForDialog<QMessageBox>();
    ASSERT_NE(alert, nullptr);
    alert->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(waitForNoDialog());

    // With a factory, the find sheet shows; closing it resets the property.
    presenter->setSheetFactory(MainWindowPresenter::SheetKind::search, [](QWidget *parent) {
        auto *dialog = new QDialog(parent);
        dialog->setObjectName(QStringLiteral("findSheet"));
        return dialog;
    });
    QDialog *sheet = waitForDialog<QDialog>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->objectName(), QStringLiteral("findSheet"));
    // Rejecting the sheet is what resets searchPresented.
    sheet->reject();
    ASSERT_TRUE(waitForNoDialog());
    EXPECT_FALSE(m_state->searchPresented());
}

} // namespace
