/*
 * Tests the file search against real trees built in a temporary folder, together with the text
 * folding and the exclusion parsing it relies on. The fixture creates files, folders and symbolic
 * links under one root, and found() turns a search outcome into root-relative paths, or into one
 * error entry. The tests cover exclusion patterns, name and content matching with folding, case
 * and regular expressions, pattern errors, kinds, hidden entries, depth and result order, content
 * size and binary limits, decoding across chunk boundaries, special files and links, unreadable
 * roots and entries, and cancellation. SearchEngine::run is called synchronously on the shared
 * pool; only the last test uses the asynchronous search.
 */
#include "find/SearchEngine.h"
#include "find/SearchCriteria.h"
#include "find/TextFolding.h"
#include "platform/ChildProcess.h"
#include "platform/WorkerPool.h"
#include "support/TestFiles.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>

#include <sys/stat.h>
#include <unistd.h>

// Readable failure messages for lists of paths.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using testfiles::writeFile;

class SearchEngineTest : public ::testing::Test
{
protected:
    // Creating the temporary folder can fail; asserting here stops the test before any path points
    // nowhere.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString &relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    void mkdir(const QString &relative) const { ASSERT_TRUE(QDir().mkpath(path(relative))); }
    void file(const QString &relative, const QByteArray &content = "x") const { writeFile(path(relative), content); }
    void link(const QString &target, const QString &relative) const
    {
        // The target is stored as given, so a relative target such as "fifo" or ".." resolves
        // against the link's own folder.
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(relative)).constData()), 0);
    }

    SearchOutcome search(const SearchOptions &options, const QString &root = {}) const
    {
        // An empty root means the fixture's folder; no stop flag is passed, and the shared worker
        // pool is used.
        return SearchEngine::run(root.isEmpty() ? m_dir.path() : root, options, nullptr, SearchEngine::pool());
    }

    // The found paths relative to the root, in result order; the error text when the search failed.
    QStringList found(const SearchOptions &options) const
    {
        const SearchOutcome outcome = search(options);
        // A failure becomes a single entry, so an unexpected error shows up in the EXPECT_EQ
        // failure message.
        if (!outcome.ok())
            return {QStringLiteral("error: ") + outcome.error->description};
        QStringList paths;
        for (const SearchMatch &match : outcome.matches)
            paths.append(match.item.url.mid(m_dir.path().size() + 1));
        return paths;
    }

    // Each helper sets one query and leaves every other option at its default.
    static SearchOptions names(const QString &query)
    {
        SearchOptions options;
        options.nameQuery = query;
        return options;
    }
    static SearchOptions content(const QString &query)
    {
        SearchOptions options;
        options.contentQuery = query;
        return options;
    }

    // Removed along with its contents when the fixture is destroyed, including the links and fifo.
    QTemporaryDir m_dir;
};

TEST(TextFoldingTest, FoldsCaseAndDiacriticsButNotCompatibilityForms)
{
    // Folding lowercases and strips combining marks: precomposed and decomposed accents both
    // vanish, as do the two marks on "Ǖ". A Hangul syllable is not split, the ligature is kept,
    // and the surrogate pair passes through while "B" still lowercases.
    EXPECT_EQ(TextFolding::fold(QStringLiteral("ÉtÉ")), QStringLiteral("ete"));
    EXPECT_EQ(TextFolding::fold(QStringLiteral("e\u0301LAN")), QStringLiteral("elan")); // decomposed accent
    EXPECT_EQ(TextFolding::fold(QStringLiteral("Ǖ")), QStringLiteral("u"));             // two marks deep
    EXPECT_EQ(TextFolding::fold(QStringLiteral("한")), QStringLiteral("한"));           // Hangul stays whole
    EXPECT_EQ(TextFolding::fold(QStringLiteral("ﬁ")), QStringLiteral("ﬁ"));             // ligature is no accent
    EXPECT_EQ(TextFolding::fold(QStringLiteral("a😀B")), QStringLiteral("a😀b"));
}

