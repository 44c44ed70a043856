/*
 * Builds the find dialog from header, criteria, results area and footer, and runs at most one
 * search at a time through m_searchFunction. Controls write straight into m_options through member
 * pointers and then call updateState, which recomputes the enabled buttons, the status text, the
 * root label and whether the stack shows the result list or a placeholder. runSearch bumps
 * m_generation and binds it into the completion; finishSearch drops any outcome whose generation
 * is stale, and cancelSearch and done bump it too. Matches leave the sheet through showResult or
 * showInPane, which hand them to the active pane and then accept.
 */
#include "find/SearchSheet.h"

#include "app/AppState.h"
#include "app/InterfaceScale.h"
#include "app/ShortcutText.h"
#include "find/SearchResultDelegate.h"
#include "find/SearchResultsModel.h"
#include "pane_model/PaneModel.h"
#include "pane_views/BusyIndicator.h"
#include "pane_views/ControlTooltip.h"
#include "pane_views/SymbolIcon.h"
#include "pane_views/ViewMetrics.h"
#include "pane_views/ViewPalette.h"
#include "platform/PathNames.h"
#include "platform/WorkerPool.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Left and right margin shared by the header, criteria and footer so their contents line up.
constexpr int horizontalPadding = 11;

// A one-line label that cuts its plain text in the middle when it is too wide
// (the root folder's path).
class ElidedLabel : public QLabel
{
public:
    using QLabel::QLabel;
    // A zero minimum width lets the layout shrink the label below its text's width; paintEvent
    // then elides instead of clipping.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        // Elided anew from the current contents width on each paint, so widening the sheet brings
        // back hidden parts of the path.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
};

// A one-pixel horizontal rule; its colour is set through WindowText, the role a plain frame line
// is drawn with.
QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, ViewPalette::separator(palette));
    line->setPalette(palette);
    return line;
}

// Text labels draw with WindowText, so replacing that role makes the widget's text the secondary
// colour, optionally faded by alpha.
void setSecondary(QWidget *widget, qreal alpha = 1.0)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, ViewPalette::withAlpha(ViewPalette::secondaryText(palette), alpha));
    widget->setPalette(palette);
}

// A button that never becomes the dialog's default: Return belongs to the fields.
QPushButton *plainButton(const QString &text)
{
    auto *button = new QPushButton(text);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// Returns a null pixmap when the symbol cannot be loaded. With a valid tint, SourceIn fills every
// painted pixel with the tint while keeping its alpha, so the symbol's shape shows in one colour;
// an invalid tint keeps the original colours.
QPixmap symbolPixmap(const QString &symbol, int size, const QColor &tint, qreal dpr)
{
    const QIcon icon = SymbolIcon::icon(symbol);
    if (icon.isNull())
        return {};
    QPixmap pixmap = icon.pixmap(QSize(size, size), dpr);
    if (tint.isValid()) {
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), tint);
    }
    return pixmap;
}

} // namespace

// The scale argument is unused; the sheet installs its own InterfaceScale instead, and the search
// starts through SearchEngine::search until a test replaces it.
SearchSheet::SearchSheet(AppState &state, InterfaceScale &, QWidget *parent)
    : QDialog(parent)
    , m_state(state)
    , m_fixedScale(new InterfaceScale(this))
    , m_results(new SearchResultsModel(this))
    , m_searchFunction(&SearchEngine::search)
{
    setObjectName(QStringLiteral("searchSheet"));
    setWindowTitle(QStringLiteral("Find files"));
    // Window-modal blocks only the parent window while the sheet is open.
    setWindowModality(Qt::WindowModal);
    // Sheets keep their own sizes whatever the interface scale: the views
    // inside read this fixed 1.0 instead of the main window's scale.
    InterfaceScale::install(this, m_fixedScale);
    // The small controls of a sheet.
    setFont(ViewMetrics::font(this, 11, 1.0));
    setMinimumSize(620, 460);
    resize(680, 510);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    layout->addWidget(divider());
    layout->addWidget(makeCriteria());
    layout->addWidget(divider());
    // The results area takes the stretch, so resizing the sheet grows only the list; header and
    // footer have fixed heights.
    layout->addWidget(makeResultsArea(), 1);
    layout->addWidget(divider());
    layout->addWidget(makeFooter());

    // The pool's waiting state only changes the status text while a search runs, so other changes
    // are ignored.
    connect(SearchEngine::pool(), &WorkerPool::waitingForThreadChanged, this, [this] {
        if (m_isSearching)
            updateState();
    });

    // One shortcut per key sequence bound to the command; each checks the Search button first, so
    // it works under the same conditions as the button.
    for (const QKeySequence &keys : ShortcutText::sequences(ShortcutCommand::startSearch)) {
        auto *shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_searchButton->isEnabled())
                runSearch();
        });
    }
    // Sets every button, label and placeholder once before the sheet is shown.
    updateState();
    // Typing starts in the name field, not on the header's Close button. The
    // field takes the focus only now that it sits in the sheet: focus given
    // while it still had no parent is dropped when it is placed, and the
    // sheet's window would then start on the first control of its chain.
    m_nameField->setFocus();
}

