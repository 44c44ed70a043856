/*
 * Shows the app state's favourite folders in a dialog, filtered by the text of the line edit. Each
 * text change and each change of the favourites runs rebuild, which recreates the rows only when
 * the filtered paths differ. It also chooses between the list page and the empty-state page,
 * updates the footer, and applies the selection to the list again. The selection is kept as a path
 * in m_selection rather than as a row, so it outlives rebuilds. m_syncing marks selection changes
 * made by code, so the list's signal does not feed them back. Opening navigates the active pane
 * and accepts the dialog; m_opened lets that happen once per dialog.
 */
#include "window/FavoritesOverlayView.h"

#include "app/AppState.h"
#include "app/InterfaceScale.h"
#include "app/ShortcutText.h"
#include "pane_model/PaneModel.h"
#include "pane_model/PaneTab.h"
#include "pane_views/ControlTooltip.h"
#include "pane_views/EmptyStateWidget.h"
#include "pane_views/FileIcon.h"
#include "pane_views/SymbolIcon.h"
#include "pane_views/ViewMetrics.h"
#include "pane_views/ViewPalette.h"
#include "platform/PathNames.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Normalising to NFC before case folding makes an accented letter typed as base letter plus
// combining mark equal to its precomposed form, in any case.
QString folded(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C).toCaseFolded();
}

// Splits on runs of white space and drops empty pieces: "  proj  src " gives ["proj", "src"], and
// a query of only spaces gives an empty list.
QStringList terms(const QString &query)
{
    QStringList result;
    QString current;
    for (const QChar c : query) {
        if (c.isSpace()) {
            if (!current.isEmpty())
                result.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        result.append(current);
    return result;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    return line;
}

// Recolours only this label's own palette, with the secondary text colour derived from that
// palette.
void makeSecondary(QLabel *label)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, ViewPalette::secondaryText(pal));
    label->setPalette(pal);
}

// Fixed pixel width that a row's path is elided to.
constexpr int rowPathWidth = 470;

} // namespace

// A throwaway tab on the standardised path supplies the name, so favourites are named exactly as
// tabs on those folders are titled.
QString FavoritesOverlayView::displayName(const QString &path)
{
    PaneTab tab;
    tab.location = PathNames::standardized(path);
    return tab.title();
}

// Example: query "pro src" against "/work/projects/src": "src" is in the name and "pro" is in the
// full path, so it matches. A query with no terms matches every favourite.
bool FavoritesOverlayView::matches(const QString &path, const QString &query)
{
    const QStringList wanted = terms(query);
    if (wanted.isEmpty())
        return true;
    const QString name = folded(displayName(path));
    const QString full = folded(path);
    return std::all_of(wanted.cbegin(), wanted.cend(), [&](const QString &term) {
        const QString t = folded(term);
        return name.contains(t) || full.contains(t);
    });
}

// The plural "s" is left out only for a count of exactly 1, so 0 gives "0 favorites".
QString FavoritesOverlayView::footerText(qsizetype count)
{
    return QStringLiteral("%1 favorite%2  \u2022  \u2191\u2193 select  \u2022  Return open")
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"));
}

