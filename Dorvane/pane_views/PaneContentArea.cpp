#include "pane_views/PaneContentArea.h"

#include "app/AppState.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QStackedWidget>

#include <algorithm>

namespace {

bool carriesLocalFiles(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return false;
    const QList<QUrl> urls = mime->urls();
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); });
}

} // namespace

PaneContentArea::PaneContentArea(AppState &state, PaneSide side, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_side(side)
{
    setAcceptDrops(true);
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("paneContentStack"));
}

void PaneContentArea::addOverlay(QWidget *overlay)
{
    overlay->setParent(this);
    m_overlays.append(overlay);
    overlay->raise();
    layoutOverlays();
}

void PaneContentArea::layoutOverlays()
{
    for (QWidget *overlay : std::as_const(m_overlays)) {
        if (overlay->isHidden())
            continue;
        // Wrapped text decides the height at the width the overlay gets; its
        // minimum size hint assumes the narrowest width and would be too tall.
        QSize size = overlay->sizeHint().boundedTo(this->size());
        if (overlay->hasHeightForWidth())
            size.setHeight(std::min(height(), overlay->heightForWidth(size.width())));
        overlay->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
        overlay->raise();
    }
}

void PaneContentArea::setSideInset(int inset)
{
    inset = std::max(0, inset);
    if (inset == m_sideInset)
        return;
    m_sideInset = inset;
    m_stack->setGeometry(rect().adjusted(inset, 0, -inset, 0));
    update();
}

void PaneContentArea::paintEvent(QPaintEvent *)
{
    if (m_sideInset == 0)
        return;
    QPainter painter(this);
    const QColor base = palette().color(QPalette::Base);
    painter.fillRect(QRect(0, 0, m_sideInset, height()), base);
    painter.fillRect(QRect(width() - m_sideInset, 0, m_sideInset, height()), base);
}

void PaneContentArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_stack->setGeometry(rect().adjusted(m_sideInset, 0, -m_sideInset, 0));
    layoutOverlays();
}

bool PaneContentArea::event(QEvent *event)
{
    // An overlay that appears or changes its texts is placed again.
    if (event->type() == QEvent::LayoutRequest)
        layoutOverlays();
    return QWidget::event(event);
}

void PaneContentArea::dragEnterEvent(QDragEnterEvent *event)
{
    if (!carriesLocalFiles(event->mimeData()))
        return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void PaneContentArea::dragMoveEvent(QDragMoveEvent *event)
{
    if (!carriesLocalFiles(event->mimeData()))
        return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void PaneContentArea::dropEvent(QDropEvent *event)
{
    const QMimeData *mime = event->mimeData();
    if (!mime || !mime->hasUrls() || !m_state.acceptDropped(mime->urls(), m_side))
        return event->ignore();
    // The items are copied, whatever the source proposed: the source must
    // not delete its originals.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// Compiled here rather than in the shared moc unit, so this object links on its own.
#include "moc_PaneContentArea.cpp"
