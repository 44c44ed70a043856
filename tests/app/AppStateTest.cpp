/*
 * Checks how AppState starts from stored defaults and what it writes back: panes on home and
 * Downloads, decoding of the stored session, interface scale, favourites, automatic folder sizes
 * and the onboarding guide, plus which changes the state announces itself. The test suites are
 * aliases of one AppStateFixture and differ only in name. Each test seeds values through defaults
 * or storeSession and builds the state with makeState. WriteLog and SignalCounter then show which
 * keys were stored and which signals fired, and restartState stands for the next run, reading back
 * what was stored.
 */
#include "AppStateTestSupport.h"

#include "app/InterfaceScale.h"
#include "pane_model/SearchMatch.h"
#include "support/HangingStat.h"

#include <QWidget>

#include <cmath>

using namespace apptest;

namespace {

// Keys the state stores its values under; WriteLog counts writes and defaults looks values up by
// these names.
const QString kSession = QStringLiteral("workspaceSession.v1");
const QString kFavorites = QStringLiteral("favoriteFolders.v1");
const QString kScale = QStringLiteral("interfaceScale.v1");
const QString kFolderSizes = QStringLiteral("automaticallyCalculateFolderSizes");
const QString kOnboarding = QStringLiteral("didShowOnboarding.v1");

QStringList tabLocations(const PaneModel &pane)
{
    QStringList locations;
    for (const PaneTab &tab : pane.tabs())
        locations.append(tab.location);
    return locations;
}

// Favourite paths in their stored order.
QStringList favoritePaths(const AppState &state)
{
    QStringList result;
    for (const FavoriteFolder &favorite : state.favoriteFolders())
        result.append(favorite.path);
    return result;
}

using AppStateCreation = AppStateFixture;
using AppStateStoredValues = AppStateFixture;
using AppStateScale = AppStateFixture;
using AppStateFavorites = AppStateFixture;
using AppStateSides = AppStateFixture;
using AppStateOnboarding = AppStateFixture;

TEST_F(AppStateCreation, EmptyDefaultsStartAtHomeAndDownloadsAndWriteNothing)
{
    struct Case {
        const char *name;
        bool hasDownloads;
    };
    for (const Case &c : {Case{"with Downloads", true}, Case{"without Downloads", false}}) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh home, with HOME and XDG_CONFIG_HOME pointed into it, so the start
        // folders are known paths.
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString homePath = QDir::cleanPath(home.path());
        if (c.hasDownloads) {
            ASSERT_TRUE(QDir().mkpath(homePath + "/Downloads"));
        }
        const ScopedVariable homeVariable("HOME", QFile::encodeName(homePath));
        const ScopedVariable configVariable("XDG_CONFIG_HOME", QFile::encodeName(homePath + "/.config"));

        WriteLog writes(*defaults);
        AppState &state = makeState();
        ASSERT_TRUE(deliverAnswers()); // whether Downloads is there is asked off the GUI thread

        EXPECT_EQ(tabLocations(*state.leftPane()), QStringList{homePath});
        // The right pane shows Downloads when it exists, and home otherwise.
        EXPECT_EQ(tabLocations(*state.rightPane()), QStringList{c.hasDownloads ? homePath + "/Downloads" : homePath});
        EXPECT_EQ(state.activeSide(), PaneSide::left);
        EXPECT_EQ(state.activePane(), state.leftPane());
        EXPECT_EQ(state.inactivePane(), state.rightPane());
        EXPECT_TRUE(state.favoriteFolders().isEmpty());
        EXPECT_EQ(state.interfaceScale(), 1.0);
        EXPECT_FALSE(state.automaticallyCalculateFolderSizes());
        EXPECT_FALSE(state.namingPrompt() || state.notice() || state.quickLookURL() || state.shortcutGuidePresentation()
                     || state.favoritesPresentation());
        EXPECT_FALSE(state.searchPresented());
        EXPECT_TRUE(state.pendingTrash().isEmpty());
        EXPECT_TRUE(state.operationCenter()->operations().isEmpty());
        // Neither pane lists anything until asked.
        EXPECT_FALSE(state.leftPane()->isLoading());
        EXPECT_TRUE(state.leftPane()->items().isEmpty());
        // Creating the state from empty defaults stores nothing, not even the session.
        EXPECT_EQ(writes.total(), 0);
        EXPECT_FALSE(defaults->contains(kSession));

        // The first session change is stored.
        state.leftPane()->addTab(homePath);
        EXPECT_EQ(writes.count(kSession), 1);
        const std::optional<QByteArray> stored = defaults->dataValue(kSession);
        ASSERT_TRUE(stored);
        const std::optional<WorkspaceSessionState> session = WorkspaceSessionState::decode(*stored);
        ASSERT_TRUE(session);
        EXPECT_EQ(session->leftPane.folderPaths, (QStringList{homePath, homePath}));
        EXPECT_EQ(session->leftPane.activeTabIndex, 1);
        EXPECT_EQ(session->activeSide, PaneSide::left);
        useIniFile({});
    }
}

