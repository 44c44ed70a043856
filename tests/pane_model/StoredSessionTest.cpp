/*
 * Tests the JSON form of the stored workspace, with two panes' folder lists, active tab indexes
 * and the active side, and of the favorite-folder list. Decoding either one is all or nothing: a
 * wrong type anywhere yields no value. Unknown keys, duplicate or empty paths and out-of-range
 * indexes are still accepted. The pane paths are also standardized.
 */
#include "pane_model/FavoriteFolder.h"
#include "pane_model/PaneSessionState.h"
#include "pane_model/WorkspaceSessionState.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Builds a workspace document from raw fragments, so any one slot can carry a malformed value
// while the rest stay valid.
QByteArray session(const QByteArray &left, const QByteArray &right, const QByteArray &side)
{
    return "{\"leftPane\":" + left + ",\"rightPane\":" + right + ",\"activeSide\":" + side + "}";
}

const QByteArray kPane = R"({"folderPaths":["/a","/b"],"activeTabIndex":1})";

// Empty strings are dropped. The rest are cleaned of ".", "..", doubled and trailing slashes, so
// "/x/y/../z//" becomes "/x/z".
TEST(PaneSessionState, FolderURLsDropEmptyPathsAndStandardize)
{
    const PaneSessionState state{{QString(), QStringLiteral("/Users/ruz/"), QStringLiteral("/Users/ruz/./Documents"),
                                  QStringLiteral("/x/y/../z//"), QStringLiteral("   ")},
                                 0};
    // A path of blanks is kept; being relative, it is taken relative to "/".
    EXPECT_EQ(state.folderURLs(),
              QStringList({QStringLiteral("/Users/ruz"), QStringLiteral("/Users/ruz/Documents"), QStringLiteral("/x/z"),
                           QStringLiteral("/   ")}));
}

TEST(WorkspaceSessionState, EncodesTheStoredKeysAndRoundTrips)
{
    // The quote and apostrophe in the right pane's path check that escaping survives the round
    // trip.
    const WorkspaceSessionState state{{{QStringLiteral("/home/a"), QStringLiteral("/tmp")}, 1},
                                      {{QStringLiteral("/srv/it's \"q\"")}, 0},
                                      PaneSide::right};
    const QByteArray bytes = state.encode();
    EXPECT_FALSE(bytes.contains('\n')); // compact form
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    // QJsonObject returns its keys sorted, so this checks which keys were written, not their order
    // in the bytes.
    EXPECT_EQ(object.keys(),
              QStringList({QStringLiteral("activeSide"), QStringLiteral("leftPane"), QStringLiteral("rightPane")}));
    EXPECT_EQ(object.value(QLatin1String("activeSide")).toString(), QStringLiteral("right"));
    const QJsonObject left = object.value(QLatin1String("leftPane")).toObject();
    EXPECT_EQ(left.keys(), QStringList({QStringLiteral("activeTabIndex"), QStringLiteral("folderPaths")}));
    // Checked on the raw bytes, because once parsed, 1 and 1.0 look the same.
    EXPECT_TRUE(bytes.contains(R"("activeTabIndex":1)")); // an integer, not 1.0
    EXPECT_EQ(WorkspaceSessionState::decode(bytes), state);
}

TEST(WorkspaceSessionState, DecodesWhatItsReadersMustAccept)
{
    // Keys in any order, unknown keys anywhere, an index out of range, empty
    // and repeated paths, an integral number written with a fraction.
    const QByteArray text = R"({"activeSide":"left","extra":[1,2],
        "rightPane":{"activeTabIndex":7,"folderPaths":["/a","/a",""],"more":null},
        "leftPane":{"folderPaths":[],"activeTabIndex":-3.0}})";
    const auto decoded = WorkspaceSessionState::decode(text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->activeSide, PaneSide::left);
    // The index is not range-checked: 7 is kept for a pane with three paths, and -3.0 is kept as
    // -3 below.
    EXPECT_EQ(decoded->rightPane.activeTabIndex, 7);
    EXPECT_EQ(decoded->rightPane.folderPaths.size(), 3);
    EXPECT_TRUE(decoded->leftPane.folderPaths.isEmpty());
    EXPECT_EQ(decoded->leftPane.activeTabIndex, -3);
}

