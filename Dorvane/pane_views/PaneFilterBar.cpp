/*
 * Builds the filename-filter row and keeps its field and match count in step with the model's
 * filter query. User edits, the clear button and Escape in the field all write to the model
 * through setFilterQuery. The model's filterQueryChanged comes back through syncQuery, which
 * rewrites the field only when its text differs and then refreshes the count. displayItemsChanged
 * refreshes the count alone. applyScale sizes the bar, fonts and icons, once at construction and
 * again on each scale change.
 */
#include "pane_views/PaneFilterBar.h"

#include "app/InterfaceScale.h"
#include "app/ShortcutText.h"
#include "pane_model/PaneModel.h"
#include "pane_views/ControlTooltip.h"
#include "pane_views/SymbolIcon.h"
#include "pane_views/ViewMetrics.h"
#include "pane_views/ViewPalette.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

namespace {

// Lengths and font sizes in points at scale 1; applyScale scales them to pixels.
constexpr qreal barHeight = 22;
constexpr qreal horizontalInset = 6;
constexpr qreal spacing = 5;
constexpr qreal fieldFontSize = 11;
constexpr qreal countFontSize = 9.5;

} // namespace

PaneFilterBar::PaneFilterBar(PaneModel &model, InterfaceScale &scale, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_scale(scale)
{
    m_layout = new QHBoxLayout(this);

    m_symbol = new QLabel(this);
    m_layout->addWidget(m_symbol);

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("filterField"));
    m_field->setPlaceholderText(QStringLiteral("Filter filenames"));
    m_field->setFrame(false);
    // QLineEdit's own clear button stays off; m_clear sends an empty query to the model instead.
    m_field->setClearButtonEnabled(false);
    // The filter lets eventFilter catch Escape before the field handles it.
    m_field->installEventFilter(this);
    setControlTooltip(m_field, QStringLiteral("Filter filenames in this pane"),
                      ShortcutText::text(ShortcutCommand::clearFilter));
    m_layout->addWidget(m_field, 1);

    m_count = new QLabel(this);
    m_count->setTextFormat(Qt::PlainText);
    m_layout->addWidget(m_count);

    m_clear = new QToolButton(this);
    m_clear->setAutoRaise(true);
    m_clear->setFocusPolicy(Qt::NoFocus);
    m_clear->setToolButtonStyle(Qt::ToolButtonIconOnly);
    setControlTooltip(m_clear, QStringLiteral("Clear the filename filter"),
                      ShortcutText::text(ShortcutCommand::cancel));
    m_layout->addWidget(m_clear);

    // Edits by the user only: programmatic updates from the model must not
    // echo back into it.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) { m_model.setFilterQuery(text); });
    connect(m_clear, &QToolButton::clicked, this, [this] { m_model.setFilterQuery(QString()); });
    connect(&m_model, &PaneModel::filterQueryChanged, this, &PaneFilterBar::syncQuery);
    connect(&m_model, &PaneModel::displayItemsChanged, this, &PaneFilterBar::syncCount);
    connect(&m_scale, &InterfaceScale::valueChanged, this, &PaneFilterBar::applyScale);

    applyScale();
    syncQuery();
}

QString PaneFilterBar::matchCountText(qsizetype count)
{
    // The suffix is empty only for exactly one; 0 and every count above 1 take "es".
    return QStringLiteral("%1 match%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("es"));
}

QString PaneFilterBar::matchCountText() const
{
    // Returns the label's text, which keeps the last count shown, because syncCount leaves the
    // label alone once the query is empty.
    return m_count->text();
}

void PaneFilterBar::syncQuery()
{
    const QString &query = m_model.filterQuery();
    if (m_field->text() != query) {
        // Typing outside the field appends to the query: keep the caret at
        // the end so the next character typed in the field follows it.
        m_field->setText(query);
        m_field->setCursorPosition(int(query.size()));
    }
    syncCount();
}

void PaneFilterBar::syncCount()
{
    // An empty query leaves the label as it is, keeping its last text.
    if (m_model.filterQuery().isEmpty())
        return;
    // The displayed rows are read in place; filteredItems() would copy every match.
    const PaneDisplayRows &rows = m_model.displayItems();
    // The parent entry row, when present, is not a match: 5 displayed rows that include it give "4
    // matches".
    m_count->setText(matchCountText(rows.size() - (rows.hasParentEntry() ? 1 : 0)));
}

bool PaneFilterBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Only a bare Escape clears the query; Escape with a modifier passes on. Returning true
        // keeps the field from seeing the key.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            m_model.setFilterQuery(QString());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PaneFilterBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The whole bar is filled with the control background colour.
    painter.fillRect(rect(), ViewPalette::controlBackground(palette()));
}

void PaneFilterBar::applyScale()
{
    const double s = m_scale.value();
    setFixedHeight(ViewMetrics::length(barHeight, s));
    const int inset = ViewMetrics::length(horizontalInset, s);
    m_layout->setContentsMargins(inset, 0, inset, 0);
    m_layout->setSpacing(ViewMetrics::length(spacing, s));

    const QFont fieldFont = ViewMetrics::font(this, fieldFontSize, s);
    m_field->setFont(fieldFont);
    const int iconEdge = ViewMetrics::length(fieldFontSize + 2, s);
    const QIcon filterIcon = SymbolIcon::icon(QStringLiteral("line.3.horizontal.decrease.circle.fill"));
    // Without the symbol icon the label stays empty but keeps its fixed square, so the field does
    // not move.
    if (!filterIcon.isNull())
        m_symbol->setPixmap(filterIcon.pixmap(iconEdge, iconEdge, QIcon::Disabled));
    m_symbol->setFixedSize(iconEdge, iconEdge);

    m_count->setFont(ViewMetrics::font(this, countFontSize, s));
    QPalette secondary = m_count->palette();
    // The count is drawn in the secondary text colour taken from the bar's own palette.
    secondary.setColor(QPalette::WindowText, ViewPalette::secondaryText(palette()));
    m_count->setPalette(secondary);

    const QIcon clearIcon = SymbolIcon::icon(QStringLiteral("xmark.circle.fill"));
    // A "×" text stands in when the symbol icon cannot be found.
    if (clearIcon.isNull())
        m_clear->setText(QStringLiteral("×"));
    else
        m_clear->setIcon(clearIcon);
    m_clear->setIconSize(QSize(iconEdge, iconEdge));
    // The button is 4 pixels larger than its icon on each axis, and those 4 pixels are not scaled.
    m_clear->setFixedSize(iconEdge + 4, iconEdge + 4);
}

// Compiled here rather than in the shared moc unit, so this object links on its own.
#include "moc_PaneFilterBar.cpp"
