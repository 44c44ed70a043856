#include "pane_model/TextOrder.h"

#include <QMutex>
#include <QMutexLocker>

#include <unicode/ucol.h>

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

TextOrder::TextOrder(const QLocale &locale) : m_collator(makeCollator(locale, Qt::CaseInsensitive))
{
    openKeyCollator();
}

TextOrder::TextOrder(const TextOrder &other) : m_collator(other.m_collator)
{
    openKeyCollator();
}

TextOrder &TextOrder::operator=(const TextOrder &other)
{
    if (this != &other) {
        m_collator = other.m_collator;
        if (m_keyCollator)
            ucol_close(m_keyCollator);
        m_keyCollator = nullptr;
        openKeyCollator();
    }
    return *this;
}

TextOrder::~TextOrder()
{
    if (m_keyCollator)
        ucol_close(m_keyCollator);
}

void TextOrder::openKeyCollator()
{
    // The collator QCollator makes for this locale and these settings (with
    // the ICU back end Qt uses here), so that its keys order exactly as
    // m_collator's do; a test compares the two orders on awkward names.
    const QLocale locale = m_collator.locale();
    if (locale.language() == QLocale::C)
        return;
    const QByteArray name = locale.bcp47Name().replace('-', '_').toLatin1();
    UErrorCode status = U_ZERO_ERROR;
    UCollator *collator = ucol_open(name.constData(), &status);
    if (U_FAILURE(status) || !collator)
        return;
    ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(collator, UCOL_STRENGTH,
                      m_collator.caseSensitivity() == Qt::CaseSensitive ? UCOL_DEFAULT_STRENGTH : UCOL_SECONDARY,
                      &status);
    ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, m_collator.numericMode() ? UCOL_ON : UCOL_OFF, &status);
    ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING,
                      m_collator.ignorePunctuation() ? UCOL_SHIFTED : UCOL_NON_IGNORABLE, &status);
    if (U_FAILURE(status)) {
        ucol_close(collator);
        return;
    }
    m_keyCollator = collator;
}

bool TextOrder::appendSortKey(QStringView text, std::string &out) const
{
    if (!m_keyCollator)
        return false;
    const size_t at = out.size();
    const auto *chars = reinterpret_cast<const UChar *>(text.utf16());
    const auto length = int32_t(text.size());
    size_t room = 16 + size_t(text.size()) + size_t(text.size() >> 2);
    out.resize(at + room);
    int32_t size = ucol_getSortKey(m_keyCollator, chars, length, reinterpret_cast<uint8_t *>(out.data() + at),
                                   int32_t(room));
    if (size > int32_t(room)) {
        room = size_t(size);
        out.resize(at + room);
        size = ucol_getSortKey(m_keyCollator, chars, length, reinterpret_cast<uint8_t *>(out.data() + at),
                               int32_t(room));
    }
    if (size <= 0 || size > int32_t(room)) {
        out.resize(at);
        return false;
    }
    out.resize(at + size_t(size)); // the key's own terminating NUL included
    return true;
}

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
