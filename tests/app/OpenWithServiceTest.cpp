/*
 * Checks OpenWithService against FakeCatalog, which SetUp installs with setCatalog and TearDown
 * removes. The fake maps file suffixes to content types, and content types to application lists
 * and defaults. It records every launch and fails launches of the ids in failing. The tests cover
 * how the applications are sorted, opening with defaults (one launch per item) against opening
 * with a chosen application (one launch for all items), and the error each failing item comes back
 * with while the other items still open.
 */
#include "app/OpenWithService.h"
#include "platform/PathNames.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Types by extension, applications by type, and every launch recorded.
class FakeCatalog : public ApplicationCatalog
{
public:
    QString contentType(const QString &path) override
    {
        // An unknown suffix maps to application/octet-stream, which no test gives any
        // applications, so such a file has no application.
        return types.value(QFileInfo(path).suffix(), QStringLiteral("application/octet-stream"));
    }
    std::optional<ApplicationInfo> defaultApplication(const QString &contentType) override
    {
        if (!defaults.contains(contentType))
            return std::nullopt;
        // A default is resolved by its id through application(). A default whose id is listed
        // under no type would therefore also give nothing.
        return application(defaults.value(contentType));
    }
    QList<ApplicationInfo> applications(const QString &contentType) override { return byType.value(contentType); }
    std::optional<ApplicationInfo> application(const QString &id) override
    {
        // Searches every type's list in turn and returns the first application with a matching id.
        for (const QList<ApplicationInfo> &list : std::as_const(byType)) {
            for (const ApplicationInfo &app : list) {
                if (app.id == id)
                    return app;
            }
        }
        return std::nullopt;
    }
    std::optional<QString> launch(const QString &applicationId, const QStringList &paths) override
    {
        // The launch is recorded before the failure check, so failing launches also appear in
        // launches and are counted by the tests.
        launches.append({applicationId, paths});
        if (failing.contains(applicationId))
            return QStringLiteral("Permission denied");
        return std::nullopt;
    }

    QHash<QString, QString> types;
    QHash<QString, QString> defaults;
    QHash<QString, QList<ApplicationInfo>> byType;
    QStringList failing;
    QList<std::pair<QString, QStringList>> launches;
};

ApplicationInfo app(const char *id, const char *name)
{
    // Only the id and the name are filled in; the two remaining fields stay empty.
    return {QString::fromUtf8(id), QString::fromUtf8(name), {}, {}};
}

class OpenWithServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // txt files open in Editor by default and have Viewer as a second choice. png files have
        // only Broken Viewer, whose launches fail.
        catalog.types = {{QStringLiteral("txt"), QStringLiteral("text/plain")},
                         {QStringLiteral("png"), QStringLiteral("image/png")}};
        catalog.byType[QStringLiteral("text/plain")]
            = {app("editor.desktop", "Editor"), app("viewer.desktop", "Viewer")};
        catalog.byType[QStringLiteral("image/png")] = {app("broken.desktop", "Broken Viewer")};
        catalog.defaults = {{QStringLiteral("text/plain"), QStringLiteral("editor.desktop")},
                            {QStringLiteral("image/png"), QStringLiteral("broken.desktop")}};
        catalog.failing = {QStringLiteral("broken.desktop")};
        OpenWithService::setCatalog(&catalog);
    }
    // Resetting to nullptr means the service keeps no pointer to the catalog once the fixture is
    // destroyed.
    void TearDown() override { OpenWithService::setCatalog(nullptr); }

    QString make(const char *name)
    {
        // Creates an empty file under the temporary folder. The path is returned even if the open
        // fails, and the failure is reported by EXPECT_TRUE.
        const QString path = dir.path() + QLatin1Char('/') + QString::fromUtf8(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    QTemporaryDir dir;
    FakeCatalog catalog;
};

QStringList idsOf(const QList<ApplicationInfo> &apps)
{
    QStringList ids;
    for (const ApplicationInfo &a : apps)
        ids.append(a.id);
    return ids;
}

} // namespace

TEST_F(OpenWithServiceTest, ApplicationsSortByNameWithNumbersByValueAndEqualNamesInTheDesktopOrder)
{
    EXPECT_TRUE(OpenWithService::applications(make("a.unknown")).isEmpty());
    EXPECT_EQ(OpenWithService::defaultApplication(make("b.txt"))->id, QStringLiteral("editor.desktop"));
    EXPECT_FALSE(OpenWithService::defaultApplication(make("b.unknown")).has_value());

    // Ignoring case, and comparing numbers by value, the order is: "app 9" before "App 10" because
    // 9 < 10, then "Preview" and "preview", which compare equal and so keep their catalog order
    // preview-1, preview-2, then TextEdit and Zeta.
    catalog.byType[QStringLiteral("text/plain")] = {
        app("textedit", "TextEdit"), app("preview-1", "Preview"), app("app10", "App 10"),
        app("app9", "app 9"),        app("preview-2", "preview"), app("zeta", "Zeta"),
    };
    const QStringList expected{QStringLiteral("app9"),      QStringLiteral("app10"),    QStringLiteral("preview-1"),
                               QStringLiteral("preview-2"), QStringLiteral("textedit"), QStringLiteral("zeta")};
    EXPECT_EQ(idsOf(OpenWithService::applications(make("a.txt"))), expected);

    // Also where the process runs in the C locale (a bare session, CI).
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)}) {
        QList<ApplicationInfo> apps = catalog.byType.value(QStringLiteral("text/plain"));
        OpenWithService::sortByName(apps, locale);
        EXPECT_EQ(idsOf(apps), expected) << locale.name().toStdString();
    }
}

