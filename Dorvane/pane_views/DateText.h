#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

// Dates of the list's date columns: the locale's abbreviated date (its long
// date without the weekday, the month abbreviated) followed by its short time,
// in local time: "Jan 5, 2024 3:04 PM" in en_US. An absent date is "".
//
// The format is built once per locale and kept, so formatting a painted cell
// costs one QLocale::toString.
class DateText
{
public:
    explicit DateText(const QLocale &locale = QLocale());

    QString text(const std::optional<QDateTime> &date) const;
    const QString &format() const { return m_format; }
    const QLocale &locale() const { return m_locale; }

    // The format for a locale (what the constructor keeps).
    static QString abbreviatedFormat(const QLocale &locale);

private:
    QLocale m_locale;
    QString m_format;
};