TEST(SearchCriteriaTest, ExclusionTextSplitsTrimsAndDropsEmptyPieces)
{
    // Splits on commas, trims spaces and the newline, and drops the empty pieces, so ",," yields
    // no patterns.
    EXPECT_EQ(SearchCriteria::exclusionPatterns(QStringLiteral(" *.tmp , ,build* ,\n")),
              (QStringList{QStringLiteral("*.tmp"), QStringLiteral("build*")}));
    EXPECT_EQ(SearchCriteria::exclusionPatterns(QStringLiteral(",,")), QStringList());
}

TEST_F(SearchEngineTest, ExclusionPatternsCoverWholeNamesWithLiteralBrackets)
{
    mkdir(QStringLiteral("build"));
    file(QStringLiteral("build/inner.txt"));
    file(QStringLiteral("build-out"));
    file(QStringLiteral("mybuild"));
    file(QStringLiteral("A.TMP"));
    file(QStringLiteral("[a].txt"));
    file(QStringLiteral("a.txt"));

    SearchOptions options;
    options.excludedNames = QStringLiteral(" *.tmp , build* , [a].txt");
    // "build*" removes the folder and "build-out" but not "mybuild", so patterns cover whole
    // names. "[a].txt" removes only itself, not "a.txt", so brackets are literal. Files inside the
    // excluded folder are still listed.
    EXPECT_EQ(found(options),
              (QStringList{QStringLiteral("a.txt"), QStringLiteral("build/inner.txt"), QStringLiteral("mybuild")}));
    // Case-sensitive matching lets "*.tmp" miss "A.TMP".
    options.caseSensitive = true;
    EXPECT_EQ(found(options),
              (QStringList{QStringLiteral("A.TMP"), QStringLiteral("a.txt"), QStringLiteral("build/inner.txt"),
                           QStringLiteral("mybuild")}));
}

TEST_F(SearchEngineTest, NameQueriesFoldOrMatchLiterallyOrAsPatterns)
{
    file(QStringLiteral("elan.txt"));
    file(QStringLiteral("été.txt"));
    file(QStringLiteral("École.txt"));
    file(QStringLiteral("xa(by.txt"));

    struct Case {
        QString query;
        bool caseSensitive;
        bool regex;
        QStringList expected;
    };
    // Without regex and case-insensitive, "É" also matches plain "e" through folding;
    // case-sensitive, it drops folding and matches "École" alone. A regex ignores case but not
    // diacritics: "^é" matches "École" and "été" but not "elan", and the case-sensitive form finds
    // nothing because of ".TXT".
    const QList<Case> cases{
        {QStringLiteral("É"),
         false,
         false,
         {QStringLiteral("École.txt"), QStringLiteral("elan.txt"), QStringLiteral("été.txt")}},
        {QStringLiteral("É"), true, false, {QStringLiteral("École.txt")}},
        {QStringLiteral("a(b"), false, false, {QStringLiteral("xa(by.txt")}},
        {QStringLiteral("^é.*\\.TXT$"), false, true, {QStringLiteral("École.txt"), QStringLiteral("été.txt")}},
        {QStringLiteral("^é.*\\.TXT$"), true, true, {}},
    };
    for (const Case &c : cases) {
        SearchOptions options = names(c.query);
        options.caseSensitive = c.caseSensitive;
        options.useRegularExpression = c.regex;
        EXPECT_EQ(found(options), c.expected) << c.query.toStdString() << " case " << c.caseSensitive;
    }
}

TEST_F(SearchEngineTest, InvalidPatternsAreErrorsEvenWhenNothingReachesThem)
{
    // No file at all: a content pattern that never runs must still be reported.
    for (const SearchOptions &base : {names(QStringLiteral("a(b")), content(QStringLiteral("a(b"))}) {
        SearchOptions options = base;
        options.useRegularExpression = true;
        const SearchOutcome outcome = search(options);
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error->kind, SearchError::Kind::Pattern);
        EXPECT_TRUE(outcome.error->description.contains(QStringLiteral("a(b")))
            << outcome.error->description.toStdString();
    }
}

