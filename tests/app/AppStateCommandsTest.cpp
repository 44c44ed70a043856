/*
 * Drives AppState's pane commands (copy and move to the other pane, trash, new folder and rename)
 * against a real temporary tree and checks the files on disk, the notice raised and the operations
 * started. Each test lists both panes, selects paths with select, calls a command and then waits
 * before checking. It waits with waitForOperations when an operation runs, and with deliverAnswers
 * when the command only needs pending answers. Tests that run several commands clear the notice
 * between them, so that one command's notice is not read as the next one's.
 */
#include "support/ListedFoldersFixture.h"

#include "pane_model/SearchMatch.h"
#include "platform/FileTransfer.h"
#include "platform/PathNames.h"
#include "support/TestFiles.h"

#include <QFileInfo>

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace apptest;

namespace {

using testfiles::entries;
using testfiles::readFile;
using testfiles::writeFile;

// Two panes on two folders of a temporary tree, both listed:
//   L: a.txt ("alpha"), b.txt ("beta"), sub/inner.txt      R: (empty)
class AppStateCommands : public ListedFoldersFixture
{
protected:
    // The base SetUp runs first. inner.txt gives L a subfolder with content, which the folder
    // copies below check for at the destination.
    void SetUp() override
    {
        ListedFoldersFixture::SetUp();
        writeFile(tree.path("L/sub/inner.txt"), "inner");
        left = tree.path("L");
        right = tree.path("R");
    }

    static void select(PaneModel &pane, const QStringList &paths)
    {
        // The selection is a set, so the order of paths is not kept. Tests that care about order
        // read selectedItems() back instead of relying on the order they passed.
        pane.setSelection(QSet<QString>(paths.begin(), paths.end()));
    }

    // Waits until every operation has finished and its completion has run.
    static bool waitForOperations(AppState &state)
    {
        // Needs at least one operation to exist, so it cannot succeed for a command that starts
        // nothing. It also waits until neither pane is loading, because a finished operation
        // reloads the panes.
        return testutil::waitUntil([&] {
            const auto &operations = state.operationCenter()->operations();
            return !operations.isEmpty() && state.operationCenter()->activeOperations().isEmpty()
                && !state.leftPane()->isLoading() && !state.rightPane()->isLoading();
        });
    }

    static std::pair<QString, QString> noticeTexts(const AppState &state)
    {
        // With no notice this gives a pair of empty strings, which never equals an expected title.
        if (!state.notice())
            return {};
        return {state.notice()->title, state.notice()->message};
    }

    // F5 and F6 on a.txt each raise `title`, naming the right pane's folder,
    // and start no operation.
    void expectRefusedBeforeAnythingStarts(AppState &state, const QString &title)
    {
        // Pointers to members let copy and move go through identical checks.
        for (auto command : {&AppState::copySelectionToOtherPane, &AppState::moveSelectionToOtherPane}) {
            select(*state.leftPane(), {left + "/a.txt"});
            // Cleared so that the move is not judged by the notice the copy left.
            state.setNotice(std::nullopt);
            (state.*command)();
            // The refusal is raised only once pending answers have been delivered, not during the
            // call itself.
            ASSERT_TRUE(deliverAnswers());
            // The message of these refusals is the destination folder's path.
            EXPECT_EQ(noticeTexts(state), std::make_pair(title, right));
        }
        EXPECT_TRUE(state.operationCenter()->operations().isEmpty());
    }

    QString left;
    QString right;
};

TEST_F(AppStateCommands, EachCommandWithNothingSelectedSaysSo)
{
    struct Case {
        const char *name;
        void (AppState::*command)();
        QString message;
    };
    const Case cases[] = {
        {"rename", &AppState::requestRename, "Select one file or folder to rename."},
        {"trash", &AppState::requestTrash, "Select files or folders to move to the Trash."},
        {"copy", &AppState::copySelectionToOtherPane, "Select one or more files in the active pane first."},
        {"move", &AppState::moveSelectionToOtherPane, "Select one or more files in the active pane first."},
    };
    // The left pane lists L/sub, so selecting L selects its parent entry, which every command
    // treats as nothing selected.
    AppState &state = startListed(left + "/sub", right);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the parent entry is selected.
        select(*state.leftPane(), {left});
        state.setNotice(std::nullopt);
        (state.*c.command)();
        EXPECT_EQ(noticeTexts(state), std::make_pair(QStringLiteral("Nothing selected"), c.message));
        // No command may stage a trash, open a naming prompt or start an operation when nothing
        // real is selected.
        EXPECT_TRUE(state.pendingTrash().isEmpty());
        EXPECT_FALSE(state.namingPrompt());
        EXPECT_TRUE(state.operationCenter()->operations().isEmpty());
    }
}