FavoritesOverlayView::FavoritesOverlayView(AppState &state, QWidget *parent)
    : QDialog(parent)
    , m_state(state)
    , m_fixedScale(new InterfaceScale(this))
{
    setObjectName(QStringLiteral("favoritesBrowser"));
    setWindowTitle(QStringLiteral("Favorite Folders"));
    setMinimumSize(620, 430);
    resize(680, 480);
    setSizeGripEnabled(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header.
    auto *header = new QWidget(this);
    header->setFixedHeight(58);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 16, 0);
    headerRow->setSpacing(10);
    auto *symbol = new QLabel(header);
    const QIcon star = SymbolIcon::icon(QStringLiteral("star.square.on.square.fill"));
    if (!star.isNull())
        symbol->setPixmap(star.pixmap(22, 22));
    symbol->setAccessibleName(QString());
    headerRow->addWidget(symbol);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = new QLabel(QStringLiteral("Favorite Folders"), header);
    title->setFont(ViewMetrics::font(this, 13, 1, QFont::Bold));
    auto *subtitle = new QLabel(QStringLiteral("Open a favorite in the latest active tab"), header);
    subtitle->setFont(ViewMetrics::font(this, 10, 1));
    makeSecondary(subtitle);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    headerRow->addLayout(titles);
    headerRow->addStretch(1);
    auto *close = SymbolIcon::toolButton(QStringLiteral("xmark.circle.fill"), QStringLiteral("\u2715"), header);
    close->setObjectName(QStringLiteral("closeFavorites"));
    close->setAccessibleName(QStringLiteral("Close favorite folders"));
    setControlTooltip(close, QStringLiteral("Close favorite folders"), QStringLiteral("Esc"));
    // Closing rejects the dialog, the same outcome as Esc.
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    headerRow->addWidget(close);
    layout->addWidget(header);
    layout->addWidget(divider(this));

    // Filter bar.
    auto *filter = new QWidget(this);
    filter->setFixedHeight(38);
    filter->setAutoFillBackground(true);
    QPalette filterPalette = filter->palette();
    filterPalette.setColor(QPalette::Window, ViewPalette::controlBackground(filterPalette));
    filter->setPalette(filterPalette);
    auto *filterRow = new QHBoxLayout(filter);
    filterRow->setContentsMargins(12, 0, 12, 0);
    filterRow->setSpacing(8);
    auto *glass = new QLabel(filter);
    const QIcon search = SymbolIcon::icon(QStringLiteral("magnifyingglass"));
    if (!search.isNull())
        glass->setPixmap(search.pixmap(14, 14));
    filterRow->addWidget(glass);
    m_field = new QLineEdit(filter);
    m_field->setObjectName(QStringLiteral("favoritesFilter"));
    m_field->setFrame(false);
    m_field->setPlaceholderText(QStringLiteral("Filter by folder name or full path"));
    setControlTooltip(m_field, QStringLiteral("Filter favorites by folder name or full path"));
    // The filter lets Up and Down in the field move the list's selection without moving focus away
    // from the field.
    m_field->installEventFilter(this);
    filterRow->addWidget(m_field, 1);
    m_clear = SymbolIcon::toolButton(QStringLiteral("xmark.circle.fill"), QStringLiteral("\u2715"), filter);
    m_clear->setObjectName(QStringLiteral("clearFavoritesFilter"));
    m_clear->setAccessibleName(QStringLiteral("Clear the favorites filter"));
    setControlTooltip(m_clear, QStringLiteral("Clear the favorites filter"));
    // Hidden until the field has text; the textChanged handler below keeps it in step.
    m_clear->setVisible(false);
    connect(m_clear, &QToolButton::clicked, this, [this] { setQuery(QString()); });
    filterRow->addWidget(m_clear);
    layout->addWidget(filter);
    layout->addWidget(divider(this));

    // List or empty state.
    m_stack = new QStackedWidget(this);
    m_list = new QListWidget(m_stack);
    m_list->setObjectName(QStringLiteral("favoritesList"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setUniformItemSizes(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->installEventFilter(this);
    // Changes made by syncListSelection are ignored. A user's change becomes the stored path, or
    // no selection when nothing is selected.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        if (m_syncing)
            return;
        const QList<QListWidgetItem *> chosen = m_list->selectedItems();
        setSelection(chosen.isEmpty() ? std::nullopt
                                      : std::optional<QString>(chosen.first()->data(Qt::UserRole).toString()));
    });
    connect(m_list, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *item) { open(FavoriteFolder{item->data(Qt::UserRole).toString()}); });
    connect(m_list, &QListWidget::customContextMenuRequested, this, &FavoritesOverlayView::showContextMenu);
    // Page 0 of the stack is the list and page 1 the centred empty state; rebuild switches between
    // them by index.
    m_empty = new EmptyStateWidget(*m_fixedScale, m_stack);
    auto *emptyPage = new QWidget(m_stack);
    auto *emptyLayout = new QVBoxLayout(emptyPage);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(m_empty, 0, Qt::AlignCenter);
    emptyLayout->addStretch(1);
    m_stack->addWidget(m_list);
    m_stack->addWidget(emptyPage);
    layout->addWidget(m_stack, 1);
    layout->addWidget(divider(this));

    // Footer.
    auto *footer = new QWidget(this);
    footer->setFixedHeight(50);
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(14, 0, 14, 0);
    footerRow->setSpacing(8);
    m_footer = new QLabel(footer);
    m_footer->setTextFormat(Qt::PlainText);
    m_footer->setFont(ViewMetrics::font(this, 10, 1));
    makeSecondary(m_footer);
    footerRow->addWidget(m_footer);
    footerRow->addStretch(1);
    m_remove = new QPushButton(QStringLiteral("Remove"), footer);
    // Remove must never become the default button, so Return keeps triggering Open, the dialog's
    // default.
    m_remove->setAutoDefault(false);
    setControlTooltip(m_remove, QStringLiteral("Remove the selected folder from favorites"));
    connect(m_remove, &QPushButton::clicked, this, [this] {
        if (const std::optional<FavoriteFolder> favorite = selectedFavorite())
            m_state.removeFavorite(*favorite);
    });
    m_open = new QPushButton(QStringLiteral("Open"), footer);
    m_open->setDefault(true);
    setControlTooltip(m_open, QStringLiteral("Open the selected favorite in the active tab"), QStringLiteral("Return"));
    connect(m_open, &QPushButton::clicked, this, [this] {
        if (const std::optional<FavoriteFolder> favorite = selectedFavorite())
            open(*favorite);
    });
    footerRow->addWidget(m_remove);
    footerRow->addWidget(m_open);
    layout->addWidget(footer);

    // Every edit of the filter, including setQuery and the clear button, shows or hides the clear
    // button and rebuilds the list.
    connect(m_field, &QLineEdit::textChanged, this, [this] {
        m_clear->setVisible(!m_field->text().isEmpty());
        rebuild();
    });
    connect(&m_state, &AppState::favoriteFoldersChanged, this, &FavoritesOverlayView::rebuild);

    // rebuild runs before m_appeared is set, so it does not call listedPathsChanged; the first
    // selection is made explicitly below.
    rebuild();
    // On appearing: the first listed favourite is selected and the field has focus.
    setSelection(m_listedPaths.isEmpty() ? std::nullopt : std::optional<QString>(m_listedPaths.first()));
    m_appeared = true;
    m_field->setFocus();
}

