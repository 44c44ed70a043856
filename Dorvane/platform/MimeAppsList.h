#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The text of one mimeapps.list (or any file in the desktop-entry key file
// format), edited line by line so that every line an edit does not touch
// keeps its exact bytes: comments, blank lines, other groups, keys of other
// types, spacing and line endings.
//
// Reading follows GLib's key files: "[Group]" opens a group, a group that
// appears twice continues where it left off, "key = value" is trimmed around
// the "=", and of a key given twice in a group the later line counts.
class MimeAppsList
{
public:
    struct Entry {
        QString key;
        QString value;

        friend bool operator==(const Entry &, const Entry &) = default;
    };

    MimeAppsList() = default;
    explicit MimeAppsList(const QByteArray &bytes);

    QByteArray bytes() const;
    bool isEmpty() const { return m_lines.isEmpty(); }

    // The names of the groups, each once, in the order they first appear.
    QStringList groups() const;
    // The key lines of every part of the group, in file order.
    QList<Entry> entries(const QString &group) const;
    // The value of the last line with that key in the group.
    std::optional<QString> value(const QString &group, const QString &key) const;

    // Removes every line with the key from the group. A part of the group that
    // this leaves with nothing but blank lines goes too (header and blanks), so
    // that removing what appendEntry() added gives the earlier bytes back.
    // Returns the number of key lines removed.
    int removeKey(const QString &group, const QString &key);

    // Adds "key=value" after the last key or comment line of the group's last
    // part; a missing group is started at the end of the file, after a blank
    // line when the file does not end with one.
    void appendEntry(const QString &group, const QString &key, const QString &value);

    // Gives the key a new value: the first line with the key is rewritten in
    // place ("key=value"), any later ones are removed; without such a line the
    // entry is appended.
    void setValue(const QString &group, const QString &key, const QString &value);

    // The desktop ids of a list value ("a.desktop;b.desktop;"), in order,
    // trimmed, empty pieces dropped.
    static QStringList splitList(const QString &value);
    // The value text for a list of ids: each followed by ";".
    static QString joinList(const QStringList &ids);

    // `current` with an earlier edit undone: each run of lines that the edit
    // turning `before` into `after` changed is put back where that run still
    // stands, unchanged, in `current` (lines the edit removed go back after
    // the line that preceded them); every other line of `current` keeps its
    // bytes. Nothing when a run was changed since, or when the texts are too
    // large to compare (tens of thousands of lines), so that the caller can
    // fall back on the keys. The result is lines, not keys: the caller checks
    // what they mean.
    //
    // Cost: quadratic in the lines between the texts' common start and end
    // (a line-by-line longest common subsequence), which is bounded.
    static std::optional<QByteArray> undoEdit(const QByteArray &before, const QByteArray &after,
                                              const QByteArray &current);

private:
    enum class Kind { Blank, Comment, Group, Key, Other };
    struct Line {
        QByteArray text;   // without the line ending
        QByteArray ending; // "\n", "\r\n" or nothing (last line)
        Kind kind = Kind::Other;
        QString name;  // the group of a Group line, the key of a Key line
        QString value; // the value of a Key line
    };

    static Line parseLine(const QByteArray &text, const QByteArray &ending);
    // The group each line belongs to (empty before the first header).
    QStringList groupOfLines() const;
    void ensureLastLineEnded();

    QList<Line> m_lines;
};
