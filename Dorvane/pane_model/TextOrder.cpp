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

TextOrder::TextOrder(const QLocale &locale)
    : m_collator(makeCollator(locale, Qt::CaseInsensitive))
    , m_keyCollator(openKeyCollator(m_collator))
{
}

UCollator *TextOrder::OwnedCollator::cloneOf(const UCollator *collator)
{
    if (!collator)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    UCollator *clone = ucol_clone(collator, &status);
    if (U_FAILURE(status)) {
        if (clone)
            ucol_close(clone);
        return nullptr;
    }
    return clone;
}

void TextOrder::OwnedCollator::Close::operator()(UCollator *collator) const noexcept
{
    ucol_close(collator);
}

TextOrder::OwnedCollator TextOrder::openKeyCollator(const QCollator &qtCollator)
{
    // The collator QCollator makes for this locale and these settings (with
    // the ICU back end Qt uses here), so that its keys order exactly as
    // qtCollator's do; a test compares the two orders on awkward names.
    const QLocale locale = qtCollator.locale();
    if (locale.language() == QLocale::C)
        return {};
    const QByteArray name = locale.bcp47Name().replace('-', '_').toLatin1();
    UErrorCode status = U_ZERO_ERROR;
    OwnedCollator collator(ucol_open(name.constData(), &status));
    if (U_FAILURE(status) || !collator)
        return {};
    ucol_setAttribute(collator.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(collator.get(), UCOL_STRENGTH,
                      qtCollator.caseSensitivity() == Qt::CaseSensitive ? UCOL_DEFAULT_STRENGTH : UCOL_SECONDARY,
                      &status);
    ucol_setAttribute(collator.get(), UCOL_NUMERIC_COLLATION, qtCollator.numericMode() ? UCOL_ON : UCOL_OFF, &status);
    ucol_setAttribute(collator.get(), UCOL_ALTERNATE_HANDLING,
                      qtCollator.ignorePunctuation() ? UCOL_SHIFTED : UCOL_NON_IGNORABLE, &status);
    if (U_FAILURE(status))
        return {};
    return collator;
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
    int32_t size = ucol_getSortKey(m_keyCollator.get(), chars, length, reinterpret_cast<uint8_t *>(out.data() + at),
                                   int32_t(room));
    if (size > int32_t(room)) {
        room = size_t(size);
        out.resize(at + room);
        size = ucol_getSortKey(m_keyCollator.get(), chars, length, reinterpret_cast<uint8_t *>(out.data() + at),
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
