/*
 * Builds the file list's header row. It has one SortHeaderButton for Name and one per visible
 * detail column, a ColumnResizeHandle over each detail column's leading edge, and a columns menu
 * over a MenuBacking. setColumnLayout is the single placement path: it first creates or deletes
 * the per-column widgets to match the layout, then positions every widget at the layout's position
 * minus the sideways scroll offset. Clicks, drags and menu toggles only write to the PaneModel.
 * The list view reacts to the pane's signals by computing a new layout and calling setColumnLayout
 * again. A QAccessible factory, installed once, exposes each grip as a slider.
 */
#include "pane_views/FileListHeader.h"

#include "pane_model/PaneModel.h"
#include "pane_views/ControlTooltip.h"
#include "pane_views/FileListStyle.h"
#include "pane_views/SymbolIcon.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QEnterEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QToolButton>

#include <cmath>

namespace {

// Sizes are design points, multiplied by the header's scale wherever they are drawn.
constexpr double headerFontSize = 10.5;
constexpr double chevronSize = 8;
constexpr double chevronSpacing = 3;

// Tooltips hold fixed texts only here; escaped anyway, as every tooltip.
QString tooltipHtml(const QString &text)
{
    return controlTooltipRichText(text);
}

QString titleOf(FileSort key)
{
    return rawValue(key);
}

// The date and size keys draw their title flush right, over right-aligned values.
bool isTrailing(FileSort key)
{
    switch (key) {
    case FileSort::modified:
    case FileSort::created:
    case FileSort::lastOpened:
    case FileSort::size:
    case FileSort::added:
        return true;
    default:
        return false;
    }
}

// A plain button: the key's title and, on the key the pane is sorted by, a
// chevron (up when ascending). No frame, no hover of its own.
class SortHeaderButton final : public QAbstractButton
{
public:
    SortHeaderButton(PaneModel &pane, FileSort key, const FileListHeader &header, QWidget *parent)
        : QAbstractButton(parent)
        , m_pane(pane)
        , m_key(key)
        , m_header(header)
    {
        setFocusPolicy(Qt::NoFocus);
        setText(titleOf(key));
        setToolTip(tooltipHtml(QStringLiteral("Sort by ") + titleOf(key)));
        setAccessibleName(titleOf(key));
        // Clicking goes through sortBy, so the same key flips the direction and a new key starts
        // ascending.
        connect(this, &QAbstractButton::clicked, this, [this] { FileListHeader::sortBy(m_pane, m_key); });
    }

    QFont titleFont() const { return FileListStyle::font(this, headerFontSize, m_header.scale(), QFont::DemiBold); }

    // The natural width: the title, and the chevron when shown.
    int naturalWidth() const
    {
        const double s = m_header.scale();
        double width = QFontMetricsF(titleFont()).horizontalAdvance(text());
        if (m_pane.sort() == m_key)
            width += (chevronSpacing + chevronSize) * s;
        return int(std::ceil(width));
    }

