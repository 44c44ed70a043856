#pragma once

#include "pane_model/FileSystemService.h"
#include "pane_model/PaneListingIndex.h"

#include <QString>
#include <QStringList>

// What a pane's listing worker does for a folder, once: the listing (with the
// comments and tags only when asked, as for a pane that shows them) and its
// index. Returns 0 when every entry is in the index, 1 when the folder could
// not be listed, 2 for bad arguments: FOLDER [--comments-and-tags].
inline int runBenchListing(const QStringList &args)
{
    if (args.isEmpty() || args.size() > 2 || (args.size() == 2 && args[1] != QLatin1String("--comments-and-tags")))
        return 2;
    auto listing = FileSystemService::listing(args.first(), true, args.size() == 2);
    if (!listing)
        return 1;
    const PaneListingIndex index = PaneListingIndex::build(listing.value());
    return index.size() == listing.value().size() ? 0 : 1;
}