SearchSheet::~SearchSheet()
{
    // Cancels even when the sheet is destroyed without passing through done.
    m_search.cancel();
}

QString SearchSheet::root() const
{
    // Read live on each call, so the root label follows the active pane whenever updateState runs.
    return m_state.activePane()->activeTab().location;
}

QWidget *SearchSheet::makeHeader()
{
    auto *header = new QWidget;
    header->setFixedHeight(39);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(horizontalPadding, 0, horizontalPadding, 0);
    row->setSpacing(8);

    auto *icon = new QLabel;
    icon->setPixmap(
        symbolPixmap(QStringLiteral("magnifyingglass"), 16, ViewPalette::accent(palette()), devicePixelRatioF()));
    row->addWidget(icon);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto *title = new QLabel(QStringLiteral("Find files"));
    title->setFont(ViewMetrics::font(this, 14, 1.0, QFont::DemiBold));
    // Folder paths can be long, so the root is shown in the label that cuts in the middle.
    m_rootLabel = new ElidedLabel;
    m_rootLabel->setTextFormat(Qt::PlainText);
    m_rootLabel->setFont(ViewMetrics::font(this, 10, 1.0));
    setSecondary(m_rootLabel);
    titles->addWidget(title);
    titles->addWidget(m_rootLabel);
    row->addLayout(titles, 1);

    // Built with the sheet's fixed scale, so it keeps its size under any interface scale.
    m_busy = new BusyIndicator(*m_fixedScale);
    row->addWidget(m_busy);

    auto *close = plainButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("closeButton"));
    setControlTooltip(close, QStringLiteral("Close search"), ShortcutText::text(ShortcutCommand::cancel));
    // Reject goes through done, which stops the search.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(close);
    return header;
}

QLabel *SearchSheet::makeOptionLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setFont(ViewMetrics::font(this, 10.5, 1.0, QFont::Medium));
    // The fixed width makes the labels of both grids line up in one column.
    label->setFixedWidth(58);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setSecondary(label);
    return label;
}

QLineEdit *SearchSheet::addSearchField(QGridLayout *grid, int row, const QString &label, const QString &placeholder,
                                       QString SearchOptions::*field)
{
    auto *edit = new QLineEdit;
    // The object name comes from the label, "Name" giving "nameField".
    edit->setObjectName(label.toLower() + QStringLiteral("Field"));
    edit->setPlaceholderText(placeholder);
    edit->setClearButtonEnabled(false);
    setControlTooltip(edit, QStringLiteral("Enter the ") + label.toLower() + QStringLiteral(" search criteria"),
                      ShortcutText::text(ShortcutCommand::submitSearch));
    // Each edit copies the text into the bound option at once, so options() always matches the
    // fields and the Search button can follow them.
    connect(edit, &QLineEdit::textChanged, this, [this, field](const QString &text) {
        m_options.*field = text;
        updateState();
    });
    // Return starts a search directly, without the enabled check the shortcuts make.
    connect(edit, &QLineEdit::returnPressed, this, &SearchSheet::runSearch);
    grid->addWidget(makeOptionLabel(label), row, 0);
    // The field spans columns 1 and 2; column 2 stretches, so fields fill the rest of the width.
    grid->addWidget(edit, row, 1, 1, 2);
    return edit;
}

QCheckBox *SearchSheet::makeCheckBox(const QString &text, const QString &help, bool SearchOptions::*field)
{
    auto *box = new QCheckBox(text);
    // The box starts in the option's current state, so controls and options agree before any
    // click.
    box->setChecked(m_options.*field);
    setControlTooltip(box, help);
    connect(box, &QCheckBox::toggled, this, [this, field](bool checked) {
        m_options.*field = checked;
        updateState();
    });
    return box;
}

