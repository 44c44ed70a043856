#pragma once

#include "pane_model/FileItem.h"
#include "pane_model/PaneListingIndex.h"

#include <QList>
#include <QString>

#include <memory>

// The listings the panes hold, by folder and hidden-entry choice. A pane whose
// new listing equals the one another pane holds (the same entries with the
// same metadata) takes that one, its entries and its index, instead of keeping
// a second copy: both panes on one folder share one listing. Comparing costs
// one pass over the entries on the listing worker (and nothing when the sizes
// differ); it saves building the index again. Only the newest listing per
// folder is remembered, weakly: the panes own their listings. Safe from any
// thread; called on the listing workers.
namespace SharedListings {

// `items` as listed for `folder`, indexed: the listing another pane holds when
// it equals `items`, else a new one, remembered for the next pane.
std::shared_ptr<const PaneListingIndex> take(const QString &folder, bool showHidden, const QList<FileItem> &items);

} // namespace SharedListings