FavoritesOverlayView::~FavoritesOverlayView() = default;

QString FavoritesOverlayView::query() const
{
    return m_field->text();
}

void FavoritesOverlayView::setQuery(const QString &query)
{
    m_field->setText(query);
}

QList<FavoriteFolder> FavoritesOverlayView::filteredFavorites() const
{
    QList<FavoriteFolder> result;
    const QString text = query();
    for (const FavoriteFolder &favorite : m_state.favoriteFolders()) {
        if (matches(favorite.path, text))
            result.append(favorite);
    }
    return result;
}

std::optional<FavoriteFolder> FavoritesOverlayView::selectedFavorite() const
{
    // Only a selection still listed under the current filter counts. A path the filter hides
    // yields nothing, which disables Open and Remove.
    if (!m_selection || !m_listedPaths.contains(*m_selection))
        return std::nullopt;
    return FavoriteFolder{*m_selection};
}

void FavoritesOverlayView::rebuild()
{
    const QList<FavoriteFolder> listed = filteredFavorites();
    QStringList paths;
    for (const FavoriteFolder &favorite : listed)
        paths.append(favorite.path);

    // Comparing the path lists skips recreating every row when an edit leaves the result
    // unchanged. Clearing and refilling fires selection signals, which m_syncing keeps from
    // resetting m_selection.
    if (paths != m_listedPaths) {
        m_syncing = true;
        m_list->clear();
        for (const QString &path : std::as_const(paths)) {
            const QString name = displayName(path);
            auto *item = new QListWidgetItem(m_list);
            item->setData(Qt::UserRole, path);
            auto *row = new QWidget;
            auto *rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(8, 5, 8, 5);
            rowLayout->setSpacing(11);
            rowLayout->addWidget(new FileIcon(path, true, 30, false, row));
            auto *texts = new QVBoxLayout;
            texts->setSpacing(3);
            auto *nameLabel = new QLabel(name, row);
            nameLabel->setTextFormat(Qt::PlainText);
            nameLabel->setFont(ViewMetrics::font(this, 13, 1, QFont::DemiBold));
            auto *pathLabel = new QLabel(row);
            pathLabel->setTextFormat(Qt::PlainText);
            const QFont mono = ViewMetrics::monospaceFont(this, 10.5, 1);
            pathLabel->setFont(mono);
            // Eliding in the middle keeps both the start and the last folders of a long path
            // visible.
            pathLabel->setText(QFontMetrics(mono).elidedText(path, Qt::ElideMiddle, rowPathWidth));
            makeSecondary(pathLabel);
            texts->addWidget(nameLabel);
            texts->addWidget(pathLabel);
            rowLayout->addLayout(texts, 1);
            rowLayout->addSpacing(8);
            const QString removeText = QStringLiteral("Remove %1 from favorites").arg(name);
            auto *remove = SymbolIcon::toolButton(QStringLiteral("star.slash"), QStringLiteral("\u2606"), row);
            remove->setAccessibleName(removeText);
            setControlTooltip(remove, removeText);
            connect(remove, &QToolButton::clicked, this,
                    [this, path] { m_state.removeFavorite(FavoriteFolder{path}); });
            rowLayout->addWidget(remove);
            setControlTooltip(row, QStringLiteral("Open %1").arg(path), QStringLiteral("Return"));
            // A list item does not take its size from the widget set on it, so the row's size hint
            // is copied over.
            item->setSizeHint(row->sizeHint());
            m_list->setItemWidget(item, row);
        }
        m_syncing = false;
        m_listedPaths = paths;
        // After the first appearance a changed list may have lost the selected path, so a new one
        // is chosen.
        if (m_appeared)
            listedPathsChanged();
    }

    const bool anyFavorite = !m_state.favoriteFolders().isEmpty();
    if (paths.isEmpty()) {
        // The empty page tells apart a filter that hides every favourite from having no favourites
        // at all; the latter names the shortcut that adds one.
        m_empty->setTitle(anyFavorite ? QStringLiteral("No Matching Favorites")
                                      : QStringLiteral("No Favorite Folders"));
        m_empty->setSymbol(anyFavorite ? QStringLiteral("line.3.horizontal.decrease.circle") : QStringLiteral("star"));
        m_empty->setDescription(anyFavorite ? QStringLiteral("Try part of a folder name or any part of its path.")
                                            : QStringLiteral("Use %1 in a tab to add its folder.")
                                                  .arg(ShortcutText::keyText(ShortcutCommand::toggleFavorite)));
        m_stack->setCurrentIndex(1);
    } else {
        m_stack->setCurrentIndex(0);
    }
    m_footer->setText(footerText(paths.size()));
    // Applied after the list is refilled, because clearing the list dropped its selection.
    syncListSelection();
    updateControls();
}