QWidget *SearchSheet::makeCriteria()
{
    auto *criteria = new QWidget;
    criteria->setAutoFillBackground(true);
    QPalette palette = criteria->palette();
    // The criteria band gets its own background by blending the window colour with the control
    // background at 0.35.
    palette.setColor(QPalette::Window,
                     ViewPalette::mix(palette.color(QPalette::Window), ViewPalette::controlBackground(palette), 0.35));
    criteria->setPalette(palette);
    auto *column = new QVBoxLayout(criteria);
    column->setContentsMargins(horizontalPadding, 9, horizontalPadding, 9);
    column->setSpacing(7);

    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(8);
    fields->setVerticalSpacing(6);
    m_nameField = addSearchField(fields, 0, QStringLiteral("Name"), QStringLiteral("Filename or pattern"),
                                 &SearchOptions::nameQuery);
    addSearchField(fields, 1, QStringLiteral("Content"), QStringLiteral("Text inside files"),
                   &SearchOptions::contentQuery);
    addSearchField(fields, 2, QStringLiteral("Exclude"),
                   QStringLiteral("Patterns separated by commas, such as *.tmp, build*"),
                   &SearchOptions::excludedNames);
    fields->setColumnStretch(2, 1);
    column->addLayout(fields);
    column->addWidget(divider());

    auto *choices = new QGridLayout;
    choices->setHorizontalSpacing(8);
    choices->setVerticalSpacing(6);

    // Scope: a two-segment picker.
    auto *scope = new QWidget;
    scope->setFixedWidth(230);
    setControlTooltip(scope, QStringLiteral("Choose whether to search only this folder or include subfolders"));
    auto *segments = new QHBoxLayout(scope);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // Exclusive, so checking one segment unchecks the other and exactly one stays checked.
    auto *group = new QButtonGroup(scope);
    group->setExclusive(true);
    auto addSegment = [&](const QString &text, const QString &help, bool recursive) {
        auto *segment = new QToolButton;
        segment->setText(text);
        segment->setCheckable(true);
        // The segment matching m_options.recursive starts checked.
        segment->setChecked(m_options.recursive == recursive);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setControlTooltip(segment, help);
        group->addButton(segment);
        segments->addWidget(segment);
        connect(segment, &QToolButton::toggled, this, [this, recursive](bool checked) {
            // Switching segments emits toggled twice, false for the old one and true for the new;
            // only the true one writes the option.
            if (checked) {
                m_options.recursive = recursive;
                updateState();
            }
        });
    };
    addSegment(QStringLiteral("This folder"), QStringLiteral("Search only the current folder"), false);
    addSegment(QStringLiteral("Include subfolders"), QStringLiteral("Search the current folder and its subfolders"),
               true);
    choices->addWidget(makeOptionLabel(QStringLiteral("Scope")), 0, 0);
    choices->addWidget(scope, 0, 1);

    // Lays a set of check boxes side by side in one grid cell.
    auto boxRow = [&](std::initializer_list<QCheckBox *> boxes) {
        auto *row = new QHBoxLayout;
        row->setSpacing(14);
        for (QCheckBox *box : boxes)
            row->addWidget(box);
        return row;
    };
    choices->addWidget(makeOptionLabel(QStringLiteral("Include")), 1, 0);
    choices->addLayout(boxRow(
                           {makeCheckBox(QStringLiteral("Files"), QStringLiteral("Include files in search results"),
                                         &SearchOptions::searchFiles),
                            makeCheckBox(QStringLiteral("Folders"), QStringLiteral("Include folders in search results"),
                                         &SearchOptions::searchFolders),
                            makeCheckBox(QStringLiteral("Hidden items"),
                                         QStringLiteral("Include hidden files and folders"),
                                         &SearchOptions::includeHidden)}),
                       1, 1);
    choices->addWidget(makeOptionLabel(QStringLiteral("Matching")), 2, 0);
    choices->addLayout(boxRow(
                           {makeCheckBox(QStringLiteral("Case sensitive"),
                                         QStringLiteral("Match uppercase and lowercase letters exactly"),
                                         &SearchOptions::caseSensitive),
                            makeCheckBox(QStringLiteral("Regular expression"),
                                         QStringLiteral("Interpret the name and content fields as regular expressions"),
                                         &SearchOptions::useRegularExpression)}),
                       2, 1);
    choices->setColumnStretch(2, 1);
    column->addLayout(choices);

    // Only shown here; the limit itself is applied by the search.
    auto *note = new QLabel(QStringLiteral("Content search reads text files up to 64 MB"));
    note->setFont(ViewMetrics::font(this, 9.5, 1.0));
    setSecondary(note, 0.7);
    column->addWidget(note, 0, Qt::AlignRight);
    return criteria;
}

