#include "window/OpenWithBarModel.h"

#include "app/AppState.h"
#include "app/OpenWithService.h"
#include "pane_model/PaneModel.h"
#include "platform/PathProbe.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

OpenWithBarModel::OpenWithBarModel(AppState &state, ApplicationCatalog *catalog, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_catalog(catalog)
    , m_graceTimer(new QTimer(this))
    , m_lookups(std::make_shared<Lookups>())
{
    m_lookups->catalog = &this->catalog();
    // Keyed by this model too: two models may ask different catalogs.
    m_lookupQuestion = QStringLiteral("content type %1").arg(quintptr(m_lookups.get()));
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
    // A given catalog goes with its owner: the lookups that use it now end
    // first, and those that did not start yet never use it. OpenWithService's
    // lives for the process, so the window never waits on a slow mount.
    if (!m_catalog)
        return;
    std::unique_lock lock(m_lookups->mutex);
    m_lookups->catalog = nullptr;
    m_lookups->ended.wait(lock, [this] { return m_lookups->inUse == 0; });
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
    // nothing, once per settled selection, as one of PathProbe's reads. A
    // file on a mount that does not answer keeps its question for ever: the
    // lookups of the same file join it, and past the probe's limit a lookup
    // is refused at once instead of taking another thread.
    const std::shared_ptr<Lookups> lookups = m_lookups;
    PathProbe::askShared<std::optional<QString>>(
        this, PathProbe::questionKey(m_lookupQuestion, path),
        [lookups, path]() -> std::optional<QString> {
            ApplicationCatalog *apps = nullptr;
            {
                const std::lock_guard lock(lookups->mutex);
                apps = lookups->catalog;
                if (!apps)
                    return std::nullopt;
                ++lookups->inUse;
            }
            QString type = OpenWithService::contentType(path, *apps);
            const std::lock_guard lock(lookups->mutex);
            --lookups->inUse;
            lookups->ended.notify_all();
            return type;
        },
        [this, generation](const std::optional<QString> &type) { lookupAnswered(generation, type); },
        [](const PathProbe::Refusal &) { return std::optional<QString>(); }, PathProbe::Lane::Reads);
}

void OpenWithBarModel::lookupAnswered(quint64 generation, const std::optional<QString> &type)
{
    if (generation != m_generation || !m_lookup)
        return;
    m_graceTimer->stop();
    Item item = std::move(*m_lookup);
    m_lookup.reset();
    if (!type) {
        // Not asked (too many places not answering): the item without its
        // applications, as while a slow lookup is out.
        setItem(std::move(item));
        return;
    }
    const QString &contentType = *type;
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
