#pragma once

#include <QString>

// What a naming request names: an existing item to rename (its path), or a
// new folder in the active pane's folder.
struct NamingPromptKind {
    enum class Type { rename, newFolder };

    Type type = Type::newFolder;
    QString url; // the item to rename; empty for a new folder

    static NamingPromptKind rename(const QString &url) { return {Type::rename, url}; }
    static NamingPromptKind newFolder() { return {Type::newFolder, {}}; }

    bool isRename() const { return type == Type::rename; }

    friend bool operator==(const NamingPromptKind &, const NamingPromptKind &) = default;
};
