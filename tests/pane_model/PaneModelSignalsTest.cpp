#include "PaneModelTestSupport.h"

#include "platform/FileSystemError.h"

#include <QMetaMethod>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <memory>

using namespace panetest;

namespace {

// Counts every signal the pane declares, by name.
class SignalLog
{
public:
    explicit SignalLog(const PaneModel &pane)
    {
        const QMetaObject *meta = pane.metaObject();
        for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal)
                m_spies.emplace(method.name().toStdString(), std::make_unique<QSignalSpy>(&pane, method));
        }
    }
    // The signals emitted since the last clear() and how often.
    std::map<std::string, int> counts() const
    {
        std::map<std::string, int> result;
        for (const auto &[name, spy] : m_spies) {
            if (spy->count() > 0)
                result.emplace(name, int(spy->count()));
        }
        return result;
    }
    void clear()
    {
        for (const auto &entry : m_spies)
            entry.second->clear();
    }

private:
    std::map<std::string, std::unique_ptr<QSignalSpy>> m_spies;
};

class PaneModelSignals : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tree.folder(QStringLiteral("a/sub1"));
        tree.file(QStringLiteral("a/f1"));
        tree.file(QStringLiteral("a/f2"));
        tree.file(QStringLiteral("a/sub1/g1"));
        tree.file(QStringLiteral("a/sub1/g2"));
        pane = std::make_unique<PaneModel>(tree.path(QStringLiteral("a")), std::nullopt, &service, false,
                                           std::make_unique<FakeTerminal>(std::make_shared<FakeTerminal::Log>()));
        pane->reload();
        ASSERT_TRUE(waitForListing(*pane));
        ASSERT_TRUE(pane->cursorURL());
    }
    // Waits until the pane has answered and nothing is left to deliver.
    void settle()
    {
        ASSERT_TRUE(waitForListing(*pane));
        ASSERT_TRUE(deliverAllListings());
        QCoreApplication::processEvents();
    }

    TempTree tree;
    FolderSizeService service{300};
    std::unique_ptr<PaneModel> pane;
};

TEST_F(PaneModelSignals, AStepAnnouncesEachChangeOnce)
{
    SignalLog log(*pane);
    std::optional<QString> cursor = pane->cursorURL();
    // Into a folder: checked and listed first, then shown in one step; only
    // the loading state is announced before.
    pane->navigate(tree.path(QStringLiteral("a/sub1")));
    settle();
    EXPECT_NE(pane->cursorURL(), cursor);
    cursor = pane->cursorURL();
    const std::map<std::string, int> shownInOneStep{
        {"tabsChanged", 1},      {"itemsChanged", 1},     {"displayItemsChanged", 1},
        {"cursorURLChanged", 1}, {"selectionChanged", 1}, {"isLoadingChanged", 2},
    };
    EXPECT_EQ(log.counts(), shownInOneStep);

    // The folder shown, again: listed anew, nothing else changes.
    log.clear();
    pane->navigate(tree.path(QStringLiteral("a/sub1/.")));
    settle();
    const std::map<std::string, int> sameFolder{{"itemsChanged", 1},
                                                {"displayItemsChanged", 1},
                                                {"isLoadingChanged", 2}};
    EXPECT_EQ(log.counts(), sameFolder);
    EXPECT_EQ(pane->cursorURL(), cursor);

    // Back: the folder is shown at once with no entries and listed after, so
    // rows, cursor and selection change twice, once in each step.
    log.clear();
    pane->goBack();
    const std::map<std::string, int> firstStep{
        {"tabsChanged", 1},      {"displayItemsChanged", 1}, {"cursorURLChanged", 1},
        {"selectionChanged", 1}, {"isLoadingChanged", 1},
    };
    EXPECT_EQ(log.counts(), firstStep);
    settle();
    EXPECT_NE(pane->cursorURL(), cursor);
    const std::map<std::string, int> bothSteps{
        {"tabsChanged", 1},      {"itemsChanged", 1},     {"displayItemsChanged", 2},
        {"cursorURLChanged", 2}, {"selectionChanged", 2}, {"isLoadingChanged", 2},
    };
    EXPECT_EQ(log.counts(), bothSteps);
}

