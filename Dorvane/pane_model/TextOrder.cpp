#include "pane_model/TextOrder.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex &localeMutex()
{
    static QMutex mutex;
    return mutex;
}

std::optional<QLocale> &injectedLocale()
{
    static std::optional<QLocale> locale;
    return locale;
}

QCollator makeCollator(const QLocale &locale, Qt::CaseSensitivity sensitivity)
{
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(sensitivity);
    return collator;
}

} // namespace

TextOrder::TextOrder() : TextOrder(locale()) {}

TextOrder::TextOrder(const QLocale &locale) : m_collator(makeCollator(locale, Qt::CaseInsensitive)) {}

int TextOrder::compare(QStringView a, QStringView b) const
{
    const int result = m_collator.compare(a, b);
    if (result != 0)
        return result;
    return tieBreak(a, b);
}

QCollatorSortKey TextOrder::sortKey(const QString &text) const
{
    return m_collator.sortKey(text);
}

int TextOrder::tieBreak(QStringView a, QStringView b)
{
    // Texts the collator cannot tell apart (letter case, or forms it treats as
    // equal) get a fixed order by code units, so no two different texts tie.
    const int result = a.compare(b);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

void TextOrder::setLocale(const QLocale &locale)
{
    QMutexLocker locker(&localeMutex());
    injectedLocale() = locale;
}

void TextOrder::resetLocale()
{
    QMutexLocker locker(&localeMutex());
    injectedLocale().reset();
}

QLocale TextOrder::locale()
{
    {
        QMutexLocker locker(&localeMutex());
        if (injectedLocale())
            return *injectedLocale();
    }
    const QLocale system = QLocale::system();
    // The "C" locale collates by code point and ignores numeric mode; a process
    // started without a locale still gets the natural order of names.
    if (system.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return system;
}

bool TextOrder::localizedCaseInsensitiveContains(const QString &text, const QString &query)
{
    if (query.isEmpty())
        return true;
    return text.normalized(QString::NormalizationForm_C)
        .contains(query.normalized(QString::NormalizationForm_C), Qt::CaseInsensitive);
}