TEST_F(AppStateCommands, CopyToTheOtherPaneCopiesAndReloadsBothPanes)
{
    AppState &state = startListed(left, right);
    select(*state.leftPane(), {left + "/a.txt", left + "/sub"});
    state.copySelectionToOtherPane();
    ASSERT_TRUE(waitForOperations(state));
    EXPECT_FALSE(state.notice());
    EXPECT_EQ(entries(right), (QStringList{"a.txt", "sub"}));
    EXPECT_EQ(readFile(right + "/sub/inner.txt"), "inner");
    EXPECT_EQ(readFile(left + "/a.txt"), "alpha");
    // The right pane was reloaded after the copy and now shows both arrivals.
    EXPECT_EQ(panetest::names(state.rightPane()->items()).size(), 2);

    // Again: nothing is overwritten, the copies get free names.
    select(*state.leftPane(), {left + "/a.txt", left + "/sub"});
    state.copySelectionToOtherPane();
    // waitForOperations already holds from the first copy, so the test first waits for the second
    // copy's entries; otherwise it could check before that copy started.
    ASSERT_TRUE(testutil::waitUntil([&] { return entries(right).size() == 4; }));
    ASSERT_TRUE(waitForOperations(state));
    // A file's copy name goes before its extension ("a copy.txt"), and a folder's goes at the end
    // ("sub copy").
    EXPECT_EQ(entries(right), (QStringList{"a copy.txt", "a.txt", "sub", "sub copy"}));
    EXPECT_FALSE(state.notice());
}

TEST_F(AppStateCommands, BothPanesOnOneFolderCopyGetsCopyNamesAndMoveIsAlreadyThere)
{
    AppState &state = startListed(left, left);
    select(*state.leftPane(), {left + "/a.txt"});
    // The move is refused during the call, with no answers to wait for, because the two panes
    // share a folder.
    state.moveSelectionToOtherPane();
    EXPECT_EQ(noticeTexts(state),
              std::make_pair(QStringLiteral("Already there"),
                             QStringLiteral("The selected items are already in the other pane\u2019s folder.")));
    EXPECT_TRUE(state.operationCenter()->operations().isEmpty());

    state.setNotice(std::nullopt);
    // Copying within one folder is allowed and gives a copy name rather than an overwrite.
    state.copySelectionToOtherPane();
    ASSERT_TRUE(waitForOperations(state));
    EXPECT_EQ(entries(left), (QStringList{"a copy.txt", "a.txt", "b.txt", "sub"}));
    EXPECT_FALSE(state.notice());
}

TEST_F(AppStateCommands, MoveLeavesOutItemsAlreadyInTheDestination)
{
    writeFile(right + "/r1.txt", "r1");
    writeFile(right + "/r2.txt", "r2");
    AppState &state = startListed(left, right);
    // A search-results tab can hold items of any folder.
    QList<SearchMatch> matches;
    // Two of the matches already lie in the right pane's folder, which is the move's destination.
    for (const QString &path : {right + "/r1.txt", left + "/a.txt", right + "/r2.txt"})
        matches.append({*FileItem::load(path), false});
    state.leftPane()->showSearchResults(matches, "txt", tree.root());
    ASSERT_TRUE(panetest::waitForListing(*state.leftPane()));
    select(*state.leftPane(), {right + "/r1.txt", left + "/a.txt", right + "/r2.txt"});

    state.moveSelectionToOtherPane();
    ASSERT_TRUE(waitForOperations(state));
    EXPECT_FALSE(state.notice());
    ASSERT_EQ(state.operationCenter()->operations().size(), 1);
    // Only a.txt counts toward the operation's total; the items already in the destination are
    // left out, not moved onto themselves.
    EXPECT_EQ(state.operationCenter()->operations().first().total, 1);
    EXPECT_EQ(entries(right), (QStringList{"a.txt", "r1.txt", "r2.txt"}));
    EXPECT_EQ(entries(left), (QStringList{"b.txt", "sub"}));
    EXPECT_EQ(readFile(right + "/r1.txt"), "r1");
}