TEST_F(PaneModelSignals, WritingTheValueAlreadyThereAnnouncesNothing)
{
    pane->setSelection({tree.path(QStringLiteral("a/f1")), tree.path(QStringLiteral("a/f2"))});
    const struct {
        const char *label;
        std::function<void(PaneModel &)> write;
    } cases[] = {
        {"sort", [](PaneModel &p) { p.setSort(p.sort()); }},
        {"direction", [](PaneModel &p) { p.setAscending(p.ascending()); }},
        {"sort order", [](PaneModel &p) { p.setSortOrder(p.sort(), p.ascending()); }},
        {"view mode", [](PaneModel &p) { p.setViewMode(p.viewMode()); }},
        {"icon size", [](PaneModel &p) { p.setGridIconSize(p.gridIconSize()); }},
        {"hidden files", [](PaneModel &p) { p.setShowHidden(p.showHidden()); }},
        {"selection", [](PaneModel &p) { p.setSelection(QSet<QString>(p.selection())); }},
        {"cursor", [](PaneModel &p) { p.setCursorURL(std::optional<QString>(p.cursorURL())); }},
        {"filter", [](PaneModel &p) { p.setFilterQuery(p.filterQuery()); }},
        {"shown column", [](PaneModel &p) { p.setListColumn(FileListColumn::size, true); }},
        {"hidden column", [](PaneModel &p) { p.setListColumn(FileListColumn::tags, false); }},
        {"column width",
         [](PaneModel &p) { p.setListColumnWidth(FileListColumn::kind, p.listColumnWidth(FileListColumn::kind)); }},
        {"terminal height", [](PaneModel &p) { p.setTerminalHeight(p.terminalHeight(), 900); }},
        {"automatic folder sizes", [](PaneModel &p) { p.setAutomaticallyCalculatesFolderSizes(false); }},
    };
    ASSERT_TRUE(pane->visibleListColumns().contains(FileListColumn::size));
    ASSERT_FALSE(pane->visibleListColumns().contains(FileListColumn::tags));
    SignalLog log(*pane);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        c.write(*pane);
        settle();
        EXPECT_EQ(log.counts(), (std::map<std::string, int>{}));
        log.clear();
    }
}

// A step that sets a value twice, or sets it and then back, announces it once,
// and not at all when it ends where it began: the listing cleared the error
// and the refusal before it set them again, the folder sizes were stopped
// before the next folder's began.
TEST(PaneModelStepSignals, ANavigationAnnouncesEachValueOnceOrNotAtAll)
{
    TempTree tree;
    for (const char *folder : {"one/locked", "two/locked", "two/closed", "sizes1/F", "sizes2/G"})
        tree.folder(QString::fromLatin1(folder));
    GateWalker walker; // no size ever arrives: a calculation runs until it is stopped
    FolderSizeService service{300};
    service.setWalker(walker.walker());
    PaneModel pane(tree.root(), std::nullopt, &service, false,
                   std::make_unique<FakeTerminal>(std::make_shared<FakeTerminal::Log>()));
    // Folders named "locked" or "closed" refuse to be read, as for a user without the right.
    pane.setListerForTesting([](const QString &folder, bool showHidden) -> FileSystemResult<QList<FileItem>> {
        if (folder.endsWith(QLatin1String("/locked")) || folder.endsWith(QLatin1String("/closed")))
            return FileSystemError::fromErrno(EACCES, folder);
        return FileSystemService::contents(folder, showHidden);
    });
    const std::map<std::string, int> listed{
        {"tabsChanged", 1},
        {"itemsChanged", 1},
        {"displayItemsChanged", 1},
        {"isLoadingChanged", 2},
    };
    auto with = [&](std::map<std::string, int> counts, std::initializer_list<std::pair<const std::string, int>> more) {
        counts.insert(more);
        return counts;
    };
    const struct {
        const char *label;
        const char *from;
        const char *to;
        bool automaticSizes;
        std::map<std::string, int> expected;
    } cases[] = {
        {"refused to refused, the same message", "one/locked", "two/locked", false, listed},
        {"refused to refused, another message", "two/locked", "two/closed", false,
         with(listed, {{"errorMessageChanged", 1}})},
        {"refused to listed", "two/closed", "sizes1", false,
         with(listed,
              {{"errorMessageChanged", 1},
               {"accessDeniedChanged", 1},
               {"cursorURLChanged", 1},
               {"selectionChanged", 1}})},
        {"sizes being calculated to sizes being calculated", "sizes1", "sizes2", true,
         with(listed, {{"folderSizesChanged", 1}})}, // the cursor stays on "..", the same parent
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        pane.setAutomaticallyCalculatesFolderSizes(c.automaticSizes);
        pane.navigate(tree.path(QString::fromLatin1(c.from)));
        ASSERT_TRUE(waitForListing(pane));
        ASSERT_TRUE(deliverAllListings());
        ASSERT_EQ(pane.activeTab().location, tree.path(QString::fromLatin1(c.from)));
        ASSERT_EQ(pane.isCalculatingFolderSizes(), c.automaticSizes);
        SignalLog log(pane);
        pane.navigate(tree.path(QString::fromLatin1(c.to)));
        ASSERT_TRUE(waitForListing(pane));
        ASSERT_TRUE(deliverAllListings());
        QCoreApplication::processEvents();
        EXPECT_EQ(pane.activeTab().location, tree.path(QString::fromLatin1(c.to)));
        EXPECT_EQ(log.counts(), c.expected);
    }
}

} // namespace
