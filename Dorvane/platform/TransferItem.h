#pragma once

#include <QString>

struct TransferOptions;

enum class TransferVerb { Copy, Move };

// One item of a copy or move as the engine's parts see it: what is done to
// which item, where to, and the caller's options.
struct TransferItem {
    TransferVerb verb;
    QString source;
    QString destinationFolder;
    QString name; // the last component of source
    const TransferOptions *options;
};