    // The height hint is 20 design points scaled.
    QSize sizeHint() const override { return {naturalWidth(), int(std::ceil(20 * m_header.scale()))}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double s = m_header.scale();
        const QFont font = titleFont();
        const QColor colour = FileListStyle::secondaryText(this);
        painter.setFont(font);
        painter.setPen(colour);
        const bool sorted = m_pane.sort() == m_key;
        const double chevron = sorted ? (chevronSpacing + chevronSize) * s : 0;
        const QFontMetricsF metrics(font);
        // The title is elided into the width left after the chevron. The chevron keeps its room
        // even when the button is narrower than its natural width.
        const double available = std::max(0.0, width() - chevron);
        const QString title = metrics.elidedText(text(), Qt::ElideRight, available, Qt::TextSingleLine);
        const double titleWidth = metrics.horizontalAdvance(title);
        const double contentWidth = titleWidth + chevron;
        // Trailing keys push title and chevron to the right edge. For example, an 80-wide button
        // on the sorted key at scale 1 has 11 points of chevron, so a 40-point title starts at 80
        // - 51 = 29.
        const double left = isTrailing(m_key) ? width() - contentWidth : 0;
        painter.drawText(QRectF(left, 0, titleWidth + 1, height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
        if (!sorted)
            return;
        const double size = chevronSize * s;
        const double x = left + titleWidth + chevronSpacing * s;
        // The chevron is size wide and size / 2 tall, centred vertically. With height 20 and scale
        // 1, size is 8 and it spans y 8 to 12.
        const double y = (height() - size / 2) / 2;
        QPainterPath path;
        // Ascending draws the apex at the top, descending at the bottom.
        if (m_pane.ascending()) {
            path.moveTo(x, y + size / 2);
            path.lineTo(x + size / 2, y);
            path.lineTo(x + size, y + size / 2);
        } else {
            path.moveTo(x, y);
            path.lineTo(x + size / 2, y + size / 2);
            path.lineTo(x + size, y);
        }
        // The stroke is 1.4 points scaled but never thinner than one pixel.
        painter.setPen(QPen(colour, std::max(1.0, 1.4 * s), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
    }

private:
    PaneModel &m_pane;
    FileSort m_key;
    const FileListHeader &m_header;
};

// The grip over a column's leading edge, 10s wide: hover highlights it, a drag
// from it resizes the column, a double click resets it.
class ColumnResizeHandle final : public QWidget
{
public:
    ColumnResizeHandle(PaneModel &pane, FileListColumn column, const FileListHeader &header, QWidget *parent)
        : QWidget(parent)
        , m_pane(pane)
        , m_column(column)
        , m_header(header)
    {
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
        const QString title = rawValue(column);
        setToolTip(tooltipHtml(QStringLiteral("Drag to resize the ") + title
                               + QStringLiteral(" column; double-click to reset it")));
        setAccessibleName(QStringLiteral("Resize ") + title + QStringLiteral(" column"));
        updateCursor();
    }

    // The grip stays highlighted for the whole drag, even when the pointer leaves it.
    bool isHighlighted() const { return m_hovered || m_resizing; }
    PaneModel &pane() const { return m_pane; }
    FileListColumn column() const { return m_column; }

protected:
    void enterEvent(QEnterEvent *) override
    {
        m_hovered = true;
        updateCursor();
        update();
    }
    void leaveEvent(QEvent *) override
    {
        m_hovered = false;
        updateCursor();
        update();
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // Global coordinates are used because setColumnLayout moves the grip as the width changes,
        // which would shift local positions mid-drag.
        m_pressX = event->globalPosition().x();
        m_pressed = true;
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!m_pressed)
            return;
        const double dx = event->globalPosition().x() - m_pressX;
        // The drag begins at 1 pixel (unscaled); the start width is taken once.
        if (!m_resizing) {
            // A press that moves less than one pixel stays a click. This leaves a double click
            // free to reset the width.
            if (std::abs(dx) < 1)
                return;
            m_startWidth = m_pane.listColumnWidth(m_column);
            m_resizing = true;
            updateCursor();
            update();
        }
        // The scale is floored at 0.1 so the division cannot blow up. dx / s turns screen pixels
        // into unscaled points.
        const double s = std::max(m_header.scale(), 0.1);
        // The grip sits on the column's leading edge, so moving left widens the column. For
        // example, a start width of 100 at scale 2 dragged 40 pixels left gives 100 + 20 = 120.
        m_pane.setListColumnWidth(m_column, m_startWidth - dx / s);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        m_pressed = false;
        m_resizing = false;
        // Qt holds the Leave until the button is up: a release away from the
        // grip has already delivered it, one over the grip keeps the hover.
        m_hovered = rect().contains(event->position().toPoint());
        updateCursor();
        update();
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // Restores the width that defaultWidth gives for this column, and the pane stores it like
        // any other width.
        m_pane.setListColumnWidth(m_column, defaultWidth(m_column));
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const double s = m_header.scale();
        if (isHighlighted()) {
            QColor fill = FileListStyle::accent(this);
            fill.setAlphaF(0.12f);
            painter.fillRect(rect(), fill);
        }
        QColor line = FileListStyle::separator(this);
        // The separator line is faint at rest and nearly opaque while hovered or dragged.
        line.setAlphaF(isHighlighted() ? 0.95f : 0.35f);
        const double inset = 3 * s;
        // This draws a one-pixel line inset 3 points from top and bottom. A header too short for
        // both insets draws nothing.
        painter.fillRect(QRectF(0, inset, 1, std::max(0.0, height() - 2 * inset)), line);
    }

private:
    void updateCursor() { setCursor(isHighlighted() ? Qt::SplitHCursor : Qt::ArrowCursor); }

    PaneModel &m_pane;
    FileListColumn m_column;
    const FileListHeader &m_header;
    bool m_hovered = false;
    bool m_pressed = false;
    bool m_resizing = false;
    double m_pressX = 0;
    double m_startWidth = 0;
};

// The grip as one adjustable element: its value is the column's unscaled
// width in whole points; increase and decrease step it by 12 points (the pane
// clamps the result).
class ColumnResizeHandleAccessible final : public QAccessibleWidget
{
public:
    explicit ColumnResizeHandleAccessible(ColumnResizeHandle *handle)
        : QAccessibleWidget(handle, QAccessible::Slider)
        , m_handle(handle)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        // The value is truncated to whole points, for example 120.7 is read as "120 points".
        if (t == QAccessible::Value)
            return QString::number(qint64(m_handle->pane().listColumnWidth(m_handle->column())))
                + QStringLiteral(" points");
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override
    {
        return {QAccessibleActionInterface::increaseAction(), QAccessibleActionInterface::decreaseAction()};
    }
    void doAction(const QString &action) override
    {
        const double width = m_handle->pane().listColumnWidth(m_handle->column());
        // Each action reads the current width and sets it one step away, so repeated actions
        // accumulate.
        if (action == QAccessibleActionInterface::increaseAction())
            m_handle->pane().setListColumnWidth(m_handle->column(), width + accessibilityStep);
        else if (action == QAccessibleActionInterface::decreaseAction())
            m_handle->pane().setListColumnWidth(m_handle->column(), width - accessibilityStep);
    }

    static constexpr double accessibilityStep = 12; // unscaled points

private:
    ColumnResizeHandle *m_handle;
};

// The factory answers only for grips. Returning nullptr for every other object leaves it to other
// factories and Qt's default interfaces.
QAccessibleInterface *accessibleResizeHandle(const QString &, QObject *object)
{
    if (auto *handle = dynamic_cast<ColumnResizeHandle *>(object))
        return new ColumnResizeHandleAccessible(handle);
    return nullptr;
}

// The columns menu's symbol: three small columns.
QIcon columnsIcon(const QWidget *widget)
{
    // A themed symbol wins when the theme has one. Otherwise a 32-pixel icon is drawn in the
    // secondary text colour.
    QIcon themed = SymbolIcon::icon(QStringLiteral("rectangle.3.group"));
    if (!themed.isNull())
        return themed;
    QPixmap pixmap(QSize(32, 32));
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(FileListStyle::secondaryText(widget), 2.5));
    // A 26 by 20 rounded frame with dividers at x 12 and x 20 makes three columns.
    painter.drawRoundedRect(QRectF(3, 6, 26, 20), 3, 3);
    painter.drawLine(QPointF(12, 6), QPointF(12, 26));
    painter.drawLine(QPointF(20, 6), QPointF(20, 26));
    return QIcon(pixmap);
}

// The header's background behind the columns menu, over the titles that
// scroll beneath it.
class MenuBacking final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // This is the same fill as the header's own paintEvent, so titles scrolled beneath the
        // menu are hidden.
        painter.fillRect(rect(), FileListStyle::controlBackground(this));
    }
};

} // namespace