TEST_F(SearchEngineTest, KindsHiddenEntriesScopeAndOrder)
{
    file(QStringLiteral("file10"));
    file(QStringLiteral("file2"));
    file(QStringLiteral("B.txt"));
    file(QStringLiteral("a.txt"));
    file(QStringLiteral(".secret"));
    mkdir(QStringLiteral(".cfg"));
    file(QStringLiteral(".cfg/inside"));
    mkdir(QStringLiteral("sub"));
    file(QStringLiteral("sub/deep"));

    // Defaults are recursive and include files and folders but skip hidden entries and everything
    // under them. Order ignores case and compares digits by value ("file2" before "file10"), with
    // a folder before its children.
    EXPECT_EQ(found({}),
              (QStringList{QStringLiteral("a.txt"), QStringLiteral("B.txt"), QStringLiteral("file2"),
                           QStringLiteral("file10"), QStringLiteral("sub"), QStringLiteral("sub/deep")}));

    SearchOptions options;
    options.searchFiles = false;
    EXPECT_EQ(found(options), QStringList{QStringLiteral("sub")});
    options.searchFolders = false;
    // Turning off both kinds gives an empty result, not an error.
    EXPECT_EQ(found(options), QStringList());

    options = {};
    // Non-recursive with hidden entries: dot names come first and "sub/deep" is absent.
    options.recursive = false;
    options.includeHidden = true;
    EXPECT_EQ(found(options),
              (QStringList{QStringLiteral(".cfg"), QStringLiteral(".secret"), QStringLiteral("a.txt"),
                           QStringLiteral("B.txt"), QStringLiteral("file2"), QStringLiteral("file10"),
                           QStringLiteral("sub")}));

    // A hidden root still lists its children that are not hidden.
    const SearchOutcome inside = search({}, path(QStringLiteral(".cfg")));
    ASSERT_TRUE(inside.ok());
    ASSERT_EQ(inside.matches.size(), 1);
    EXPECT_EQ(inside.matches.first().item.name, QStringLiteral("inside"));
    // A name-only search never marks a match as a content match.
    EXPECT_FALSE(inside.matches.first().matchedContent);
}

TEST_F(SearchEngineTest, ContentTestBoundaries)
{
    SearchOptions options = content(QStringLiteral("needle"));
    // The size limit is inclusive: the 100-byte file is read and the 101-byte one is skipped.
    options.maximumFileSize = 100;
    file(QStringLiteral("exact"), QByteArray("needle").leftJustified(100, ' '));
    file(QStringLiteral("over"), QByteArray("needle").leftJustified(101, ' '));
    EXPECT_EQ(found(options), QStringList{QStringLiteral("exact")});

    options = content(QStringLiteral("needle"));
    QByteArray early(9000, 'a');
    // A NUL at index 8191 lies in the first 8192 bytes, so the file is treated as binary and
    // skipped; a NUL at index 8192 lies just outside, and that file is searched.
    early[8191] = '\0';
    early.append("needle");
    QByteArray late(9000, 'a');
    late[8192] = '\0';
    late.append("needle");
    // Rewritten to "no" so the earlier size files no longer match.
    file(QStringLiteral("exact"), "no");
    file(QStringLiteral("over"), "no");
    file(QStringLiteral("nul-early"), early);
    file(QStringLiteral("nul-late"), late);
    mkdir(QStringLiteral("needle-folder")); // a content query never returns a folder
    EXPECT_EQ(found(options), QStringList{QStringLiteral("nul-late")});
}

