#pragma once

#include "platform/ApplicationCatalog.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

class AppState;
class QTimer;
class PaneModel;

// What the open-with bar shows: the first selected item of the active pane
// and, for a file, its default application and every application that can
// open it. Knows no widgets.
//
// The applications follow the content type that opening uses
// (OpenWithService::contentType), so the bar never offers other applications
// than F4 opens with. That lookup may read the first bytes of the file, so it
// is a question of PathProbe (one per path at a time, refused past the
// probe's limit) and comes back by queued call, applied only while the model
// lives and the request is the newest. Cheap on the GUI thread
// however fast the selection moves (a held arrow key over a large folder):
// - a selection change only marks the bar stale; the item is looked up at
//   most once per event-loop turn, however many changes the turn brought;
// - the catalog is asked once per content type; the answers are kept until
//   the application becomes active again (applications may have been
//   installed meanwhile) or clearCache() is called;
// - while a lookup is out the bar keeps what it shows, so the open button
//   does not flicker between files; a lookup that takes longer than
//   pendingGrace shows the new item at once, its applications following
//   when the lookup answers.
class OpenWithBarModel : public QObject
{
    Q_OBJECT
public:
    struct Item {
        QString path;
        QString name;
        QString kind;
        // Files get the open button and the applications menu; folders none.
        bool hasApplicationControls = false;
        std::optional<ApplicationInfo> defaultApplication;
        // Sorted by name (OpenWithService::sortByName); the default included.
        QList<ApplicationInfo> applications;
        // The content type the applications were found for; empty for a
        // folder, and while the lookup is still out.
        QString contentType;

        friend bool operator==(const Item &, const Item &) = default;
    };

    static constexpr int pendingGrace = 150; // milliseconds

    // The catalog is OpenWithService's unless one is given. A given catalog
    // must outlive the model: the model waits for its own lookups that use
    // it when it is destroyed (never with OpenWithService's, which lives for
    // the process, so the window never waits on a slow mount).
    explicit OpenWithBarModel(AppState &state, ApplicationCatalog *catalog = nullptr, QObject *parent = nullptr);
    ~OpenWithBarModel() override;

    // The item as of the last update; nothing when the active pane has no
    // selection (or only "..").
    const std::optional<Item> &item() const { return m_item; }

    // Starts bringing item() up to date now instead of at the end of the
    // turn; a file's applications follow when its lookup answers.
    void updateNow();
    // Whether a content-type lookup is out.
    bool isLookingUp() const { return m_lookup.has_value(); }
    void clearCache();

    // How many times the catalog was asked, for the tests and the benchmark.
    int catalogQueries() const { return m_catalogQueries; }

Q_SIGNALS:
    // item() changed.
    void itemChanged();

private:
    struct Answer {
        std::optional<ApplicationInfo> defaultApplication;
        QList<ApplicationInfo> applications;
    };

    ApplicationCatalog &catalog() const;
    void bindActivePane();
    void scheduleUpdate();
    const Answer &answerFor(const QString &contentType);
    void startLookup(Item item);
    // `type` is nothing when the lookup was refused.
    void lookupAnswered(quint64 generation, const std::optional<QString> &type);
    void setItem(std::optional<Item> item);

    AppState &m_state;
    ApplicationCatalog *m_catalog = nullptr;
    QPointer<PaneModel> m_pane;
    QMetaObject::Connection m_selectionConnection;
    QMetaObject::Connection m_itemsConnection;
    bool m_updatePending = false;
    std::optional<Item> m_item;
    // The newest lookup: its request number and the item it completes.
    quint64 m_generation = 0;
    std::optional<Item> m_lookup;
    QTimer *m_graceTimer = nullptr;
    // The catalog the lookups use, shared with them: the destructor takes a
    // given one away and waits for the lookups that use it.
    struct Lookups {
        std::mutex mutex;
        std::condition_variable ended;
        ApplicationCatalog *catalog = nullptr;
        int inUse = 0;
    };
    std::shared_ptr<Lookups> m_lookups;
    QString m_lookupQuestion;
    QHash<QString, Answer> m_answers;
    int m_catalogQueries = 0;
};