// Downloads may be a link to a share that does not answer: the start neither
// waits for it nor stores anything, and the right pane leaves it for home only
// when it turns out not to be there and the pane still shows it untouched.
TEST_F(AppStateCreation, TheDownloadsFolderIsLookedAtWithoutWaiting)
{
    struct Case {
        const char *name;
        bool hasDownloads;
        bool touchedMeanwhile;
        bool movesHome;
    };
    // The right pane moves home only when Downloads is missing and the pane was left untouched; a
    // tab opened meanwhile keeps Downloads.
    for (const Case &c : {Case{"there", true, false, false}, Case{"missing", false, false, true},
                          Case{"missing, a tab opened meanwhile", false, true, false}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString homePath = QDir::cleanPath(home.path());
        const QString downloads = homePath + "/Downloads";
        if (c.hasDownloads) {
            ASSERT_TRUE(QDir().mkpath(downloads));
        }
        const ScopedVariable homeVariable("HOME", QFile::encodeName(homePath));
        const ScopedVariable configVariable("XDG_CONFIG_HOME", QFile::encodeName(homePath + "/.config"));
        WriteLog writes(*defaults);
        // HangingStat blocks the look at Downloads until release(), so the state can be checked
        // while that answer is still outstanding.
        testutil::HangingStat mount(downloads);

        AppState &state = makeState();
        PaneModel &right = *state.rightPane();
        // Before the answer arrives, the right pane already shows Downloads.
        EXPECT_EQ(tabLocations(right), QStringList{downloads});
        ASSERT_TRUE(testutil::waitUntil([&] { return mount.hanging() == 1; }));
        EXPECT_FALSE(mount.askedOnGuiThread());
        if (c.touchedMeanwhile)
            right.addTab(homePath);
        // The writes made up to here are the baseline; the answer must add none.
        const int writesBefore = writes.total();

        mount.release();
        ASSERT_TRUE(deliverAnswers());
        if (c.movesHome) {
            EXPECT_EQ(tabLocations(right), QStringList{homePath});
            // The history is replaced too and holds only home.
            EXPECT_EQ(right.activeTab().history, QStringList{homePath});
        } else {
            EXPECT_EQ(tabLocations(right).first(), downloads);
        }
        EXPECT_EQ(writes.total(), writesBefore);
        // The session key exists only in the case where the added tab stored it.
        EXPECT_FALSE(defaults->contains(kSession) && !c.touchedMeanwhile);
        useIniFile({});
    }
}

TEST_F(AppStateCreation, StoredSessionGivesTheTabsAndTheActiveSide)
{
    TempTree tree;
    tree.folder("a/");
    tree.folder("b/");
    tree.folder("c/");
    // An index out of range is clamped; an empty path is left out.
    storeSession({tree.path("a"), "", tree.path("b") + "/"}, {tree.path("c")}, PaneSide::right, 7, 0);
    WriteLog writes(*defaults);

    AppState &state = makeState();
    EXPECT_EQ(tabLocations(*state.leftPane()), (QStringList{tree.path("a"), tree.path("b")}));
    EXPECT_EQ(state.leftPane()->activeTab().location, tree.path("b"));
    EXPECT_EQ(tabLocations(*state.rightPane()), QStringList{tree.path("c")});
    EXPECT_EQ(state.activeSide(), PaneSide::right);
    EXPECT_EQ(state.activePane(), state.rightPane());
    // Reading the stored session writes nothing back.
    EXPECT_EQ(writes.total(), 0);
}

TEST_F(AppStateCreation, StoredSessionThatDoesNotDecodeCountsAsNone)
{
    const QString home = QDir::cleanPath(QDir::homePath());
    // Both values are otherwise well formed: the first lacks activeSide, and the second has a side
    // that is neither left nor right.
    const QByteArray withoutActiveSide
        = R"({"leftPane":{"folderPaths":["/tmp"],"activeTabIndex":0},"rightPane":{"folderPaths":["/tmp"],"activeTabIndex":0}})";
    const QByteArray badSide
        = R"({"activeSide":"up","leftPane":{"folderPaths":["/tmp"],"activeTabIndex":0},"rightPane":{"folderPaths":["/tmp"],"activeTabIndex":0}})";
    // Each value, along with text that is not JSON and an empty value, falls back to one home tab
    // on the left with the left side active.
    for (const QByteArray &bytes : {withoutActiveSide, badSide, QByteArray("not json"), QByteArray()}) {
        SCOPED_TRACE(bytes.toStdString());
        defaults->setData(kSession, bytes);
        AppState &state = makeState();
        EXPECT_EQ(tabLocations(*state.leftPane()), QStringList{home});
        EXPECT_EQ(state.leftPane()->tabs().size(), 1);
        EXPECT_EQ(state.rightPane()->tabs().size(), 1);
        EXPECT_EQ(state.activeSide(), PaneSide::left);
        // The stored data stays as it was.
        EXPECT_EQ(defaults->dataValue(kSession), bytes);
    }
}

TEST_F(AppStateStoredValues, StoredScaleIsBroughtIntoRangeWithoutWritingBack)
{
    struct Case {
        QByteArray stored;
        double expected;
    };
    // Values outside the range clamp to 0.7 or 1.5, and values inside it round to the nearest
    // tenth: 1.26 gives 1.3, 0.74 gives 0.7. Text that is not one plain number, such as "abc",
    // "1.2, 1.3" or a quoted string, gives 1.0, and so do nan and inf.
    const Case cases[] = {
        {"2.0", 1.5}, {"0.3", 0.7}, {"1.26", 1.3}, {"1.5", 1.5},      {"0.7", 0.7},  {"abc", 1.0},       {"true", 1.0},
        {"nan", 1.0}, {"inf", 1.0}, {"\"\"", 1.0}, {"1.2, 1.3", 1.0}, {"0.74", 0.7}, {"\"1,500\"", 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        useIniFile("[General]\ninterfaceScale.v1=" + c.stored + "\n");
        WriteLog writes(*defaults);
        AppState &state = makeState();
        EXPECT_EQ(state.interfaceScale(), c.expected);
        EXPECT_EQ(writes.total(), 0);
        // The state and defaults are dropped so the ini file can be read as it is on disk, where
        // the raw value must still stand unchanged.
        m_state.reset();
        defaults.reset();
        QFile file(iniPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().contains("interfaceScale.v1=" + c.stored));
    }
}

TEST_F(AppStateStoredValues, WrongTypesAndDamagedValuesCountAsAbsent)
{
    // "yes please" is not a boolean and 1.5 is not a valid onboarding flag, so both count as
    // unset.
    useIniFile("[General]\n"
               "automaticallyCalculateFolderSizes=yes please\n"
               "didShowOnboarding.v1=1.5\n");
    // The second element has no path key.
    defaults->setData(kFavorites, R"([{"path":"/a"},{"name":"/b"}])");
    AppState &state = makeState();
    EXPECT_FALSE(state.automaticallyCalculateFolderSizes());
    // One damaged element discards the whole list.
    EXPECT_TRUE(state.favoriteFolders().isEmpty());
    state.presentOnboardingIfNeeded();
    // The damaged flag counts as never shown, so the guide is presented.
    EXPECT_EQ(state.shortcutGuidePresentation(), ShortcutGuidePresentation::onboarding);
}

TEST_F(AppStateStoredValues, StoredFavouritesKeepTheFirstOfRepeatedPaths)
{
    defaults->setData(kFavorites, FavoriteFolder::encodeList({{"/b"}, {"/a"}, {"/b"}, {"/c"}, {"/a"}}));
    AppState &state = makeState();
    // Worked example: /b, /a, /b, /c, /a keeps the first of each path in order, giving /b, /a, /c.
    EXPECT_EQ(favoritePaths(state), (QStringList{"/b", "/a", "/c"}));
    // Not written back at creation.
    EXPECT_EQ(FavoriteFolder::decodeList(*defaults->dataValue(kFavorites))->size(), 5);
}

TEST_F(AppStateScale, TheRuleGivesWholeTenthsWithinTheLimits)
{
    struct Case {
        double requested;
        double expected;
    };
    // Halves round up (1.25 gives 1.3, 0.75 gives 0.8), and the result is kept within 0.7 to 1.5,
    // so 1.55 ends at 1.5 and 0.64 at 0.7. NaN and infinity give 1.0. EXPECT_EQ on doubles needs
    // the exact tenth.
    const Case cases[] = {
        {1.26, 1.3}, {1.25, 1.3}, {0.74, 0.7}, {0.75, 0.8}, {0.64, 0.7}, {0.3, 0.7}, {0.0, 0.7}, {-1.0, 0.7},
        {1.54, 1.5}, {1.55, 1.5}, {2.0, 1.5},  {1.2, 1.2},  {1.4, 1.4},  {0.9, 0.9}, {NAN, 1.0}, {INFINITY, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(InterfaceScale::normalized(c.requested), c.expected);
    }
    // percentage gives whole percent, so 0.7 becomes 70.
    EXPECT_EQ(InterfaceScale::percentage(0.7), 70);
    EXPECT_EQ(InterfaceScale::percentage(1.5), 150);
    EXPECT_EQ(InterfaceScale::percentage(1.2), 120);
}

TEST_F(AppStateScale, ZoomStepsStopExactlyAtTheLimitsAndStoreOnlyChanges)
{
    AppState &state = makeState();
    WriteLog writes(*defaults);
    SignalCounter scaleSignals(&state, &AppState::interfaceScaleChanged);

    auto controls = [&] {
        return std::array<bool, 3>{state.canDecreaseInterfaceScale(), state.canResetInterfaceScale(),
                                   state.canIncreaseInterfaceScale()};
    };
    // At 1.0 both steps are possible and reset has nothing to do.
    EXPECT_EQ(controls(), (std::array<bool, 3>{true, false, true}));

    // Resetting at 1.0 neither stores nor signals.
    state.resetInterfaceScale();
    EXPECT_EQ(writes.total(), 0);
    EXPECT_EQ(scaleSignals.count(), 0);

    const double up[] = {1.1, 1.2, 1.3, 1.4, 1.5};
    for (const double expected : up) {
        state.increaseInterfaceScale();
        EXPECT_EQ(state.interfaceScale(), expected);
    }
    // Each step is stored and signalled once.
    EXPECT_EQ(writes.count(kScale), 5);
    EXPECT_EQ(scaleSignals.count(), 5);
    EXPECT_EQ(state.interfaceScalePercentage(), 150);
    EXPECT_EQ(controls(), (std::array<bool, 3>{true, true, false}));
    // At 1.5 a further step changes nothing: no write and no signal.
    state.increaseInterfaceScale();
    EXPECT_EQ(state.interfaceScale(), 1.5);
    EXPECT_EQ(writes.count(kScale), 5);
    EXPECT_EQ(scaleSignals.count(), 5);

    state.resetInterfaceScale();
    EXPECT_EQ(state.interfaceScale(), 1.0);
    const double down[] = {0.9, 0.8, 0.7};
    for (const double expected : down) {
        state.decreaseInterfaceScale();
        EXPECT_EQ(state.interfaceScale(), expected);
    }
    EXPECT_EQ(state.interfaceScalePercentage(), 70);
    EXPECT_EQ(controls(), (std::array<bool, 3>{false, true, true}));
    writes.clear();
    // At 0.7 a further decrease stores nothing.
    state.decreaseInterfaceScale();
    EXPECT_EQ(state.interfaceScale(), 0.7);
    EXPECT_EQ(writes.total(), 0);

    // The next run reads the stored value back exactly.
    state.increaseInterfaceScale();
    state.increaseInterfaceScale();
    // Two steps up from 0.7 give 0.9. The exact comparison means the next run must read back
    // exactly 0.9, not a nearby sum.
    EXPECT_EQ(restartState().interfaceScale(), 0.9);
}

TEST_F(AppStateScale, ViewsReadTheNearestInstalledScale)
{
    QWidget outside;
    QWidget content;
    QWidget child(&content);
    InterfaceScale scale;
    // Before anything is installed, a widget reads the default 1.0.
    EXPECT_EQ(InterfaceScale::of(&child), 1.0);
    InterfaceScale::install(&content, &scale);
    SignalCounter changes(&scale, &InterfaceScale::valueChanged);
    scale.setValue(1.2);
    // Setting the same value again does not signal.
    scale.setValue(1.2);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(InterfaceScale::of(&child), 1.2);
    EXPECT_EQ(InterfaceScale::of(&content), 1.2);
    // A widget outside the installed tree still reads 1.0.
    EXPECT_EQ(InterfaceScale::of(&outside), 1.0);
    // provider returns the InterfaceScale that was installed on the child's ancestor.
    EXPECT_EQ(InterfaceScale::provider(&child), &scale);
}

TEST_F(AppStateFavorites, ToggleAddsAtTheFrontAndRemovesWhereItIs)
{
    TempTree tree;
    tree.folder("a/");
    tree.folder("b/");
    tree.folder("c/");
    storeSession({tree.path("b")}, {tree.path("c")});
    defaults->setData(kFavorites, FavoriteFolder::encodeList({{tree.path("a")}, {tree.path("b")}, {tree.path("c")}}));
    AppState &state = makeState();
    WriteLog writes(*defaults);
    SignalCounter favoriteSignals(&state, &AppState::favoriteFoldersChanged);

    // The left pane is active and shows b, which is a favourite.
    EXPECT_TRUE(state.isActiveFolderFavorite());
    // b is removed where it sits, leaving a, c.
    state.toggleFavoriteForActiveFolder();
    EXPECT_EQ(favoritePaths(state), (QStringList{tree.path("a"), tree.path("c")}));
    EXPECT_FALSE(state.isActiveFolderFavorite());
    // b is added back at the front, not at its old place: b, a, c.
    state.toggleFavoriteForActiveFolder();
    EXPECT_EQ(favoritePaths(state), (QStringList{tree.path("b"), tree.path("a"), tree.path("c")}));
    EXPECT_EQ(writes.count(kFavorites), 2);
    EXPECT_EQ(favoriteSignals.count(), 2);

    // The right pane's folder, through the active side.
    state.setActiveSide(PaneSide::right);
    EXPECT_TRUE(state.isActiveFolderFavorite());
    state.toggleFavoriteForActiveFolder();
    EXPECT_EQ(favoritePaths(state), (QStringList{tree.path("b"), tree.path("a")}));

    // Removing one that is not there still stores the unchanged list.
    writes.clear();
    state.removeFavorite({"/not/a/favourite"});
    EXPECT_EQ(favoritePaths(state), (QStringList{tree.path("b"), tree.path("a")}));
    EXPECT_EQ(writes.count(kFavorites), 1);
    state.removeFavorite({tree.path("b")});
    // Removing b leaves only a.
    EXPECT_EQ(favoritePaths(state), QStringList{tree.path("a")});

    // The list comes back in the next run.
    EXPECT_EQ(favoritePaths(restartState()), QStringList{tree.path("a")});
}

TEST_F(AppStateFavorites, PathsMatchExactlyAndSearchTabsUseTheirRoot)
{
    TempTree tree;
    tree.folder("Docs/");
    tree.file("Docs/note.txt");
    storeSession({tree.path("Docs")}, {tree.path("Docs")});
    // The favourite is stored as lower-case docs while the folder is Docs; paths compare exactly,
    // so it does not count as a favourite.
    defaults->setData(kFavorites, FavoriteFolder::encodeList({{tree.path("docs")}}));
    AppState &state = makeState();
    EXPECT_FALSE(state.isActiveFolderFavorite());

    const std::optional<FileItem> note = FileItem::load(tree.path("Docs/note.txt"));
    ASSERT_TRUE(note);
    // For a search tab, the folder used for favourites is the tab's root, Docs.
    state.leftPane()->showSearchResults({SearchMatch{*note, false}}, "note", tree.path("Docs"));
    ASSERT_TRUE(state.leftPane()->activeTab().isSearchResults());
    state.toggleFavoriteForActiveFolder();
    // Docs is added at the front, ahead of the lower-case entry.
    EXPECT_EQ(favoritePaths(state), (QStringList{tree.path("Docs"), tree.path("docs")}));
    EXPECT_TRUE(state.isActiveFolderFavorite());
}

TEST_F(AppStateSides, ActiveSideStoresTheSessionOnlyWhenItChanges)
{
    TempTree tree;
    tree.folder("l/");
    tree.folder("r/");
    tree.file("r/one.txt");
    tree.file("r/two.txt");
    storeSession({tree.path("l")}, {tree.path("r")});
    AppState &state = makeState();
    WriteLog writes(*defaults);
    SignalCounter sideSignals(&state, &AppState::activeSideChanged);

    // Setting the side that is already active still emits activeSideChanged once, but stores
    // nothing.
    state.setActiveSide(PaneSide::left);
    EXPECT_EQ(writes.total(), 0);
    EXPECT_EQ(sideSignals.count(), 1);

    list(*state.rightPane());
    // Cursor and selection are cleared so that switchPane can be seen giving the right pane new
    // ones.
    state.rightPane()->setCursorURL(std::nullopt);
    state.rightPane()->setSelection({});
    state.switchPane();
    EXPECT_EQ(state.activeSide(), PaneSide::right);
    // A real change of side stores the session once, with the new side in it.
    EXPECT_EQ(writes.count(kSession), 1);
    EXPECT_EQ(WorkspaceSessionState::decode(*defaults->dataValue(kSession))->activeSide, PaneSide::right);
    // The newly active pane has a cursor and a selection.
    EXPECT_TRUE(state.rightPane()->cursorURL());
    EXPECT_EQ(state.rightPane()->selection().size(), 1);

    state.switchPane();
    EXPECT_EQ(state.activeSide(), PaneSide::left);
    EXPECT_EQ(writes.count(kSession), 2);
    EXPECT_EQ(WorkspaceSessionState::decode(*defaults->dataValue(kSession))->activeSide, PaneSide::left);
}

TEST_F(AppStateSides, TheStateAnnouncesItsOwnChangesNotThoseOfPanesAndOperations)
{
    TempTree tree;
    tree.folder("l/");
    tree.file("l/a.txt");
    storeSession({tree.path("l")}, {tree.path("l")});
    AppState &state = makeState();
    SignalCounter changes(&state, &AppState::changed);

    // Each announces itself: a cursor move is not repeated by the state.
    state.rightPane()->setSelection({tree.path("l/a.txt")});
    // A copy started through the operation center is announced by the center, not by the state.
    state.operationCenter()->perform(FileOperationKind::Copy, {tree.path("l/a.txt")}, std::nullopt, {});
    EXPECT_EQ(changes.count(), 0);
    state.setSearchPresented(true);
    // A change of the state's own value is announced once.
    EXPECT_EQ(changes.count(), 1);
    // Waits for the copy to end so that none is still running when the test returns.
    ASSERT_TRUE(testutil::waitUntil([&] { return state.operationCenter()->activeOperations().isEmpty(); }));
}

TEST_F(AppStateSides, AutomaticFolderSizesAreStoredAndPassedToBothPanesOnChange)
{
    TempTree tree;
    tree.folder("l/");
    storeSession({tree.path("l")}, {tree.path("l")});
    AppState &state = makeState();
    WriteLog writes(*defaults);
    SignalCounter leftChoice(state.leftPane(), &PaneModel::folderSizeChoiceChanged);
    SignalCounter rightChoice(state.rightPane(), &PaneModel::folderSizeChoiceChanged);

    // Turning the option on stores the key once and enables folder sizes in both panes' active
    // tabs, with each pane signalling at least once.
    state.setAutomaticallyCalculateFolderSizes(true);
    EXPECT_EQ(writes.count(kFolderSizes), 1);
    EXPECT_EQ(defaults->boolValue(kFolderSizes), true);
    EXPECT_TRUE(state.leftPane()->folderSizesEnabledForActiveTab());
    EXPECT_TRUE(state.rightPane()->folderSizesEnabledForActiveTab());
    const int leftCount = leftChoice.count();
    const int rightCount = rightChoice.count();
    EXPECT_GE(leftCount, 1);
    EXPECT_GE(rightCount, 1);

    // Setting the same value again causes no write and no pane signal.
    state.setAutomaticallyCalculateFolderSizes(true);
    EXPECT_EQ(writes.count(kFolderSizes), 1);
    EXPECT_EQ(leftChoice.count(), leftCount);
    EXPECT_EQ(rightChoice.count(), rightCount);

    AppState &next = restartState();
    EXPECT_TRUE(next.automaticallyCalculateFolderSizes());
    EXPECT_TRUE(next.leftPane()->folderSizesEnabledForActiveTab());
}

TEST_F(AppStateOnboarding, TheGuideShowsOnceUntilItWasSeen)
{
    AppState &state = makeState();
    // With no stored flag, the first call presents the guide.
    state.presentOnboardingIfNeeded();
    EXPECT_EQ(state.shortcutGuidePresentation(), ShortcutGuidePresentation::onboarding);
    // Only the first call of a run can show it.
    state.setShortcutGuidePresentation(std::nullopt);
    state.presentOnboardingIfNeeded();
    EXPECT_FALSE(state.shortcutGuidePresentation());
    // Hiding the guide does not record it as seen.
    EXPECT_FALSE(defaults->contains(kOnboarding));

    state.setShortcutGuidePresentation(ShortcutGuidePresentation::onboarding);
    // Finishing the guide stores the flag, which keeps the guide away in the next run.
    state.finishShortcutGuide();
    EXPECT_FALSE(state.shortcutGuidePresentation());
    EXPECT_EQ(defaults->boolValue(kOnboarding), true);

    AppState &next = restartState();
    next.presentOnboardingIfNeeded();
    EXPECT_FALSE(next.shortcutGuidePresentation());
}

TEST_F(AppStateOnboarding, DismissingTheSheetAnyOtherWayRecordsItToo)
{
    AppState &state = makeState();
    state.presentOnboardingIfNeeded();
    ASSERT_EQ(state.shortcutGuidePresentation(), ShortcutGuidePresentation::onboarding);
    state.setShortcutGuidePresentation(std::nullopt);
    // Dismissed without finishing, the guide is recorded through markOnboardingShown, which stores
    // the same flag.
    state.markOnboardingShown();
    EXPECT_EQ(defaults->boolValue(kOnboarding), true);

    AppState &next = restartState();
    next.presentOnboardingIfNeeded();
    EXPECT_FALSE(next.shortcutGuidePresentation());
}

} // namespace
