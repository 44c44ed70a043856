/*
 * Builds a vertical column: an optional icon label, a wrapped title, a sub-layout of paragraph
 * labels and a row of buttons. Each setter changes labels and then calls applyScale. applyScale
 * recomputes margins, spacing, fonts, the icon pixmap and text widths from InterfaceScale, and it
 * runs again on every scale change. sizeHint asks the layout for its height at a fixed text width,
 * so wrapped text shows in full.
 */
#include "pane_views/EmptyStateWidget.h"

#include "app/InterfaceScale.h"
#include "pane_views/SymbolIcon.h"
#include "pane_views/ViewMetrics.h"
#include "pane_views/ViewPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr qreal symbolSize = 40;
constexpr qreal titleSize = 15;
constexpr qreal descriptionSize = 11;
constexpr qreal spacing = 8;
constexpr qreal maximumTextWidth = 360;
constexpr qreal margin = 12;

} // namespace

EmptyStateWidget::EmptyStateWidget(InterfaceScale &scale, QWidget *parent) : QWidget(parent), m_scale(scale)
{
    m_layout = new QVBoxLayout(this);

    m_icon = new QLabel(this);
    m_icon->setTextFormat(Qt::PlainText);
    m_icon->setAlignment(Qt::AlignCenter);
    // The icon stays hidden until applyScale finds a non-null icon for a set symbol.
    m_icon->hide();
    m_layout->addWidget(m_icon, 0, Qt::AlignHCenter);

    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_layout->addWidget(m_title);

    // Paragraph labels get their own layout, so they can be added and removed without disturbing
    // the buttons below.
    m_descriptionLayout = new QVBoxLayout;
    m_descriptionLayout->setContentsMargins(0, 0, 0, 0);
    m_layout->addLayout(m_descriptionLayout);

    m_buttons = new QHBoxLayout;
    m_buttons->setContentsMargins(0, 0, 0, 0);
    m_buttons->setAlignment(Qt::AlignCenter);
    m_layout->addLayout(m_buttons);

    connect(&m_scale, &InterfaceScale::valueChanged, this, &EmptyStateWidget::applyScale);
    applyScale();
}

void EmptyStateWidget::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    applyScale();
}

void EmptyStateWidget::setTitle(const QString &title)
{
    m_title->setText(title);
}

void EmptyStateWidget::setDescription(const QStringList &paragraphs)
{
    // Existing labels are reused and any surplus is deleted from the end. A three-paragraph
    // description after a five-paragraph one keeps the first three labels and deletes two.
    while (m_paragraphs.size() > paragraphs.size())
        delete m_paragraphs.takeLast();
    while (m_paragraphs.size() < paragraphs.size()) {
        auto *label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The Minimum vertical policy keeps the layout from squeezing a wrapped paragraph below
        // its height, so no line is cut off.
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        m_descriptionLayout->addWidget(label);
        m_paragraphs.append(label);
    }
    for (qsizetype i = 0; i < paragraphs.size(); ++i)
        m_paragraphs[i]->setText(paragraphs[i]);
    // New labels still need the scaled font, the width limit and the secondary palette.
    applyScale();
}

void EmptyStateWidget::setParagraphLeading(int index, bool leading)
{
    // Indices outside the current paragraphs are ignored.
    if (index < 0 || index >= m_paragraphs.size())
        return;
    m_paragraphs[index]->setAlignment((leading ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignTop);
}

QPushButton *EmptyStateWidget::addButton(const QString &text)
{
    auto *button = new QPushButton(text, this);
    m_buttons->addWidget(button);
    applyScale();
    return button;
}

QString EmptyStateWidget::title() const
{
    return m_title->text();
}

QStringList EmptyStateWidget::description() const
{
    QStringList result;
    for (const QLabel *label : m_paragraphs)
        result.append(label->text());
    return result;
}

QSize EmptyStateWidget::sizeHint() const
{
    // Wrapped labels report a width-for-height hint; ask the layout for the
    // height that the limited text width gives.
    const double s = m_scale.value();
    // At scale 1 the width is 360 + 2 × 12 = 384, unless the layout's minimum is wider, for
    // example because of a row of wide buttons.
    const int width = std::max(m_layout->minimumSize().width(), ViewMetrics::length(maximumTextWidth + 2 * margin, s));
    const int height = m_layout->hasHeightForWidth() ? m_layout->heightForWidth(width) : m_layout->sizeHint().height();
    return {width, height};
}

void EmptyStateWidget::applyScale()
{
    const double s = m_scale.value();
    const int m = ViewMetrics::length(margin, s);
    m_layout->setContentsMargins(m, m, m, m);
    m_layout->setSpacing(ViewMetrics::length(spacing, s));
    m_descriptionLayout->setSpacing(ViewMetrics::length(spacing, s));
    m_buttons->setSpacing(ViewMetrics::length(spacing, s));

    const int iconSize = ViewMetrics::length(symbolSize, s);
    // An empty symbol, or one SymbolIcon gives no icon for, hides the icon label.
    const QIcon icon = m_symbol.isEmpty() ? QIcon() : SymbolIcon::icon(m_symbol);
    m_icon->setVisible(!icon.isNull());
    if (!icon.isNull())
        m_icon->setPixmap(icon.pixmap(iconSize, iconSize));

    m_title->setFont(ViewMetrics::font(this, titleSize, s, QFont::Bold));
    const int textWidth = ViewMetrics::length(maximumTextWidth, s);
    m_title->setMaximumWidth(textWidth);
    // Paragraphs draw in the secondary text colour through a copied palette whose WindowText is
    // replaced.
    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, ViewPalette::secondaryText(palette()));
    for (QLabel *label : std::as_const(m_paragraphs)) {
        label->setFont(ViewMetrics::font(this, descriptionSize, s));
        label->setMaximumWidth(textWidth);
        label->setPalette(secondary);
    }
    for (int i = 0; i < m_buttons->count(); ++i) {
        if (QWidget *button = m_buttons->itemAt(i)->widget())
            button->setFont(ViewMetrics::font(this, descriptionSize + 1, s));
    }
    // Tells the parent that the size hint may have changed, since the parent places the widget at
    // that size.
    updateGeometry();
}

// Compiled here rather than in the shared moc unit, so this object links on its own.
#include "moc_EmptyStateWidget.cpp"