FileListHeader::FileListHeader(PaneModel &pane, QWidget *parent) : QWidget(parent), m_pane(pane)
{
    setAutoFillBackground(false);
    // The static lambda installs the factory once per process, however many headers are built.
    static const bool accessibleGrips = [] {
        QAccessible::installFactory(accessibleResizeHandle);
        return true;
    }();
    Q_UNUSED(accessibleGrips);
    // The Name button always exists. Detail buttons come and go in rebuildColumnButtons.
    m_nameButton = new SortHeaderButton(pane, FileSort::name, *this, this);

    m_columnsMenu = new QMenu(this);
    m_columnsMenu->setToolTipsVisible(true);
    for (FileListColumn column : allFileListColumns()) {
        QAction *action = m_columnsMenu->addAction(rawValue(column));
        action->setCheckable(true);
        // The column is stored in the action's data, and syncMenu reads it back to match each
        // action to its column.
        action->setData(int(column));
        action->setToolTip(
            tooltipHtml(QStringLiteral("Show or hide the ") + rawValue(column) + QStringLiteral(" column")));
        connect(action, &QAction::toggled, this, [this, column](bool on) {
            // The pane is written only when the check differs from what it already shows.
            if (m_pane.visibleListColumns().contains(column) != on)
                m_pane.setListColumn(column, on);
        });
    }
    m_menuBacking = new MenuBacking(this);
    m_columnsButton = new QToolButton(this);
    m_columnsButton->setAutoRaise(true);
    m_columnsButton->setFocusPolicy(Qt::NoFocus);
    // The button opens its menu on press and has no action of its own.
    m_columnsButton->setPopupMode(QToolButton::InstantPopup);
    m_columnsButton->setMenu(m_columnsMenu);
    m_columnsButton->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"
                                                  "QToolButton::menu-indicator { image: none; width: 0; }"));
    m_columnsButton->setIcon(columnsIcon(this));
    m_columnsButton->setToolTip(tooltipHtml(QStringLiteral("Choose visible columns")));
    m_columnsButton->setAccessibleName(QStringLiteral("Columns"));
    // The checks are refreshed just before the menu opens, and again whenever the visible columns
    // change.
    connect(m_columnsMenu, &QMenu::aboutToShow, this, &FileListHeader::syncMenu);

    // A new sort key moves the chevron and changes the natural widths, so the whole layout is
    // placed again.
    connect(&pane, &PaneModel::sortChanged, this, [this] { setColumnLayout(m_layout, m_offset); });
    // A flipped direction only turns the chevron around, so a repaint is enough.
    connect(&pane, &PaneModel::ascendingChanged, this, [this] {
        update();
        for (auto *b : std::as_const(m_buttons))
            b->update();
        m_nameButton->update();
    });
    connect(&pane, &PaneModel::visibleListColumnsChanged, this, &FileListHeader::syncMenu);
    syncMenu();
}

