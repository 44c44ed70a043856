#pragma once

#include "find/SearchOptions.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

// The name, exclusion and content tests of one search, compiled once. Not
// thread-safe (it keeps a scratch buffer): each worker thread builds its own.
class SearchCriteria
{
public:
    explicit SearchCriteria(const SearchOptions &options);

    // The text of the first pattern that does not compile (the name query,
    // then the content query, both only with regular expressions on), or none.
    const std::optional<QString> &error() const { return m_error; }

    // Whether the entry's own name matches one of the exclusion patterns.
    bool isExcluded(const QString &name) const;
    // The name test: an empty query matches every name; a pattern matches
    // anywhere in the name; plain text is contained ignoring case and
    // diacritics unless the search is case-sensitive (then literally).
    bool nameMatches(const QString &name);

    const SearchOptions &options() const { return m_options; }
    // The compiled content pattern; only with regular expressions on.
    const QRegularExpression &contentPattern() const { return m_contentPattern; }

    // The pieces of an exclusion text: split at commas, trimmed, empty ones dropped.
    static QStringList exclusionPatterns(const QString &excludedNames);
    // The whole-name pattern of one piece: * is any run, ? one character, all
    // else literal (brackets included).
    static QString exclusionExpression(const QString &piece);

private:
    SearchOptions m_options;
    std::optional<QString> m_error;
    QRegularExpression m_namePattern; // valid only with regular expressions on and a name query
    bool m_hasNamePattern = false;
    QString m_foldedName; // the folded name query (case-insensitive plain text)
    QList<QRegularExpression> m_exclusions;
    QRegularExpression m_contentPattern;
    std::u16string m_scratch;
};