TEST(WorkspaceSessionState, AnyWrongTypeMakesTheWholeValueAbsent)
{
    // Each case breaks exactly one thing, such as a side that is not exactly "left" or "right", a
    // missing key, or a non-integral or too-large index. Others give folder paths that are not an
    // array of strings, a top level that is not an object, or trailing bytes after valid JSON.
    const QByteArray cases[] = {
        session(kPane, kPane, R"("up")"),
        session(kPane, kPane, R"("Left")"),
        session(kPane, kPane, "null"),
        session(kPane, kPane, "0"),
        R"({"leftPane":)" + kPane + R"(,"rightPane":)" + kPane + "}", // no activeSide
        R"({"leftPane":)" + kPane + R"(,"activeSide":"left"})",       // no rightPane
        session(R"({"folderPaths":["/a"],"activeTabIndex":"1"})", kPane, R"("left")"),
        session(R"({"folderPaths":["/a"],"activeTabIndex":1.5})", kPane, R"("left")"),
        session(R"({"folderPaths":["/a"],"activeTabIndex":null})", kPane, R"("left")"),
        session(R"({"folderPaths":["/a"],"activeTabIndex":1e300})", kPane, R"("left")"),
        session(R"({"folderPaths":["/a"]})", kPane, R"("left")"),
        session(R"({"folderPaths":["/a",3],"activeTabIndex":0})", kPane, R"("left")"),
        session(R"({"folderPaths":"/a","activeTabIndex":0})", kPane, R"("left")"),
        session(R"({"folderPaths":null,"activeTabIndex":0})", kPane, R"("left")"),
        session("[]", kPane, R"("left")"),
        "[]",
        "not json",
        "",
        session(kPane, kPane, R"("left")") + "x",
    };
    for (const QByteArray &bytes : cases)
        EXPECT_FALSE(WorkspaceSessionState::decode(bytes)) << bytes.toStdString();
    // The same builder with all-valid parts does decode, so each failure above comes from the
    // altered part.
    EXPECT_TRUE(WorkspaceSessionState::decode(session(kPane, kPane, R"("left")")));
}

TEST(FavoriteFolder, ListRoundTripsInOrderAndFailsAsAWhole)
{
    // An empty path and a non-ASCII path are both kept, and the encoded list keeps the given
    // order.
    const QList<FavoriteFolder> favorites{{QStringLiteral("/b")}, {QStringLiteral("/a/é")}, {QString()}};
    const QByteArray bytes = FavoriteFolder::encodeList(favorites);
    EXPECT_EQ(bytes, QByteArray(R"([{"path":"/b"},{"path":"/a/é"},{"path":""}])"));
    EXPECT_EQ(FavoriteFolder::decodeList(bytes), favorites);

    // Extra keys in an entry are ignored.
    EXPECT_EQ(FavoriteFolder::decodeList(R"([{"path":"/x","note":1}])"), QList<FavoriteFolder>{{QStringLiteral("/x")}});
    EXPECT_EQ(FavoriteFolder::decodeList("[]"), QList<FavoriteFolder>{});
    // A single bad entry, or a top level that is not an array, rejects the whole list.
    for (const QByteArray &bad : {QByteArray(R"([{"path":"/x"},{}])"), QByteArray(R"([{"path":"/x"},{"path":2}])"),
                                  QByteArray(R"([{"path":"/x"},"/y"])"), QByteArray(R"({"path":"/x"})"),
                                  QByteArray(R"([{"path":null}])"), QByteArray("garbage")})
        EXPECT_FALSE(FavoriteFolder::decodeList(bad)) << bad.toStdString();
}

TEST(FavoriteFolder, IdentityIsThePath)
{
    EXPECT_EQ(FavoriteFolder{QStringLiteral("/a")}, FavoriteFolder{QStringLiteral("/a")});
    // Identity compares the path text exactly; a trailing slash makes a different favorite, with
    // no cleaning.
    EXPECT_NE(FavoriteFolder{QStringLiteral("/a")}, FavoriteFolder{QStringLiteral("/a/")});
    EXPECT_EQ(qHash(FavoriteFolder{QStringLiteral("/a")}), qHash(FavoriteFolder{QStringLiteral("/a")}));
}

} // namespace
