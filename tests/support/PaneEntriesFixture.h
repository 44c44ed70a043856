#pragma once

#include "app/AppStateTestSupport.h"

namespace apptest {

// The panes the views of entries are tested on: the left pane on an empty
// folder, the right one on right/, which holds a subfolder folder/ and the
// files the test makes there before it calls startPanes(). Opening an entry
// is recorded in `opened` instead of starting an application.
class PaneEntriesFixture : public AppStateFixture
{
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        tree.folder(QStringLiteral("left"));
        tree.folder(QStringLiteral("right/folder"));
    }

    // right/f00.txt, right/f01.txt, ...: file i is i bytes long.
    void makeNumberedFiles(int count)
    {
        for (int i = 0; i < count; ++i)
            tree.file(QStringLiteral("right/f%1.txt").arg(i, 2, 10, QLatin1Char('0')), i);
    }

    // A state on the two folders, both listed, the left side active.
    AppState &startPanes()
    {
        storeSession({tree.path(QStringLiteral("left"))}, {tree.path(QStringLiteral("right"))});
        AppState &state = makeState();
        state.setOpener([this](const QStringList &paths, const QString &) {
            opened.append(paths);
            return QList<OpenWithError>();
        });
        list(*state.leftPane());
        list(*state.rightPane());
        return state;
    }

    PaneModel &right() const { return *m_state->rightPane(); }
    // The path of an entry of the right folder.
    QString path(const QString &name) const { return tree.path(QStringLiteral("right/") + name); }

    TempTree tree;
    QStringList opened;
};

} // namespace apptest