TEST_F(SearchEngineTest, ContentDecodingAndChunkBoundaries)
{
    // Big enough to cross the reader's chunks: the query straddles 256 KiB,
    // and so does the two-byte "É".
    QByteArray straddle(256 * 1024 - 4, 'x');
    straddle.append("CAFÉ!");
    straddle.append(QByteArray(1000, 'y'));
    file(QStringLiteral("straddle.txt"), straddle);
    // Byte 0xE9 is "é" in Latin-1, so this file matches "café" once decoded.
    file(QStringLiteral("latin1.txt"), "un caf\xE9 noir"); // not UTF-8: read as ISO Latin-1
    // Valid UTF-8 up to the match, invalid much later: the whole file is Latin-1,
    // where "é" is the two characters "Ã©" and the query is not found.
    QByteArray lateInvalid("caf\xC3\xA9");
    lateInvalid.append(QByteArray(300 * 1024, 'z'));
    lateInvalid.append('\xFF');
    file(QStringLiteral("late-invalid.txt"), lateInvalid);
    file(QStringLiteral("decomposed.txt"), "cafe\xCC\x81"); // "e" + combining acute

    struct Case {
        QString query;
        bool caseSensitive;
        bool regex;
        QStringList expected;
    };
    // "café" case-insensitively folds to reach decomposed.txt, and "CAFÉ" in straddle.txt;
    // case-sensitive it finds only latin1.txt. Searching the two Latin-1 characters matches
    // late-invalid.txt, showing the whole file was decoded as Latin-1. "f[ée]" reaches "fe", "fé"
    // and "FÉ", and the anchors hold only for latin1.txt, which starts with "un" and ends with
    // "noir".
    const QList<Case> cases{
        {QStringLiteral("café"),
         false,
         false,
         {QStringLiteral("decomposed.txt"), QStringLiteral("latin1.txt"), QStringLiteral("straddle.txt")}},
        {QStringLiteral("café"), true, false, {QStringLiteral("latin1.txt")}},
        {QStringLiteral("CAFÉ!"), true, false, {QStringLiteral("straddle.txt")}},
        {QStringLiteral("caf\u00C3\u00A9"), true, false, {QStringLiteral("late-invalid.txt")}},
        {QStringLiteral("f[ée]"),
         false,
         true,
         {QStringLiteral("decomposed.txt"), QStringLiteral("latin1.txt"), QStringLiteral("straddle.txt")}},
        {QStringLiteral("^un"), false, true, {QStringLiteral("latin1.txt")}},
        {QStringLiteral("noir$"), false, true, {QStringLiteral("latin1.txt")}},
    };
    for (const Case &c : cases) {
        SearchOptions options = content(c.query);
        options.caseSensitive = c.caseSensitive;
        options.useRegularExpression = c.regex;
        EXPECT_EQ(found(options), c.expected)
            << c.query.toStdString() << " case " << c.caseSensitive << " regex " << c.regex;
    }
    // Every match from a content query is flagged as a content match.
    for (const SearchMatch &match : search(content(QStringLiteral("café"))).matches)
        EXPECT_TRUE(match.matchedContent);
}

// Entries a naive search hangs on, loops through or reads without end.
TEST_F(SearchEngineTest, SpecialFilesAndLinksAreNeverReadOrFollowed)
{
    file(QStringLiteral("real.txt"), "x marks the spot");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600), 0);
    link(QStringLiteral("/dev/zero"), QStringLiteral("zero"));
    link(QStringLiteral("fifo"), QStringLiteral("to-fifo"));
    link(QStringLiteral(".."), QStringLiteral("loop"));
    link(QStringLiteral("/"), QStringLiteral("root-link"));
    link(QStringLiteral("missing"), QStringLiteral("dangling"));
    link(QStringLiteral("real.txt"), QStringLiteral("to-real"));

    // The fifo, /dev/zero and the dangling link are not read, yet the link to a regular file is
    // searched by content like the file itself.
    EXPECT_EQ(found(content(QStringLiteral("x"))),
              (QStringList{QStringLiteral("real.txt"), QStringLiteral("to-real")}));

    // By name every entry is listed once, links as entries: nothing below them.
    const SearchOutcome all = search({});
    ASSERT_TRUE(all.ok());
    QStringList listed;
    for (const SearchMatch &match : all.matches)
        listed.append(match.item.name + (match.item.isDirectory ? QStringLiteral("/") : QString()));
    // Links to folders are reported as folders but nothing below them is listed; links to the
    // fifo, to /dev/zero and to a missing target are listed as plain entries.
    EXPECT_EQ(listed,
              (QStringList{QStringLiteral("dangling"), QStringLiteral("fifo"), QStringLiteral("loop/"),
                           QStringLiteral("real.txt"), QStringLiteral("root-link/"), QStringLiteral("to-fifo"),
                           QStringLiteral("to-real"), QStringLiteral("zero")}));
}

