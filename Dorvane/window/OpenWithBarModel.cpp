#include "window/OpenWithBarModel.h"

#include "app/AppState.h"
#include "app/OpenWithService.h"
#include "pane_model/ListingPool.h"
#include "pane_model/PaneModel.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

OpenWithBarModel::OpenWithBarModel(AppState &state, ApplicationCatalog *catalog, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_catalog(catalog)
    , m_graceTimer(new QTimer(this))
{
    m_graceTimer->setSingleShot(true);
    m_graceTimer->setInterval(pendingGrace);
    connect(m_graceTimer, &QTimer::timeout, this, [this] {
        // The lookup is slow (a slow mount): show the item without its
        // applications rather than the previous item.
        if (m_lookup)
            setItem(*m_lookup);
    });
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

OpenWithBarModel::~OpenWithBarModel()
{
    for (QFuture<void> &running : m_running)
        running.waitForFinished();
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
    // Whatever was out is no longer the newest request.
    ++m_generation;
    m_lookup.reset();
    m_graceTimer->stop();

    if (!m_pane) {
        setItem(std::nullopt);
        return;
    }
    const QList<FileItem> selected = m_pane->selectedItems();
    if (selected.isEmpty()) {
        setItem(std::nullopt);
        return;
    }
    const FileItem &first = selected.first();
    Item item;
    item.path = first.url;
    item.name = first.name;
    item.kind = first.kind;
    item.hasApplicationControls = !first.isDirectory || first.isPackage;
    if (!item.hasApplicationControls) {
        setItem(std::move(item));
        return;
    }
    startLookup(std::move(item));
}

void OpenWithBarModel::startLookup(Item item)
{
    const quint64 generation = m_generation;
    const QString path = item.path;
    m_lookup = std::move(item);
    m_graceTimer->start();

    // Cost: one stat, and a read of the first bytes only when the name says
    // nothing, once per settled selection on a pool thread.
    ApplicationCatalog *apps = &catalog();
    const QPointer<OpenWithBarModel> self(this);
    QFuture<void> running = QtConcurrent::run(ListingPool::pool(), [self, apps, path, generation] {
        const QString type = [&] {
            // A file on a mount that does not answer keeps this lookup for
            // ever; the listings behind it still get a thread.
            const ListingPool::FileSystemWait waiting;
            return OpenWithService::contentType(path, *apps);
        }();
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, type] {
                if (self)
                    self->lookupAnswered(generation, type);
            },
            Qt::QueuedConnection);
    });
    if (m_catalog) {
        m_running.removeIf([](const QFuture<void> &f) { return f.isFinished(); });
        m_running.append(running);
    }
}

void OpenWithBarModel::lookupAnswered(quint64 generation, const QString &contentType)
{
    if (generation != m_generation || !m_lookup)
        return;
    m_graceTimer->stop();
    Item item = std::move(*m_lookup);
    m_lookup.reset();
    const Answer &answer = answerFor(contentType);
    item.contentType = contentType;
    item.defaultApplication = answer.defaultApplication;
    item.applications = answer.applications;
    setItem(std::move(item));
}

void OpenWithBarModel::setItem(std::optional<Item> item)
{
    if (item == m_item)
        return;
    m_item = std::move(item);
    Q_EMIT itemChanged();
}
