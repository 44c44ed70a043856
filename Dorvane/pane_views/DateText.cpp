#include "pane_views/DateText.h"

#include <QRegularExpression>

DateText::DateText(const QLocale &locale) : m_locale(locale), m_format(abbreviatedFormat(locale)) {}

QString DateText::abbreviatedFormat(const QLocale &locale)
{
    QString date = locale.dateFormat(QLocale::LongFormat);
    // The weekday with the separator after it ("dddd, " or "dddd "), or before
    // it when it comes last.
    static const QRegularExpression weekdayLast(QStringLiteral("[,.]?\\s*d{4,}\\s*$"));
    static const QRegularExpression weekday(QStringLiteral("d{4,}[,.]?\\s*"));
    date.remove(weekdayLast);
    date.remove(weekday);
    date.replace(QRegularExpression(QStringLiteral("M{4,}")), QStringLiteral("MMM"));
    // The shortened time shows hours and minutes: some locales' short format
    // (C, POSIX) carries seconds too.
    static const QRegularExpression seconds(QStringLiteral("[:.]s{1,2}"));
    QString time = locale.timeFormat(QLocale::ShortFormat);
    time.remove(seconds);
    return date.trimmed() + QLatin1Char(' ') + time;
}

QString DateText::text(const std::optional<QDateTime> &date) const
{
    if (!date || !date->isValid())
        return QString();
    return m_locale.toString(date->toLocalTime(), m_format);
}
