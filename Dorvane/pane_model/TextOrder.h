#pragma once

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <memory>
#include <string>

struct UCollator;

// The order of texts a user sees in a pane: numbers compared by value ("file2"
// before "file10"), letter case ignored, and a tie-break so that two different
// texts never compare equal ("a" and "A" keep one fixed order).
//
// The locale is process-wide and injectable (tests pin one); by default it is
// the system locale, or US English when the process runs in the "C" locale.
// A TextOrder object holds its own collator: create one per thread.
class TextOrder
{
public:
    TextOrder(); // the current process-wide locale
    explicit TextOrder(const QLocale &locale);

    // <0, 0 or >0; 0 only when the texts are identical.
    int compare(QStringView a, QStringView b) const;

    // Key for the collator's part of compare(); when two keys compare equal,
    // compare() falls back to the tie-break of the texts themselves.
    QCollatorSortKey sortKey(const QString &text) const;
    // The same key as bytes appended to `out`, ending in one NUL byte (the only
    // NUL in it): strcmp of two such keys orders as sortKey()'s compare() does.
    // Costs only the key's bytes, so many keys fit in one buffer. False, and
    // nothing appended, where this order has no byte keys (the "C" locale).
    bool appendSortKey(QStringView text, std::string &out) const;
    // The tie-break compare() applies after the collator found two texts equal.
    static int tieBreak(QStringView a, QStringView b);

    const QCollator &collator() const { return m_collator; }

    static void setLocale(const QLocale &locale);
    static void resetLocale(); // back to the system default
    static QLocale locale();

    // Case-insensitive containment of `query` in `text`, both NFC-normalised
    // (names on disk may be decomposed). An empty query is contained in everything.
    static bool localizedCaseInsensitiveContains(const QString &text, const QString &query);

private:
    // Owns an ICU collator and closes it; a copy holds a clone of it (ICU
    // collators are not shared between threads).
    class OwnedCollator
    {
    public:
        OwnedCollator() = default;
        explicit OwnedCollator(UCollator *collator) : m_collator(collator) {}
        OwnedCollator(const OwnedCollator &other) : m_collator(cloneOf(other.get())) {}
        OwnedCollator &operator=(const OwnedCollator &other)
        {
            m_collator.reset(cloneOf(other.get()));
            return *this;
        }
        OwnedCollator(OwnedCollator &&) noexcept = default;
        OwnedCollator &operator=(OwnedCollator &&) noexcept = default;

        UCollator *get() const { return m_collator.get(); }
        explicit operator bool() const { return m_collator != nullptr; }

    private:
        // Null for null, and where ICU cannot clone.
        static UCollator *cloneOf(const UCollator *collator);
        struct Close {
            void operator()(UCollator *collator) const noexcept;
        };
        std::unique_ptr<UCollator, Close> m_collator;
    };

    static OwnedCollator openKeyCollator(const QCollator &collator);

    QCollator m_collator;
    // A collator with the settings m_collator uses, for byte keys; null
    // where there is none (the "C" locale, or the locale data failed to load).
    OwnedCollator m_keyCollator;
};
