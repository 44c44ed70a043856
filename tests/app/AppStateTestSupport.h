#pragma once

#include "app/AppState.h"
#include "app/ApplicationOpenCoordinator.h"
#include "app/OperationCenter.h"
#include "pane_model/PaneModel.h"
#include "pane_model/PaneModelTestSupport.h"
#include "pane_model/WorkspaceSessionState.h"
#include "platform/PathProbe.h"
#include "platform/UserDefaults.h"
#include "support/ScopedVariable.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace apptest {

using panetest::SignalCounter;
using panetest::TempTree;

using testutil::ScopedVariable;

// Counts the writes under each key of a store.
class WriteLog
{
public:
    explicit WriteLog(UserDefaults &defaults)
    {
        QObject::connect(&defaults, &UserDefaults::valueWritten, &m_context,
                         [this](const QString &key) { m_keys.append(key); });
    }
    int count(const QString &key) const { return int(m_keys.count(key)); }
    int total() const { return int(m_keys.size()); }
    void clear() { m_keys.clear(); }

private:
    QObject m_context;
    QStringList m_keys;
};

// A temporary folder with an INI store and a coordinator of its own, so each
// test starts from nothing and leaves the application's shared objects alone.
class AppStateFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        iniPath = m_dir.path() + QStringLiteral("/settings/Quillon.ini");
        defaults = std::make_shared<UserDefaults>(iniPath);
    }

    void TearDown() override
    {
        m_state.reset();
        // Listings still on their way are delivered (and dropped) before the
        // next test.
        panetest::deliverAllListings();
    }

    // Stores a session whose panes show the given folders.
    void storeSession(const QStringList &left, const QStringList &right, PaneSide active = PaneSide::left,
                      qint64 leftIndex = 0, qint64 rightIndex = 0)
    {
        const WorkspaceSessionState session{{left, leftIndex}, {right, rightIndex}, active};
        defaults->setData(QStringLiteral("workspaceSession.v1"), session.encode());
    }

    AppState &makeState()
    {
        m_state.reset();
        m_state = std::make_unique<AppState>(defaults, coordinator);
        return *m_state;
    }

    // Switches to a store in a new file with the given INI text, as another
    // program or an older run may have left it. (A new file each time: QSettings
    // caches files by name and tells a rewrite apart only by size and time.)
    void useIniFile(const QByteArray &text)
    {
        m_state.reset();
        iniPath = m_dir.path() + QStringLiteral("/written-%1.ini").arg(++m_fileCount);
        QFile file(iniPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        defaults = std::make_shared<UserDefaults>(iniPath);
    }

    // A new store on the same file, as the next run would read it.
    std::shared_ptr<UserDefaults> reopenedDefaults()
    {
        defaults->sync();
        return std::make_shared<UserDefaults>(iniPath);
    }

    // The next run: this state is gone and a new one reads what it stored.
    AppState &restartState()
    {
        m_state.reset();
        defaults = reopenedDefaults();
        return makeState();
    }

    // Waits until every question the state asked the file system off the
    // GUI thread has been answered, and applies the answers.
    static bool deliverAnswers()
    {
        if (!PathProbe::waitForQuestionsForTesting())
            return false;
        QCoreApplication::sendPostedEvents();
        return true;
    }

    // Lists the pane's folder and waits for the result.
    static void list(PaneModel &pane)
    {
        pane.reload();
        ASSERT_TRUE(panetest::waitForListing(pane));
    }

    QTemporaryDir m_dir;
    QString iniPath;
    std::shared_ptr<UserDefaults> defaults;
    ApplicationOpenCoordinator coordinator;
    std::unique_ptr<AppState> m_state;
    int m_fileCount = 0;
};

} // namespace apptest
