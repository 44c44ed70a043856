#pragma once

#include "app/AppStateTestSupport.h"
#include "support/TestFiles.h"

namespace apptest {

// A temporary tree with two folders for the two panes:
//   L: a.txt ("alpha"), b.txt ("beta"), sub/      R: (empty)
// A test adds what else it needs in its own SetUp and then starts a state on
// the folders it wants with startListed().
class ListedFoldersFixture : public AppStateFixture
{
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        tree.folder(QStringLiteral("L/sub/"));
        tree.folder(QStringLiteral("R/"));
        testfiles::writeFile(tree.path(QStringLiteral("L/a.txt")), "alpha");
        testfiles::writeFile(tree.path(QStringLiteral("L/b.txt")), "beta");
    }

    // A state whose panes show the two folders, both listed.
    AppState &startListed(const QString &leftFolder, const QString &rightFolder)
    {
        storeSession({leftFolder}, {rightFolder});
        AppState &state = makeState();
        list(*state.leftPane());
        list(*state.rightPane());
        return state;
    }

    TempTree tree;
};

} // namespace apptest
