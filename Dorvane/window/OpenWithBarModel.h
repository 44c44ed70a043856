#pragma once

#include "platform/ApplicationCatalog.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class AppState;
class PaneModel;

// What the open-with bar shows: the first selected item of the active pane
// and, for a file, its default application and every application that can
// open it. Knows no widgets.
//
// Cheap on the GUI thread however fast the selection moves (a held arrow key
// over a large folder):
// - the content type comes from the item's name alone, never from its
//   contents (a slow mount or a FIFO cannot stall the window);
// - the catalog is asked once per content type; the answers are kept until
//   the application becomes active again (applications may have been
//   installed meanwhile) or clearCache() is called;
// - a selection change only marks the bar stale; the item is looked up at
//   most once per event-loop turn, however many changes the turn brought.
class OpenWithBarModel : public QObject
{
    Q_OBJECT
public:
    struct Item
    {
        QString path;
        QString name;
        QString kind;
        // Files get the open button and the applications menu; folders none.
        bool hasApplicationControls = false;
        std::optional<ApplicationInfo> defaultApplication;
        // Sorted by name (OpenWithService::sortByName); the default included.
        QList<ApplicationInfo> applications;

        friend bool operator==(const Item &, const Item &) = default;
    };

    // The catalog is OpenWithService's unless one is given.
    explicit OpenWithBarModel(AppState &state, ApplicationCatalog *catalog = nullptr, QObject *parent = nullptr);

    // The item as of the last update; nothing when the active pane has no
    // selection (or only "..").
    const std::optional<Item> &item() const { return m_item; }

    // The content type of a file from its name: the shared MIME database's
    // glob match, "application/octet-stream" when the name says nothing.
    static QString contentTypeForName(const QString &name);

    // Brings item() up to date now instead of at the end of the turn.
    void updateNow();
    void clearCache();

    // How many times the catalog was asked, for the tests and the benchmark.
    int catalogQueries() const { return m_catalogQueries; }

Q_SIGNALS:
    // item() changed.
    void itemChanged();

private:
    struct Answer
    {
        std::optional<ApplicationInfo> defaultApplication;
        QList<ApplicationInfo> applications;
    };

    ApplicationCatalog &catalog() const;
    void bindActivePane();
    void scheduleUpdate();
    const Answer &answerFor(const QString &contentType);

    AppState &m_state;
    ApplicationCatalog *m_catalog = nullptr;
    QPointer<PaneModel> m_pane;
    QMetaObject::Connection m_selectionConnection;
    QMetaObject::Connection m_itemsConnection;
    bool m_updatePending = false;
    std::optional<Item> m_item;
    QHash<QString, Answer> m_answers;
    int m_catalogQueries = 0;
};