// For example, clicking Size while sorted by Size ascending makes it descending. Clicking Name
// then sorts by Name ascending.
void FileListHeader::sortBy(PaneModel &pane, FileSort key)
{
    if (pane.sort() == key)
        pane.setAscending(!pane.ascending());
    else
        pane.setSortOrder(key, true);
}

QAbstractButton *FileListHeader::sortButton(FileSort key) const
{
    if (key == FileSort::name)
        return m_nameButton;
    // Only visible detail columns have buttons, so a key whose column is hidden gives nullptr.
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it) {
        if (sortKey(it.key()) == key)
            return it.value();
    }
    return nullptr;
}

QWidget *FileListHeader::resizeHandle(FileListColumn column) const
{
    return m_handles.value(column, nullptr);
}

void FileListHeader::syncMenu()
{
    // Blocking signals keeps setChecked from firing toggled, which would write the checks back to
    // the pane.
    const QSignalBlocker blocker(m_columnsMenu);
    for (QAction *action : m_columnsMenu->actions()) {
        const auto column = FileListColumn(action->data().toInt());
        const QSignalBlocker actionBlocker(action);
        action->setChecked(m_pane.visibleListColumns().contains(column));
    }
}

void FileListHeader::rebuildColumnButtons()
{
    QSet<FileListColumn> shown;
    for (const ListColumnLayout::Column &column : m_layout.columns())
        shown.insert(column.column);
    // Widgets for columns that stay visible are kept, so their hover and drag state survives a
    // relayout.
    for (FileListColumn column : allFileListColumns()) {
        const bool wanted = shown.contains(column);
        if (wanted && !m_buttons.contains(column)) {
            m_buttons.insert(column, new SortHeaderButton(m_pane, sortKey(column), *this, this));
            m_handles.insert(column, new ColumnResizeHandle(m_pane, column, *this, this));
        } else if (!wanted && m_buttons.contains(column)) {
            delete m_buttons.take(column);
            // A grip being dragged keeps its press until released: delete it later.
            m_handles.take(column)->deleteLater();
        }
    }
}