TEST_F(SearchEngineTest, UnlistableRootFailsOnlyTheSearchOfItsOwnEntries)
{
    const QString missing = path(QStringLiteral("missing"));
    SearchOptions options;
    options.recursive = false;
    // A missing root searched without recursion is a Listing error with a description.
    const SearchOutcome shallow = search(options, missing);
    ASSERT_FALSE(shallow.ok());
    EXPECT_EQ(shallow.error->kind, SearchError::Kind::Listing);
    EXPECT_FALSE(shallow.error->description.isEmpty());

    // The same root searched recursively succeeds with no matches.
    const SearchOutcome deep = search({}, missing);
    EXPECT_TRUE(deep.ok());
    EXPECT_TRUE(deep.matches.isEmpty());
}

// As an ordinary user (root reads everything): a file it may not read and a
// folder it may not enter are left out, and the search still succeeds. Under
// root the test runs again in a fresh process as the unprivileged user, never
// in a fork of this threaded one.
TEST_F(SearchEngineTest, UnreadableEntriesAreSkippedNotFatal)
{
    // When this returns false the body does not run in this process.
    if (!childprocess::playUnprivileged())
        return;
    ASSERT_NE(::geteuid(), 0u);
    file(QStringLiteral("open.txt"), "secret word");
    file(QStringLiteral("closed.txt"), "secret word");
    mkdir(QStringLiteral("locked"));
    file(QStringLiteral("locked/inner.txt"), "secret word");
    // Mode 0 removes every permission from the file and the folder.
    ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("closed.txt"))).constData(), 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("locked"))).constData(), 0), 0);

    const SearchOutcome outcome = SearchEngine::run(m_dir.path(), content(QStringLiteral("secret")));
    ::chmod(QFile::encodeName(path(QStringLiteral("locked"))).constData(), 0755);
    // The streamed description is only evaluated when the assertion fails, that is when an error
    // exists.
    ASSERT_TRUE(outcome.ok()) << outcome.error->description.toStdString();
    ASSERT_EQ(outcome.matches.size(), 1);
    EXPECT_EQ(outcome.matches.first().item.name, QStringLiteral("open.txt"));
}

TEST_F(SearchEngineTest, StoppedSearchEndsCancelledWithoutMatches)
{
    for (int i = 0; i < 50; ++i)
        file(QStringLiteral("f%1").arg(i));
    // The stop flag is already set before the run, so even with 50 files the outcome is Cancelled
    // and holds no matches.
    std::atomic<bool> stop{true};
    const SearchOutcome outcome = SearchEngine::run(m_dir.path(), {}, &stop, SearchEngine::pool());
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error->kind, SearchError::Kind::Cancelled);
    EXPECT_TRUE(outcome.matches.isEmpty());
}

TEST_F(SearchEngineTest, AsynchronousSearchDeliversOnceAndNeverAfterCancel)
{
    for (int i = 0; i < 20; ++i)
        file(QStringLiteral("f%1.txt").arg(i), "body");
    QObject context;
    std::optional<SearchOutcome> delivered;
    SearchEngine::search(m_dir.path(), content(QStringLiteral("body")), &context,
                         [&](SearchOutcome outcome) { delivered = std::move(outcome); });
    // Waits for the completion, which delivers all 20 files containing "body".
    ASSERT_TRUE(testutil::waitUntil([&] { return delivered.has_value(); }));
    EXPECT_EQ(delivered->matches.size(), 20);

    // Cancelled at once, or with the context gone: the completion never runs.
    int calls = 0;
    SearchEngine::Handle handle = SearchEngine::search(m_dir.path(), {}, &context, [&](SearchOutcome) { ++calls; });
    handle.cancel();
    auto doomed = std::make_unique<QObject>();
    SearchEngine::search(m_dir.path(), {}, doomed.get(), [&](SearchOutcome) { ++calls; });
    doomed.reset();
    // Drains the pool and then processes posted events, so a completion that had been queued would
    // have run before calls is checked.
    ASSERT_TRUE(SearchEngine::pool()->waitForDone(10000));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

} // namespace
