/*
 * Checks a settings store kept in an INI file, with typed Boolean, double and byte-data values. A
 * value set in one store is readable at once and comes back with its type from a new store over
 * the same file. Text counts as a type only when the whole text is that type, and a serialised Qt
 * value counts only when it is whole. Every setter call emits valueWritten. The standard store
 * lives under XDG_CONFIG_HOME. Each test works in its own temporary folder.
 */
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>

namespace {

class UserDefaultsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString file(const QString &name) const { return m_dir.path() + "/" + name; }

    // A store over an INI file with exactly this text.
    std::unique_ptr<UserDefaults> storeWith(const QString &name, const QByteArray &text)
    {
        // The file is written and closed before the store is built, so the store reads exactly
        // these bytes.
        QFile out(file(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
        out.close();
        return std::make_unique<UserDefaults>(file(name));
    }

    QTemporaryDir m_dir;
};

TEST_F(UserDefaultsTest, ValuesComeBackWithTheirTypesInTheNextRun)
{
    // The data holds INI-significant characters (=, brackets, quotes, semicolon, comma) and
    // non-ASCII text, so a byte-for-byte round trip shows that nothing is escaped away.
    const QByteArray json = QStringLiteral(R"({"path":"/home/r\u00e9sum\u00e9 = [x], \"y\"; z"})").toUtf8();
    {
        UserDefaults defaults(file("a.ini"));
        defaults.setBool("flag.v1", true);
        defaults.setDouble("scale.v1", 1.3);
        // 0.1 + 0.2 is 0.30000000000000004, not 0.3, so it compares equal in the next run only if
        // written at full precision.
        defaults.setDouble("tiny", 0.1 + 0.2);
        defaults.setData("data.v1", json);
        // Visible at once, before the file is written.
        EXPECT_EQ(defaults.boolValue("flag.v1"), true);
        EXPECT_EQ(defaults.doubleValue("scale.v1"), 1.3);
        EXPECT_EQ(defaults.dataValue("data.v1"), json);
    }
    // The first store is gone by now, so these reads depend on what reached the file.
    UserDefaults next(file("a.ini"));
    EXPECT_EQ(next.boolValue("flag.v1"), true);
    EXPECT_EQ(next.doubleValue("scale.v1"), 1.3);
    EXPECT_EQ(next.doubleValue("tiny"), 0.1 + 0.2);
    EXPECT_EQ(next.dataValue("data.v1"), json);
    EXPECT_FALSE(next.contains("absent"));
    // Reading an absent key gives no value rather than a default false or 0.
    EXPECT_FALSE(next.boolValue("absent"));
    EXPECT_FALSE(next.doubleValue("absent"));
    EXPECT_FALSE(next.dataValue("absent"));
}

TEST_F(UserDefaultsTest, TextIsReadOnlyWhenItIsWhollyOfTheAskedType)
{
    struct Case {
        QByteArray text;
        std::optional<bool> asBool;
        std::optional<double> asDouble;
    };
    // Case is ignored for Booleans. A number is never a Boolean, nor a Boolean a number. nan, inf,
    // trailing letters, a decimal comma, quoted grouped thousands and empty text all give no
    // value.
    const Case cases[] = {
        {"true", true, std::nullopt},
        {"FALSE", false, std::nullopt},
        {"1.26", std::nullopt, 1.26},
        {"2", std::nullopt, 2.0},
        {"-0.5", std::nullopt, -0.5},
        {"abc", std::nullopt, std::nullopt},
        {"1.2abc", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
        {"1,2", std::nullopt, std::nullopt},
        {"\"1,500\"", std::nullopt, std::nullopt},
        {"\"12,345,678.5\"", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Each case gets its own file, so no store sees an earlier case's text.
        auto defaults = storeWith(QString("case-%1.ini").arg(index++), "[General]\nkey=" + c.text + "\n");
        EXPECT_EQ(defaults->boolValue("key"), c.asBool);
        EXPECT_EQ(defaults->doubleValue("key"), c.asDouble);
    }
}

TEST_F(UserDefaultsTest, EveryWriteIsAnnounced)
{
    UserDefaults defaults(file("b.ini"));
    QStringList keys;
    // Writing "a" twice with the same value is still announced twice: no write is skipped as
    // unchanged.
    QObject::connect(&defaults, &UserDefaults::valueWritten, [&](const QString &key) { keys.append(key); });
    defaults.setBool("a", true);
    defaults.setBool("a", true);
    defaults.setDouble("b", 1);
    defaults.setData("c", "x");
    EXPECT_EQ(keys, (QStringList{"a", "a", "b", "c"}));
}

TEST_F(UserDefaultsTest, TheStandardStoreIsTheUsersQuillonIniFile)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // Whether the variable was set is kept apart from its value, because unset and empty differ.
    // The original state is restored afterwards.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path() + "/config"));
    const std::shared_ptr<UserDefaults> defaults = UserDefaults::standard();
    EXPECT_EQ(defaults->fileName(), m_dir.path() + "/config/Quillon/Quillon.ini");
    if (wasSet)
        qputenv("XDG_CONFIG_HOME", saved);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

} // namespace

// Qt reads a serialised value ("@Variant(...)": a type number, then the
// value's bytes) cut short as a valid 0 or false; such a value counts as
// absent, a whole one as itself.
TEST_F(UserDefaultsTest, SerialisedValuesCountOnlyWhenWhole)
{
    struct Case {
        QByteArray line;
        std::optional<bool> asBool;
        std::optional<double> asDouble;
    };
    // A double counts only with exactly its eight bytes: three or nine give no value. Quoting the
    // whole value changes nothing. A whole integer also reads as a double (3.0).
    const Case cases[] = {
        {R"x(interfaceScale.v1=@Variant(\0\0\0\x6\0))x", std::nullopt, std::nullopt},        // a double cut short
        {R"x(interfaceScale.v1=@Variant(\0\0\0\x6?\xf4\0))x", std::nullopt, std::nullopt},   // three of its eight bytes
        {R"x(interfaceScale.v1=@Variant(\0\0\0\x6?\xf4\0\0\0\0\0\0))x", std::nullopt, 1.25}, // whole
        {R"x(interfaceScale.v1="@Variant(\0\0\0\x6?\xf4\0\0\0\0\0\0)")x", std::nullopt, 1.25}, // quoted, whole
        {R"x(interfaceScale.v1=@Variant(\0\0\0\x6?\xf4\0\0\0\0\0\0\0))x", std::nullopt,
         std::nullopt},                                                                 // a byte too many
        {R"x(interfaceScale.v1=@Variant(\0\0\0\x2\0\0\0\x3))x", std::nullopt, 3.0},     // a whole integer
        {R"x(interfaceScale.v1=@Variant(\0\0\0\x2\0\0))x", std::nullopt, std::nullopt}, // an integer cut short
        {R"x(interfaceScale.v1=@Variant(\0\0\0\x1))x", std::nullopt, std::nullopt},     // a Boolean without its byte
        {R"x(interfaceScale.v1=@Variant(\0\0\0\x1\x1))x", true, std::nullopt},          // a whole Boolean
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        auto defaults = storeWith(QString("cut-%1.ini").arg(index++), "[General]\n" + c.line + "\n");
        EXPECT_EQ(defaults->boolValue("interfaceScale.v1"), c.asBool);
        EXPECT_EQ(defaults->doubleValue("interfaceScale.v1"), c.asDouble);
    }

    // A value written in this run is ours, whatever the file still holds.
    auto defaults = storeWith("rewritten.ini", "[General]\nscale=@Variant(\\0\\0\\0\\x1)\n");
    defaults->setBool("scale", true);
    EXPECT_EQ(defaults->boolValue("scale"), true);
}