QWidget *SearchSheet::makeResultsArea()
{
    // The stack holds the placeholder first and the list second; updateState picks which one
    // shows.
    m_resultsStack = new QStackedWidget;

    m_placeholder = new QWidget;
    auto *column = new QVBoxLayout(m_placeholder);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(5);
    column->addStretch(1);
    m_placeholderIcon = new QLabel;
    m_placeholderIcon->setAlignment(Qt::AlignCenter);
    m_placeholderTitle = new QLabel;
    m_placeholderTitle->setObjectName(QStringLiteral("placeholderTitle"));
    m_placeholderTitle->setTextFormat(Qt::PlainText);
    m_placeholderTitle->setAlignment(Qt::AlignCenter);
    m_placeholderTitle->setFont(ViewMetrics::font(this, 12, 1.0, QFont::Medium));
    m_placeholderDetail = new QLabel;
    m_placeholderDetail->setTextFormat(Qt::PlainText); // error texts name files
    m_placeholderDetail->setAlignment(Qt::AlignCenter);
    m_placeholderDetail->setWordWrap(true);
    m_placeholderDetail->setFont(ViewMetrics::font(this, 10.5, 1.0));
    setSecondary(m_placeholderDetail);
    column->addWidget(m_placeholderIcon);
    column->addWidget(m_placeholderTitle);
    column->addWidget(m_placeholderDetail);
    column->addStretch(1);
    m_resultsStack->addWidget(m_placeholder);

    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("searchResults"));
    m_list->setModel(m_results);
    // The delegate is parented to the list, which owns it.
    m_list->setItemDelegate(new SearchResultDelegate(m_list));
    // Safe to declare because the delegate's sizeHint is the same for every row.
    m_list->setUniformItemSizes(true);
    // Nothing can be selected or edited: a double-click is the only row action.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMouseTracking(true);
    // Double-click opens that row's match in the active pane and closes the sheet.
    connect(m_list, &QListView::doubleClicked, this, [this](const QModelIndex &index) { showResult(index.row()); });
    m_resultsStack->addWidget(m_list);
    return m_resultsStack;
}

