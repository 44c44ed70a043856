#pragma once

#include <QString>
#include <QtGlobal>

// The criteria of one file search. The defaults are those a new find sheet
// starts with; the sheet binds its controls to the fields directly.
struct SearchOptions {
    QString nameQuery;                         // text (or pattern) the name must contain; empty: every name
    QString contentQuery;                      // text (or pattern) a file's text must contain; empty: no content test
    QString excludedNames;                     // comma-separated whole-name patterns with * and ?
    bool recursive = true;                     // the whole tree, or the root's own entries only
    bool includeHidden = false;                // list hidden entries and enter hidden folders
    bool caseSensitive = false;                // also diacritics, for plain text
    bool useRegularExpression = false;         // the two queries are regular expressions
    bool searchFiles = true;                   // entries that are not folders may match
    bool searchFolders = true;                 // folders may match
    qint64 maximumFileSize = 64 * 1024 * 1024; // larger files are not content-tested

    bool operator==(const SearchOptions &other) const = default;
};
