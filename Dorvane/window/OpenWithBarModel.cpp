#include "window/OpenWithBarModel.h"

#include "app/AppState.h"
#include "app/OpenWithService.h"
#include "pane_model/PaneModel.h"

#include <QGuiApplication>
#include <QMimeDatabase>
#include <QTimer>

OpenWithBarModel::OpenWithBarModel(AppState &state, ApplicationCatalog *catalog, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_catalog(catalog)
{
    connect(&m_state, &AppState::activeSideChanged, this, [this] {
        bindActivePane();
        scheduleUpdate();
    });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState applicationState) {
        if (applicationState != Qt::ApplicationActive)
            return;
        clearCache();
        scheduleUpdate();
    });
    bindActivePane();
    updateNow();
}

ApplicationCatalog &OpenWithBarModel::catalog() const
{
    return m_catalog ? *m_catalog : OpenWithService::catalog();
}

QString OpenWithBarModel::contentTypeForName(const QString &name)
{
    static const QMimeDatabase database;
    // MatchExtension looks at the text of the name only: no stat, no read.
    return database.mimeTypeForFile(name, QMimeDatabase::MatchExtension).name();
}

void OpenWithBarModel::bindActivePane()
{
    PaneModel *pane = m_state.activePane();
    if (pane == m_pane)
        return;
    disconnect(m_selectionConnection);
    disconnect(m_itemsConnection);
    m_pane = pane;
    if (!pane)
        return;
    m_selectionConnection = connect(pane, &PaneModel::selectionChanged, this, &OpenWithBarModel::scheduleUpdate);
    // A reload can give the selected item a new kind or take it away.
    m_itemsConnection = connect(pane, &PaneModel::itemsChanged, this, &OpenWithBarModel::scheduleUpdate);
}

void OpenWithBarModel::scheduleUpdate()
{
    if (m_updatePending)
        return;
    m_updatePending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_updatePending)
            updateNow();
    });
}

void OpenWithBarModel::clearCache()
{
    m_answers.clear();
}

const OpenWithBarModel::Answer &OpenWithBarModel::answerFor(const QString &contentType)
{
    auto found = m_answers.constFind(contentType);
    if (found != m_answers.constEnd())
        return *found;
    ++m_catalogQueries;
    Answer answer;
    ApplicationCatalog &apps = catalog();
    answer.defaultApplication = apps.defaultApplication(contentType);
    answer.applications = apps.applications(contentType);
    OpenWithService::sortByName(answer.applications);
    return *m_answers.insert(contentType, answer);
}

void OpenWithBarModel::updateNow()
{
    m_updatePending = false;
    bindActivePane();

    std::optional<Item> next;
    if (m_pane) {
        const QList<FileItem> selected = m_pane->selectedItems();
        if (!selected.isEmpty()) {
            const FileItem &first = selected.first();
            Item item;
            item.path = first.url;
            item.name = first.name;
            item.kind = first.kind;
            item.hasApplicationControls = !first.isDirectory || first.isPackage;
            if (item.hasApplicationControls) {
                const Answer &answer = answerFor(contentTypeForName(first.name));
                item.defaultApplication = answer.defaultApplication;
                item.applications = answer.applications;
            }
            next = std::move(item);
        }
    }
    if (next == m_item)
        return;
    m_item = std::move(next);
    Q_EMIT itemChanged();
}