QWidget *SearchSheet::makeFooter()
{
    auto *footer = new QWidget;
    footer->setFixedHeight(40);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(horizontalPadding, 0, horizontalPadding, 0);
    row->setSpacing(8);

    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("searchStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setFont(ViewMetrics::font(this, 10.5, 1.0));
    setSecondary(m_status);
    row->addWidget(m_status);
    row->addStretch(1);

    m_cancelButton = plainButton(QStringLiteral("Cancel"));
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    setControlTooltip(m_cancelButton, QStringLiteral("Cancel the current search"));
    connect(m_cancelButton, &QPushButton::clicked, this, &SearchSheet::cancelSearch);
    m_showButton = plainButton(QStringLiteral("Show in pane"));
    m_showButton->setObjectName(QStringLiteral("showInPaneButton"));
    setControlTooltip(m_showButton, QStringLiteral("Open these results in the active pane"));
    connect(m_showButton, &QPushButton::clicked, this, &SearchSheet::showInPane);
    m_searchButton = plainButton(QStringLiteral("Search"));
    m_searchButton->setObjectName(QStringLiteral("searchButton"));
    setControlTooltip(m_searchButton, QStringLiteral("Start search"), ShortcutText::text(ShortcutCommand::startSearch));
    connect(m_searchButton, &QPushButton::clicked, this, &SearchSheet::runSearch);
    row->addWidget(m_cancelButton);
    row->addWidget(m_showButton);
    row->addWidget(m_searchButton);
    return footer;
}

QString SearchSheet::resultCountText(qsizetype count)
{
    // Example: 1 gives "1 result", 0 and 2 give "0 results" and "2 results".
    return QString::number(count) + (count == 1 ? QStringLiteral(" result") : QStringLiteral(" results"));
}

QString SearchSheet::statusText() const
{
    // When idle the status is the number of matches held, which is 0 after a cancel or an error.
    if (!m_isSearching)
        return resultCountText(m_results->matches().size());
    // At a process limit the search may not have a thread yet: it starts by
    // itself once the system gives one.
    return m_search.isWaitingForThread() ? QStringLiteral("Waiting for a thread...") : QStringLiteral("Searching...");
}

void SearchSheet::runSearch()
{
    // Example: with generation 3 running, this cancels it and starts generation 4, so a late
    // outcome tagged 3 is dropped in finishSearch.
    m_search.cancel();
    const quint64 generation = ++m_generation;
    // The old matches and error go at once; with m_isSearching set, updateState then shows the
    // empty list rather than a placeholder.
    m_results->clear();
    m_errorMessage.reset();
    m_isSearching = true;
    // The root is kept so showInPane reports the folder actually searched, even if the pane moved
    // since.
    m_searchedRoot = root();
    // The search works on copies: later edits of the fields do not reach it.
    m_search = m_searchFunction(m_searchedRoot, m_options, this, [this, generation](SearchOutcome outcome) {
        finishSearch(generation, std::move(outcome));
    });
    updateState(); // after the start: it may already wait for a thread
}

void SearchSheet::finishSearch(quint64 generation, SearchOutcome outcome)
{
    if (generation != m_generation)
        return; // a newer search, a Cancel or the closing superseded it
    m_isSearching = false;
    // Success replaces the list; a cancelled search leaves no message; any other error leaves the
    // results empty and shows its description in the placeholder.
    if (outcome.ok())
        m_results->setMatches(std::move(outcome.matches));
    else if (outcome.error->kind != SearchError::Kind::Cancelled)
        m_errorMessage = outcome.error->description;
    updateState();
}

void SearchSheet::cancelSearch()
{
    if (!m_isSearching)
        return;
    // The generation is bumped as well, so an outcome already on its way is dropped.
    m_search.cancel();
    ++m_generation;
    m_isSearching = false;
    updateState();
}

void SearchSheet::showInPane()
{
    if (m_isSearching || m_results->matches().isEmpty())
        return;
    // The tab's query is the name text, or the content text when the name is empty.
    const QString query = !m_options.nameQuery.isEmpty() ? m_options.nameQuery : m_options.contentQuery;
    m_state.activePane()->showSearchResults(m_results->matches(), query, m_searchedRoot);
    accept();
}

void SearchSheet::showResult(int row)
{
    // Rows outside the current matches are ignored.
    if (row < 0 || row >= m_results->matches().size())
        return;
    const QString path = m_results->matches().at(row).item.url;
    // The pane opens the match's parent folder with the match's own path passed along.
    m_state.activePane()->navigate(PathNames::parentPath(path), true, path);
    accept();
}

void SearchSheet::done(int result)
{
    // Closed in any way: the search stops and nothing of it lands.
    m_search.cancel();
    // Bumped so no outcome lands after closing, even one already queued.
    ++m_generation;
    m_isSearching = false;
    QDialog::done(result);
}

void SearchSheet::updateState()
{
    // Refreshed on each update, as root() reads the active pane live.
    m_rootLabel->setText(root());
    m_busy->setVisible(m_isSearching);
    m_status->setText(statusText());
    m_cancelButton->setEnabled(m_isSearching);
    m_showButton->setEnabled(!m_isSearching && !m_results->matches().isEmpty());
    // Searching needs at least one of files or folders; with both unchecked the button stays off.
    m_searchButton->setEnabled(!m_isSearching && (m_options.searchFiles || m_options.searchFolders));

    const QColor tertiary = ViewPalette::withAlpha(ViewPalette::secondaryText(palette()), 0.7);
    auto showPlaceholder = [&](const QString &symbol, const QString &title, const QString &detail) {
        m_placeholderIcon->setPixmap(symbolPixmap(symbol, 22, tertiary, devicePixelRatioF()));
        m_placeholderTitle->setText(title);
        m_placeholderDetail->setText(detail);
        m_resultsStack->setCurrentWidget(m_placeholder);
    };
    // An error wins over everything; otherwise the list shows when there are matches or a search
    // runs, and the ready placeholder shows when idle with no matches.
    if (m_errorMessage)
        showPlaceholder(QStringLiteral("exclamationmark.magnifyingglass"), QStringLiteral("Search error"),
                        *m_errorMessage);
    else if (!m_results->matches().isEmpty() || m_isSearching)
        m_resultsStack->setCurrentWidget(m_list);
    else
        showPlaceholder(QStringLiteral("magnifyingglass"), QStringLiteral("Ready to search"),
                        QStringLiteral("Use a filename, file contents, or both."));
}
