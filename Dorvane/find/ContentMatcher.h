#pragma once

#include "find/SearchCriteria.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

// The content test of a search, for one worker thread (it keeps its buffers).
//
// Only regular files are read: an entry that is (or is a symbolic link to) a
// FIFO, socket or device, a dangling link, and a file that cannot be opened or
// read do not match and are never an error. Nothing larger than the search's
// maximum file size is read: the size is checked on the opened file and again
// while reading, so a file that grows while it is read stops matching.
//
// A file counts as binary (no match) when one of its first 8,192 bytes is zero.
// Its text is its bytes decoded as UTF-8 when the whole file is valid UTF-8,
// else as ISO Latin-1. Plain queries stream the file in chunks and stop at the
// first match (a match found while decoding as UTF-8 still needs the rest of
// the file to be valid UTF-8; it is validated without being searched); a
// case-sensitive query is searched in the bytes themselves (UTF-8 is
// self-synchronising, so this equals a search in the decoded text). A pattern
// needs the whole text: the file is read whole (at most the maximum size).
class ContentMatcher
{
public:
    explicit ContentMatcher(const SearchCriteria &criteria);

    enum class Outcome {
        NoMatch,
        Match,
        Failed, // the pattern could not be run on the file; `error` says why
    };

    // Tests the entry `name` of the folder open as `dirFd`; `direntType` is
    // its d_type (DT_UNKNOWN when not known). Stops early, without a match,
    // once `stop` is set.
    Outcome test(int dirFd, const char *name, unsigned char direntType, const std::atomic<bool> *stop, QString *error);

private:
    enum class Pass { NoMatch, Match, NotUtf8 };
    Pass scanBytes(int fd, const QByteArray &needle, bool validate, const std::atomic<bool> *stop);
    Pass scanFolded(int fd, bool asUtf8, const std::atomic<bool> *stop);
    Outcome matchWhole(int fd, const char *name, const std::atomic<bool> *stop, QString *error);

    // Reads the next chunk at `offset` into m_buffer after the headroom; the
    // count read, 0 at the end, -1 on an error or when the file turns out
    // binary or too large.
    qsizetype readChunk(int fd, qint64 offset);

    const SearchCriteria &m_criteria;
    qint64 m_maximumSize = 0;
    QByteArray m_utf8Query;
    std::optional<QByteArray> m_latin1Query; // none when the query has characters above U+00FF
    bool m_asciiQuery = false;
    QString m_foldedQuery;
    size_t m_headroom = 0;
    bool m_atEnd = false; // the last chunk read reached the end of the file
    std::vector<char> m_buffer;
    std::u16string m_window;
};