void FavoritesOverlayView::listedPathsChanged()
{
    // A selection still listed is kept; otherwise the first listed path is chosen, or nothing when
    // the list is empty.
    if (m_selection && m_listedPaths.contains(*m_selection))
        return;
    setSelection(m_listedPaths.isEmpty() ? std::nullopt : std::optional<QString>(m_listedPaths.first()));
}

void FavoritesOverlayView::setSelection(const std::optional<QString> &path)
{
    m_selection = path;
    syncListSelection();
    updateControls();
}

void FavoritesOverlayView::syncListSelection()
{
    m_syncing = true;
    // The row is -1 both with no selection and with a selected path that is not listed; the list
    // then shows no selection.
    const qsizetype row = m_selection ? m_listedPaths.indexOf(*m_selection) : -1;
    if (row >= 0) {
        m_list->setCurrentRow(int(row));
        m_list->scrollToItem(m_list->item(int(row)));
    } else {
        m_list->clearSelection();
    }
    m_syncing = false;
}

void FavoritesOverlayView::updateControls()
{
    const bool selected = selectedFavorite().has_value();
    m_remove->setEnabled(selected);
    m_open->setEnabled(selected);
}

void FavoritesOverlayView::moveSelection(int step)
{
    if (m_listedPaths.isEmpty()) {
        setSelection(std::nullopt);
        return;
    }
    // A missing or unlisted selection counts as row 0. Example: five rows and the selection at row
    // 4: step 1 clamps 5 to 4 and stays put; no selection and step 1 selects row 1.
    qsizetype base = m_selection ? m_listedPaths.indexOf(*m_selection) : -1;
    if (base < 0)
        base = 0;
    const qsizetype target = std::clamp<qsizetype>(base + step, 0, m_listedPaths.size() - 1);
    setSelection(m_listedPaths.at(target));
}