TEST_F(OpenWithServiceTest, DefaultOpensEachItemOnItsOwnAChosenApplicationGetsOneRequest)
{
    const QStringList three{make("1.txt"), make("2.txt"), make("3.txt")};

    // With no application given, each file gets its default application in a launch of its own.
    EXPECT_TRUE(OpenWithService::open(three).isEmpty());
    using Launch = std::pair<QString, QStringList>;
    const QString editor = QStringLiteral("editor.desktop");
    EXPECT_EQ(catalog.launches,
              (QList<Launch>{{editor, {three.at(0)}}, {editor, {three.at(1)}}, {editor, {three.at(2)}}}));

    catalog.launches.clear();
    // A chosen application gets all the paths in a single launch.
    EXPECT_TRUE(OpenWithService::open(three, QStringLiteral("viewer.desktop")).isEmpty());
    EXPECT_EQ(catalog.launches, (QList<Launch>{{QStringLiteral("viewer.desktop"), three}}));

    catalog.launches.clear();
    // An empty list of items gives no errors and starts no launch.
    EXPECT_TRUE(OpenWithService::open({}).isEmpty());
    EXPECT_TRUE(OpenWithService::open({}, QStringLiteral("viewer.desktop")).isEmpty());
    EXPECT_TRUE(catalog.launches.isEmpty());
}

TEST_F(OpenWithServiceTest, FailuresComeBackAsErrorsAndTheOtherItemsStillOpen)
{
    const QString text = make("a.txt");
    const QString unknown = make("b.unknown");
    const QString gone = dir.path() + QStringLiteral("/gone.txt");
    const QString image = make("c.png");

    // Errors come back in the order of the items: b.unknown has no application, gone.txt does not
    // exist, and c.png fails to launch. a.txt opens without error.
    const QList<OpenWithError> errors = OpenWithService::open({unknown, text, gone, image});
    ASSERT_EQ(errors.size(), 3);
    EXPECT_EQ(errors.at(0).code, OpenWithError::Code::NoApplication);
    EXPECT_EQ(errors.at(0).path, unknown);
    EXPECT_EQ(errors.at(0).description, QStringLiteral("There is no application set to open \u201cb.unknown\u201d."));
    EXPECT_EQ(errors.at(1).code, OpenWithError::Code::NotFound);
    EXPECT_EQ(errors.at(1).path, gone);
    EXPECT_EQ(errors.at(2).code, OpenWithError::Code::LaunchFailed);
    EXPECT_EQ(errors.at(2).path, image);
    EXPECT_TRUE(errors.at(2).description.contains(QStringLiteral("Permission denied")));
    // Only the items that have an application reached one.
    ASSERT_EQ(catalog.launches.size(), 2);
    EXPECT_EQ(catalog.launches.at(0).second, QStringList{text});

    catalog.launches.clear();
    // An application id that the catalog does not know ends the request with one error, before any
    // launch.
    const QList<OpenWithError> missingApp = OpenWithService::open({text}, QStringLiteral("uninstalled.desktop"));
    ASSERT_EQ(missingApp.size(), 1);
    EXPECT_EQ(missingApp.at(0).code, OpenWithError::Code::ApplicationNotFound);
    EXPECT_TRUE(catalog.launches.isEmpty());

    // The chosen application is launched once for both items, so its failure comes back as one
    // error that names the application.
    const QList<OpenWithError> failedApp = OpenWithService::open({text, image}, QStringLiteral("broken.desktop"));
    ASSERT_EQ(failedApp.size(), 1);
    EXPECT_EQ(failedApp.at(0).code, OpenWithError::Code::LaunchFailed);
    EXPECT_TRUE(failedApp.at(0).description.startsWith(QStringLiteral("Broken Viewer could not be started")));
}

TEST_F(OpenWithServiceTest, AnItemWhoseNameIsNotTextIsNeverHandedOver)
{
    // "f\xff.txt" shows as "f\uFFFD.txt", the name of its look-alike, which
    // really holds U+FFFD and opens like any other file.
    const testfiles::RawNameRemoval removal(dir.path());
    const QByteArray folder = QFile::encodeName(dir.path());
    ASSERT_TRUE(testfiles::writeRawFile(folder + "/f\xff.txt", "raw"));
    ASSERT_TRUE(testfiles::writeRawFile(folder + "/f\xef\xbf\xbd.txt", "look-alike"));
    const QString listed = PathNames::fromDisk(folder + "/f\xff.txt");
    const QString lookAlike = dir.path() + QStringLiteral("/f\uFFFD.txt");
    // Both with defaults and with a chosen application, the item whose name is not valid text
    // gives an UnreadableName error under its listed path, and only the look-alike is launched.
    for (const QString &application : {QString(), QStringLiteral("viewer.desktop")}) {
        SCOPED_TRACE(application.toStdString());
        catalog.launches.clear();
        const QList<OpenWithError> errors = OpenWithService::open({listed, lookAlike}, application);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors.at(0).code, OpenWithError::Code::UnreadableName);
        EXPECT_EQ(errors.at(0).path, listed);
        EXPECT_EQ(errors.at(0).description,
                  QStringLiteral("\u201cf\uFFFD.txt\u201d cannot be opened: its name is not valid text."));
        ASSERT_EQ(catalog.launches.size(), 1); // the other item still opens
        EXPECT_EQ(catalog.launches.at(0).second, QStringList{lookAlike});
    }
}
