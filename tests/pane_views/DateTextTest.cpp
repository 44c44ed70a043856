/*
 * Checks DateText: the US English format and its text for a local time, empty text for a missing
 * or invalid date, and that the abbreviated format of other locales has no full weekday, no full
 * month name and no seconds.
 */
#include "pane_views/DateText.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

TEST(DateText, AbbreviatedDateWithShortTimeInTheLocale)
{
    const DateText english(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(english.format(), QStringLiteral("MMM d, yyyy h:mm AP"));
    // A local time converted to UTC must come back as the same local time, 15:04 becoming "3:04
    // PM".
    const QDateTime local(QDate(2024, 1, 5), QTime(15, 4));
    EXPECT_EQ(english.text(local.toUTC()), QStringLiteral("Jan 5, 2024 3:04 PM"));
    // Both nullopt and a default-constructed, invalid QDateTime give an empty string.
    EXPECT_EQ(english.text(std::nullopt), QString());
    EXPECT_EQ(english.text(QDateTime()), QString());

    // No weekday and no full month name in any of these.
    for (const QLocale &locale : {QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::French, QLocale::France),
                                  QLocale(QLocale::Japanese, QLocale::Japan), QLocale::c()}) {
        // The format is derived from the locale, so only what it must not contain is checked.
        const QString format = DateText::abbreviatedFormat(locale);
        EXPECT_FALSE(format.contains(QStringLiteral("dddd"))) << format.toStdString();
        EXPECT_FALSE(format.contains(QStringLiteral("MMMM"))) << format.toStdString();
        EXPECT_FALSE(format.contains(QStringLiteral("ss"))) << format.toStdString();
        // Each locale still gives some text for a valid date.
        EXPECT_FALSE(DateText(locale).text(local).isEmpty());
    }
}

} // namespace