TEST_F(AppStateCommands, ReadOnlyDestinationIsRefusedBeforeAnythingStarts)
{
    AppState &state = startListed(left, right);
    // As root, a folder's permissions do not stop writing, so the writability check is replaced to
    // refuse the right folder instead.
    if (::geteuid() == 0) {
        // Root writes everywhere; the refusal itself is what is tested here.
        state.setWritableCheckForTesting([&](const QString &folder) { return folder != right; });
    } else {
        // Owner may read and enter the folder but not write to it.
        ASSERT_TRUE(QFile::setPermissions(right, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    expectRefusedBeforeAnythingStarts(state, QStringLiteral("Destination is read-only"));
    // Write access is given back before the folder's contents are checked.
    QFile::setPermissions(right, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(entries(right).isEmpty());
}

TEST_F(AppStateCommands, ADestinationMovedAwaySaysSoAndStartsNothing)
{
    // Another program moves the other pane's folder away after it was listed:
    // the notice names what happened, not a permission it never checked.
    AppState &state = startListed(left, right);
    // The right pane still shows the old path, which no longer exists.
    ASSERT_TRUE(QDir().rename(right, right + "-moved"));
    expectRefusedBeforeAnythingStarts(state, QStringLiteral("Destination no longer exists"));
    EXPECT_TRUE(entries(right + "-moved").isEmpty());
}

TEST_F(AppStateCommands, AFailedCopyStopsAtTheItemReloadsThenSaysWhy)
{
    writeFile(left + "/c.txt", "gamma");
    AppState &state = startListed(left, right);
    select(*state.leftPane(), {left + "/a.txt", left + "/b.txt", left + "/c.txt"});
    // The copy runs in this order, so the test uses these positions rather than names.
    const QList<FileItem> selected = state.leftPane()->selectedItems();
    ASSERT_EQ(selected.size(), 3);
    // The second item of the copy vanishes before it is reached.
    ASSERT_TRUE(QFile::remove(selected.at(1).url));

    // The copy starts, fails at the missing second item and does not go on to the third: only the
    // first item arrives.
    state.copySelectionToOtherPane();
    ASSERT_TRUE(waitForOperations(state));
    ASSERT_TRUE(state.notice());
    EXPECT_EQ(state.notice()->title, "Copy did not finish");
    // The notice's message is the failed operation's own failure text.
    EXPECT_EQ(state.notice()->message, *state.operationCenter()->operations().last().failure);
    EXPECT_EQ(entries(right), QStringList{selected.at(0).name});
    // The reload shows what arrived.
    EXPECT_EQ(panetest::names(state.rightPane()->items()), QStringList{selected.at(0).name});

    // A later copy that succeeds raises nothing.
    state.setNotice(std::nullopt);
    select(*state.leftPane(), {selected.at(2).url});
    state.copySelectionToOtherPane();
    // Waits for the second arrival before waitForOperations, which the earlier copy already
    // satisfies.
    ASSERT_TRUE(testutil::waitUntil([&] { return entries(right).size() == 2; }));
    ASSERT_TRUE(waitForOperations(state));
    EXPECT_FALSE(state.notice());
}

TEST_F(AppStateCommands, CopyingAFolderIntoItselfIsRefusedWithANotice)
{
    // The right pane shows the folder being copied.
    AppState &state = startListed(left, left + "/sub");
    select(*state.leftPane(), {left + "/sub"});
    // The refusal comes from the started operation, not before it, which is why the test waits for
    // operations; sub keeps only its own content.
    state.copySelectionToOtherPane();
    ASSERT_TRUE(waitForOperations(state));
    ASSERT_TRUE(state.notice());
    EXPECT_EQ(state.notice()->title, "Copy did not finish");
    EXPECT_FALSE(state.notice()->message.isEmpty());
    EXPECT_EQ(entries(left + "/sub"), QStringList{"inner.txt"});
}

TEST_F(AppStateCommands, AFailedMoveSaysWhy)
{
    AppState &state = startListed(left, right);
    select(*state.leftPane(), {left + "/a.txt"});
    // The file vanishes after selection, so the move starts and fails on it.
    ASSERT_TRUE(QFile::remove(left + "/a.txt"));
    state.moveSelectionToOtherPane();
    ASSERT_TRUE(waitForOperations(state));
    ASSERT_TRUE(state.notice());
    EXPECT_EQ(state.notice()->title, "Move did not finish");
    EXPECT_EQ(state.notice()->message, state.operationCenter()->operations().constLast().failure);
    EXPECT_TRUE(entries(right).isEmpty());
}

TEST_F(AppStateCommands, TrashIsStagedThenConfirmed)
{
    // GIO puts into the home Trash only items on home's file system: home
    // goes where the tree is, whatever file system TMPDIR is on.
    const QString data = tree.path("data");
    // HOME and XDG_DATA_HOME are set only for this test's scope; under the XDG layout the trashed
    // items end up in data/Trash/files.
    const testutil::ScopedVariable home("HOME", QFile::encodeName(tree.root()));
    const testutil::ScopedVariable dataHome("XDG_DATA_HOME", QFile::encodeName(data));
    ASSERT_TRUE(QDir().mkpath(data));
    // GLib keeps these folders once it has read them, so a run where they were read earlier cannot
    // redirect the Trash and is skipped.
    if (QFile::decodeName(g_get_user_data_dir()) != data || QFile::decodeName(g_get_home_dir()) != tree.root())
        GTEST_SKIP() << "GIO read the home or data folder before this test could redirect it";

    AppState &state = startListed(left, right);
    select(*state.leftPane(), {left + "/b.txt", left + "/a.txt"});
    // requestTrash only stages the paths; nothing moves until confirmTrash.
    state.requestTrash();
    QStringList staged = state.pendingTrash();
    staged.sort();
    EXPECT_EQ(staged, (QStringList{left + "/a.txt", left + "/b.txt"}));
    EXPECT_FALSE(state.notice());
    EXPECT_TRUE(state.operationCenter()->operations().isEmpty());

    state.confirmTrash();
    EXPECT_TRUE(state.pendingTrash().isEmpty());
    ASSERT_TRUE(waitForOperations(state));
    EXPECT_FALSE(state.notice());
    EXPECT_EQ(entries(left), QStringList{"sub"});
    EXPECT_EQ(entries(data + "/Trash/files"), (QStringList{"a.txt", "b.txt"}));
    EXPECT_EQ(panetest::names(state.leftPane()->items()), QStringList{"sub"});

    // Nothing staged: nothing happens.
    state.confirmTrash();
    // A confirm with nothing staged adds no operation, so the count stays at the one from the
    // first confirm.
    EXPECT_EQ(state.operationCenter()->operations().size(), 1);
}

TEST_F(AppStateCommands, AFailedTrashSaysWhy)
{
    AppState &state = startListed(left, right);
    select(*state.leftPane(), {left + "/a.txt"});
    state.requestTrash();
    // Removed between staging and confirming, so the trash operation fails on it.
    ASSERT_TRUE(QFile::remove(left + "/a.txt"));
    state.confirmTrash();
    ASSERT_TRUE(waitForOperations(state));
    ASSERT_TRUE(state.notice());
    EXPECT_EQ(state.notice()->title, "Could not move to Trash");
    EXPECT_FALSE(state.notice()->message.isEmpty());
}

// The other pane's folder has a name that is not valid UTF-8 (a session left
// it there): copy, move and a drop are refused before anything starts, and
// its look-alike, whose name really holds U+FFFD, gets nothing.
TEST_F(AppStateCommands, ADestinationFolderWhoseNameIsNotTextIsRefused)
{
    const testfiles::RawNameRemoval removal(right);
    const QByteArray folder = QFile::encodeName(right);
    // Both folders are made with raw bytes through mkdir, so their names reach the disk exactly as
    // written here.
    ASSERT_EQ(::mkdir((folder + "/caf\xE9").constData(), 0755), 0);
    ASSERT_EQ(::mkdir((folder + "/caf\xEF\xBF\xBD").constData(), 0755), 0);
    const QString raw = PathNames::fromDisk(folder + "/caf\xE9");
    // The right pane is restored from a stored session onto the folder whose name is not text.
    storeSession({left}, {raw});
    AppState &state = makeState();
    state.leftPane()->reload();
    ASSERT_TRUE(panetest::waitForListing(*state.leftPane()));
    // The right pane's location must be the raw folder itself, not its look-alike.
    ASSERT_EQ(state.rightPane()->activeTab().location, raw);

    for (auto command : {&AppState::copySelectionToOtherPane, &AppState::moveSelectionToOtherPane}) {
        select(*state.leftPane(), {left + "/a.txt"});
        state.setNotice(std::nullopt);
        (state.*command)();
        ASSERT_TRUE(deliverAnswers());
        ASSERT_TRUE(state.notice());
        EXPECT_EQ(state.notice()->message,
                  QStringLiteral("The destination folder \u201ccaf\uFFFD\u201d cannot be used: its name is not "
                                 "valid text."));
    }
    // A drop onto that pane is refused in the same way and reports false.
    EXPECT_FALSE(state.acceptDropped({QUrl::fromLocalFile(left + "/a.txt")}, PaneSide::right));
    ASSERT_TRUE(deliverAnswers());
    EXPECT_TRUE(state.operationCenter()->operations().isEmpty());
    // The look-alike folder, which a lossy decoding would confuse with the raw one, must stay
    // empty.
    EXPECT_EQ(entries(right + QStringLiteral("/caf\uFFFD")), QStringList());
    EXPECT_EQ(readFile(left + "/a.txt"), "alpha");
}

// Names that look alike (see LookAlikeNames): only the bytes decide which
// name is not text. Copy and move act on the entries whose names really hold
// U+FFFD; the entry whose name is not valid UTF-8 is refused with a clear
// message and its look-alike is never touched in its place.
TEST_F(AppStateCommands, CopyAndMoveRefuseOnlyANameThatIsNotTextAndNeverActOnItsLookAlike)
{
    const testfiles::RawNameRemoval removal(left);
    const testfiles::RawNameRemoval removalRight(right);
    const testfiles::LookAlikeNames names(left);
    ASSERT_TRUE(names.make());
    AppState &state = startListed(left, right);

    select(*state.leftPane(), {names.raw});
    // The copy starts an operation that fails only on this item, so the test can wait for
    // operations.
    state.copySelectionToOtherPane();
    ASSERT_TRUE(waitForOperations(state));
    ASSERT_TRUE(state.notice());
    EXPECT_EQ(state.notice()->title, "Copy did not finish");
    EXPECT_EQ(state.notice()->message,
              QStringLiteral("Could not copy \u201Cbad\uFFFD\u201D: its name is not valid text."));
    EXPECT_EQ(entries(right), QStringList());
    state.setNotice(std::nullopt);

    select(*state.leftPane(), {names.raw});
    state.moveSelectionToOtherPane();
    // Waits for the notice first, since the copy's operation already satisfies waitForOperations.
    ASSERT_TRUE(testutil::waitUntil([&] { return state.notice().has_value(); }));
    ASSERT_TRUE(waitForOperations(state));
    EXPECT_EQ(state.notice()->title, "Move did not finish");
    EXPECT_TRUE(state.notice()->message.contains(QStringLiteral("not valid text")));
    state.setNotice(std::nullopt);
    EXPECT_EQ(entries(right), QStringList());
    // Neither same-looking file was moved or changed.
    EXPECT_EQ(names.rawContent(), "raw");
    EXPECT_EQ(names.lookAlikeContent(), "look-alike");

    // The valid file, the look-alike and a folder with U+FFFD in its name are all copied normally.
    select(*state.leftPane(), {names.validFile, names.lookAlike, names.okFolder});
    state.copySelectionToOtherPane();
    ASSERT_TRUE(testutil::waitUntil([&] { return entries(right).size() == 3; }));
    ASSERT_TRUE(waitForOperations(state));
    EXPECT_FALSE(state.notice());
    EXPECT_EQ(readFile(right + QStringLiteral("/file\uFFFD.txt")), "valid");
    EXPECT_EQ(readFile(right + QStringLiteral("/bad\uFFFD")), "look-alike");
    EXPECT_EQ(readFile(right + QStringLiteral("/ok\uFFFDname/inside")), "inside");

    select(*state.leftPane(), {names.validFile});
    state.moveSelectionToOtherPane();
    ASSERT_TRUE(testutil::waitUntil([&] { return !QFile::exists(names.validFile); }));
    ASSERT_TRUE(waitForOperations(state));
    EXPECT_FALSE(state.notice());
    EXPECT_EQ(readFile(right + QStringLiteral("/file\uFFFD copy.txt")), "valid");
    EXPECT_EQ(names.rawContent(), "raw");
}

// The same for the Trash.
TEST_F(AppStateCommands, TrashRefusesOnlyANameThatIsNotTextAndNeverTrashesItsLookAlike)
{
    const QString data = tree.path("data");
    const testutil::ScopedVariable home("HOME", QFile::encodeName(tree.root()));
    const testutil::ScopedVariable dataHome("XDG_DATA_HOME", QFile::encodeName(data));
    ASSERT_TRUE(QDir().mkpath(data));
    if (QFile::decodeName(g_get_user_data_dir()) != data || QFile::decodeName(g_get_home_dir()) != tree.root())
        GTEST_SKIP() << "GIO read the home or data folder before this test could redirect it";
    const testfiles::RawNameRemoval removal(left);
    const testfiles::LookAlikeNames names(left);
    ASSERT_TRUE(names.make());
    AppState &state = startListed(left, right);

    select(*state.leftPane(), {names.raw});
    state.requestTrash();
    // Staged and confirmed at once; the refusal comes from the trash operation.
    state.confirmTrash();
    ASSERT_TRUE(waitForOperations(state));
    ASSERT_TRUE(state.notice());
    EXPECT_EQ(state.notice()->title, "Could not move to Trash");
    // contains, not equality, since the notice may hold more than this item's message; the full
    // text is printed on failure.
    EXPECT_TRUE(state.notice()->message.contains(
        QStringLiteral("Could not move \u201Cbad\uFFFD\u201D to the Trash: its name is not valid text.")))
        << state.notice()->message.toStdString();
    EXPECT_EQ(names.rawContent(), "raw");
    EXPECT_EQ(names.lookAlikeContent(), "look-alike");
    EXPECT_EQ(entries(data + "/Trash/files"), QStringList());
    state.setNotice(std::nullopt);

    select(*state.leftPane(), {names.validFile, names.lookAlike});
    state.requestTrash();
    state.confirmTrash();
    // Waits for both trashed items before waitForOperations, which the first trash already
    // satisfies.
    ASSERT_TRUE(testutil::waitUntil([&] { return entries(data + "/Trash/files").size() == 2; }));
    ASSERT_TRUE(waitForOperations(state));
    EXPECT_FALSE(state.notice());
    EXPECT_EQ(entries(data + "/Trash/files"),
              (QStringList{QStringLiteral("bad\uFFFD"), QStringLiteral("file\uFFFD.txt")}));
    EXPECT_EQ(names.rawContent(), "raw");
}

TEST_F(AppStateCommands, NewFolderPromptAndNames)
{
    AppState &state = startListed(left, right);
    // Opens a prompt for a folder in the active pane, with "untitled folder" as the suggested
    // name.
    state.requestNewFolder();
    ASSERT_TRUE(state.namingPrompt());
    const NamingPrompt prompt = *state.namingPrompt();
    EXPECT_EQ(prompt.kind, NamingPromptKind::newFolder());
    EXPECT_EQ(prompt.title, "New Folder");
    EXPECT_EQ(prompt.message, "Create in " + left);
    EXPECT_EQ(prompt.initialValue, "untitled folder");
    // Each request gets a fresh id, even while a prompt is open.
    state.requestNewFolder();
    EXPECT_NE(state.namingPrompt()->id, prompt.id);

    // Refused names leave the prompt as it is.
    for (const char *name : {"", "   ", "\n\t", ".", "..", " .. ", "a/b", "/"}) {
        SCOPED_TRACE(name);
        state.setNamingPrompt(prompt);
        state.setNotice(std::nullopt);
        state.submitName(QString::fromUtf8(name), prompt);
        EXPECT_EQ(noticeTexts(state),
                  std::make_pair(QStringLiteral("Invalid name"),
                                 QStringLiteral("Names cannot be empty or contain a slash.")));
        // The refused prompt stays open with the same content.
        EXPECT_EQ(state.namingPrompt(), prompt);
    }
    EXPECT_EQ(entries(left), (QStringList{"a.txt", "b.txt", "sub"}));

    // Accepted names, trimmed; the new folder ends under the cursor.
    struct Case {
        QString typed;
        QString created;
    };
    // "..." is not a dot entry and is accepted; "  New\n" is trimmed to "New".
    for (const Case &c : {Case{"...", "..."}, Case{".hidden", ".hidden"}, Case{"  New\n", "New"}}) {
        SCOPED_TRACE(c.typed.toStdString());
        state.setNotice(std::nullopt);
        state.setNamingPrompt(prompt);
        state.submitName(c.typed, prompt);
        // The prompt closes as soon as the name is submitted, before the folder is created.
        EXPECT_FALSE(state.namingPrompt()); // closed at once
        ASSERT_TRUE(deliverAnswers());
        EXPECT_FALSE(state.notice());
        EXPECT_FALSE(state.namingPrompt());
        EXPECT_TRUE(QFileInfo(left + "/" + c.created).isDir());
    }
    ASSERT_TRUE(panetest::waitForListing(*state.leftPane()));
    // The last folder created, New, ends under the cursor once the listing is done.
    EXPECT_EQ(state.leftPane()->cursorURL(), left + "/New");

    // An existing name fails without touching what is there.
    state.setNamingPrompt(prompt);
    // A name that exists fails; the prompt still closes, and a.txt keeps its content.
    state.submitName("a.txt", prompt);
    ASSERT_TRUE(deliverAnswers());
    EXPECT_EQ(noticeTexts(state).first, "Could not save the name");
    EXPECT_TRUE(noticeTexts(state).second.contains("already exists"));
    EXPECT_FALSE(state.namingPrompt());
    EXPECT_EQ(readFile(left + "/a.txt"), "alpha");

    // A NUL never cuts the name short into another one.
    state.setNotice(std::nullopt);
    // A name with an embedded NUL must fail as a whole, not create "abc".
    state.submitName(QStringLiteral("abc") + QChar(0) + QStringLiteral("def"), prompt);
    ASSERT_TRUE(deliverAnswers());
    EXPECT_EQ(noticeTexts(state).first, "Could not save the name");
    EXPECT_FALSE(QFileInfo::exists(left + "/abc"));
}

TEST_F(AppStateCommands, RenameTakesTheFirstSelectedItemAndNeverOverwrites)
{
    AppState &state = startListed(left, left);
    select(*state.leftPane(), {left + "/b.txt", left + "/a.txt"});
    // Which of the two is first depends on selectedItems, not on the order passed to select.
    const FileItem first = state.leftPane()->selectedItems().first();
    state.requestRename();
    ASSERT_TRUE(state.namingPrompt());
    const NamingPrompt prompt = *state.namingPrompt();
    EXPECT_EQ(prompt.kind, NamingPromptKind::rename(first.url));
    EXPECT_EQ(prompt.title, "Rename");
    EXPECT_EQ(prompt.message, left);
    EXPECT_EQ(prompt.initialValue, first.name);

    // Onto an existing name, and onto its own name: refused, nothing changes.
    const QString other = first.name == "a.txt" ? "b.txt" : "a.txt";
    // Both the other file's name and the item's own name are refused with "Could not save the
    // name".
    for (const QString &name : {other, first.name}) {
        state.setNamingPrompt(prompt);
        state.submitName(name, prompt);
        ASSERT_TRUE(deliverAnswers());
        EXPECT_EQ(noticeTexts(state).first, "Could not save the name");
        EXPECT_FALSE(state.namingPrompt());
    }
    EXPECT_EQ(readFile(left + "/a.txt"), "alpha");
    EXPECT_EQ(readFile(left + "/b.txt"), "beta");

    // A free name: both panes select the renamed item.
    state.setNotice(std::nullopt);
    // Leading and trailing spaces are trimmed before renaming.
    state.submitName(" renamed.txt ", prompt);
    ASSERT_TRUE(deliverAnswers());
    EXPECT_FALSE(state.notice());
    EXPECT_TRUE(QFileInfo::exists(left + "/renamed.txt"));
    EXPECT_FALSE(QFileInfo::exists(first.url));
    ASSERT_TRUE(panetest::waitForListing(*state.leftPane()));
    ASSERT_TRUE(panetest::waitForListing(*state.rightPane()));
    // Both panes show L, so both move their cursor onto the renamed item.
    EXPECT_EQ(state.leftPane()->cursorURL(), left + "/renamed.txt");
    EXPECT_EQ(state.rightPane()->cursorURL(), left + "/renamed.txt");

    // An item that vanished meanwhile.
    state.submitName("again.txt", prompt);
    ASSERT_TRUE(deliverAnswers());
    EXPECT_EQ(noticeTexts(state).first, "Could not save the name");
    EXPECT_FALSE(QFileInfo::exists(left + "/again.txt"));
}

} // namespace