void FileListHeader::setColumnLayout(const ListColumnLayout &layout, int offset)
{
    m_layout = layout;
    m_offset = offset;
    rebuildColumnButtons();
    const double s = layout.scale();
    const int h = height();
    auto place = [&](QWidget *widget, double left, double width) {
        // Both edges are rounded, and the width is their difference, so neighbouring widgets share
        // pixel edges. For example, left 10.4 and width 20.3 give x = 10 - offset and width 31 -
        // 10 = 21.
        const int x = int(std::lround(left)) - offset;
        widget->setGeometry(x, 0, std::max(0, int(std::lround(left + width)) - int(std::lround(left))), h);
        widget->show();
    };
    auto *name = static_cast<SortHeaderButton *>(m_nameButton);
    // The Name button is no wider than its title and chevron, and no wider than the name column
    // plus 8 points.
    place(name, layout.nameLeft(), std::min<double>(name->naturalWidth(), std::max(0.0, layout.nameWidth() + 8 * s)));
    for (const ListColumnLayout::Column &column : layout.columns()) {
        place(m_buttons.value(column.column), column.left, column.width);
        QWidget *handle = m_handles.value(column.column);
        place(handle, column.left, ListColumnLayout::handleWidth * s);
        // The grip sits over the start of its column's button and is raised above it, so it takes
        // the press.
        handle->raise();
    }
    // The menu stays at the header's right edge when the columns are wider
    // than the pane and scroll; the titles pass beneath it.
    const double pinnedLeft
        = width() + offset - (ListColumnLayout::headerTrailingPadding + ListColumnLayout::baseMenuWidth) * s;
    // The menu follows the layout until it would pass the right edge, then stays pinned. A header
    // not yet sized uses the layout's position.
    const double menuLeft = width() > 0 ? std::min(layout.menuLeft(), pinnedLeft) : layout.menuLeft();
    // The backing starts one column gap before the menu and runs through the trailing padding.
    place(m_menuBacking, menuLeft - ListColumnLayout::columnSpacing * s,
          (ListColumnLayout::columnSpacing + ListColumnLayout::baseMenuWidth + ListColumnLayout::headerTrailingPadding)
              * s);
    place(m_columnsButton, menuLeft, layout.menuWidth());
    m_menuBacking->raise();
    m_columnsButton->raise();
    // The icon fills the menu width but at most 80 % of the header height, and at least one pixel.
    const int iconEdge = std::max(1, int(std::lround(std::min(layout.menuWidth(), h * 0.8))));
    m_columnsButton->setIconSize(QSize(iconEdge, iconEdge));
    update();
    name->update();
    for (QAbstractButton *button : std::as_const(m_buttons))
        button->update();
}

void FileListHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), FileListStyle::controlBackground(this));
}