void FavoritesOverlayView::open(const FavoriteFolder &favorite)
{
    // One press of Return can reach more than one handler; open only once.
    if (m_opened)
        return;
    m_opened = true;
    // The dialog is accepted even when there is no active pane to navigate.
    if (PaneModel *pane = m_state.activePane())
        pane->navigate(PathNames::standardized(favorite.path), true, std::nullopt);
    accept();
}

void FavoritesOverlayView::showContextMenu(const QPoint &position)
{
    QListWidgetItem *item = m_list->itemAt(position);
    // A click on empty space below the rows shows no menu.
    if (!item)
        return;
    const QString path = item->data(Qt::UserRole).toString();
    QMenu menu(this);
    menu.setToolTipsVisible(true);
    QAction *openAction = menu.addAction(QStringLiteral("Open"));
    setControlTooltip(openAction, QStringLiteral("Open %1").arg(path), QStringLiteral("Return"));
    QAction *removeAction = menu.addAction(QStringLiteral("Remove from Favorites"));
    setControlTooltip(removeAction, QStringLiteral("Remove %1 from favorites").arg(displayName(path)));
    // exec blocks until the menu closes; the chosen action then acts on the path read before it
    // opened.
    QAction *chosen = menu.exec(m_list->viewport()->mapToGlobal(position));
    if (chosen == openAction)
        open(FavoriteFolder{path});
    else if (chosen == removeAction)
        m_state.removeFavorite(FavoriteFolder{path});
}

bool FavoritesOverlayView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Up and Down are taken only without modifiers, so other keys and modified arrows still
        // edit the field.
        if (watched == m_field && key->modifiers() == Qt::NoModifier) {
            if (key->key() == Qt::Key_Down) {
                moveSelection(1);
                return true;
            }
            if (key->key() == Qt::Key_Up) {
                moveSelection(-1);
                return true;
            }
        }
        if (watched == m_list && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // The list answers Return itself and keeps it from the default button.
            if (const std::optional<FavoriteFolder> favorite = selectedFavorite())
                open(*favorite);
            // Return and Enter on the list are consumed even with nothing selected, so the default
            // button never acts on them as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FavoritesOverlayView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Each showing puts the focus back into the filter field, ready for typing.
    m_field->setFocus();
}
