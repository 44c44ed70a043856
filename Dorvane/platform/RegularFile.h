#pragma once

#include "platform/UniqueFd.h"

#include <QString>

#include <sys/stat.h>

// Reading a file that a listing or a stat found, as the readers that follow the
// cursor do (the preview, thumbnails, the type lookup from the first bytes).
namespace RegularFile {

// Opens the entry at `path` for reading by its bytes (PathNames::toDisk:
// QFile would encode the path with QFile::encodeName, which names a
// look-alike when the name is not valid UTF-8), and only when it is still the
// regular file `listed` describes (a stat of `path`, links followed): the same
// device and inode. The open does not block (a pipe or device put in its place
// since the stat cannot hold it); the descriptor returned reads in the usual
// blocking way, which a regular file never needs. `opened`, when given, gets
// the descriptor's own stat. An invalid descriptor when the entry cannot be
// opened or is not that file. Blocks for as long as the file system takes:
// call it on a worker thread only.
UniqueFd openForReading(const QString &path, const struct stat &listed, struct stat *opened = nullptr);

} // namespace RegularFile
