#include "pane_views/PaneStatusLine.h"

#include "app/InterfaceScale.h"
#include "pane_model/ByteCountText.h"
#include "pane_model/PaneModel.h"
#include "pane_views/ViewMetrics.h"
#include "pane_views/ViewPalette.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

constexpr qreal lineHeight = 17;
constexpr qreal horizontalInset = 5;
constexpr qreal fontSize = 9.5;

} // namespace

PaneStatusLine::PaneStatusLine(PaneModel &model, InterfaceScale &scale, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_scale(scale)
{
    m_layout = new QHBoxLayout(this);
    m_counts = new QLabel(this);
    m_counts->setTextFormat(Qt::PlainText);
    m_counts->setObjectName(QStringLiteral("statusCounts"));
    m_layout->addWidget(m_counts);
    m_layout->addStretch(1);
    m_selection = new QLabel(this);
    m_selection->setTextFormat(Qt::PlainText);
    m_selection->setObjectName(QStringLiteral("statusSelection"));
    m_layout->addWidget(m_selection);

    connect(&m_model, &PaneModel::itemsChanged, this, &PaneStatusLine::updateCounts);
    connect(&m_model, &PaneModel::selectionChanged, this, &PaneStatusLine::updateSelection);
    // A new listing drops selected paths that are gone and changes sizes.
    connect(&m_model, &PaneModel::itemsChanged, this, &PaneStatusLine::updateSelection);
    connect(&m_scale, &InterfaceScale::valueChanged, this, &PaneStatusLine::applyScale);
    applyScale();
    updateCounts();
    updateSelection();
}

QString PaneStatusLine::countsText(qsizetype files, qsizetype folders)
{
    return QStringLiteral("%1 files, %2 folders").arg(files).arg(folders);
}

QString PaneStatusLine::selectionText(qsizetype count, qint64 bytes)
{
    return QStringLiteral("%1 selected  |  %2").arg(count).arg(ByteCountText::fileStyle(bytes));
}

QString PaneStatusLine::countsText() const
{
    return m_counts->text();
}

QString PaneStatusLine::selectionText() const
{
    return m_selection->isHidden() ? QString() : m_selection->text();
}

void PaneStatusLine::updateCounts()
{
    // One pass over the raw listing per new listing, not per repaint.
    qsizetype folders = 0;
    const QList<FileItem> &items = m_model.items();
    for (const FileItem &item : items)
        folders += item.isDirectory ? 1 : 0;
    m_counts->setText(countsText(items.size() - folders, folders));
}

void PaneStatusLine::updateSelection()
{
    // The selection holds paths; its size is bounded by the listing, and a
    // change of it already costs the list a repaint of the same order.
    const qsizetype count = m_model.selectedItems().size();
    m_selection->setVisible(count > 0);
    if (count > 0)
        m_selection->setText(selectionText(count, m_model.selectedSize()));
}

void PaneStatusLine::applyScale()
{
    const double s = m_scale.value();
    setFixedHeight(ViewMetrics::length(lineHeight, s));
    const int inset = ViewMetrics::length(horizontalInset, s);
    m_layout->setContentsMargins(inset, 0, inset, 0);
    m_layout->setSpacing(ViewMetrics::length(6, s));
    const QFont font = ViewMetrics::font(this, fontSize, s);
    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, ViewPalette::secondaryText(palette()));
    for (QLabel *label : {m_counts, m_selection}) {
        label->setFont(font);
        label->setPalette(secondary);
    }
}

// Compiled here rather than in the shared moc unit, so this object links on its own.
#include "moc_PaneStatusLine.cpp"
