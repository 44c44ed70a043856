/*
 * Builds the fixed-size keyboard shortcut guide as a dialog with four parts: a header with icon,
 * title and intro, a two-column grid of shortcut rows, a note about F-keys, and a footer whose
 * button calls the stored callback. shortcuts() supplies the rows, taking key text from
 * ShortcutText, and accessibleText() gives each row its screen-reader name. Fonts are sized in
 * device-independent pixels through fontOfSize, so they do not follow the widget's point size. The
 * width is fixed at contentWidth and the height is measured from the finished layout, so every
 * widget must be added before the constructor's last lines run.
 */
#include "window/ShortcutGuideView.h"

#include "app/ShortcutText.h"
#include "pane_views/ControlTooltip.h"
#include "window/KeyCap.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Floor for the width of the key-cap column; a row whose caps are wider raises it, but nothing
// lowers it below this.
constexpr int keysAreaWidth = 100;

// A font of `pixels` device-independent pixels (the guide's sizes are fixed).
QFont fontOfSize(const QWidget *reference, qreal pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font = reference->font();
    // Points are pixels × 72 / DPI, so 28 px at 96 DPI becomes 21 pt; both the size and the DPI
    // are clamped to at least 1, so a zero or negative input never gives a zero size or a division
    // by zero.
    font.setPointSizeF(std::max<qreal>(1, pixels) * 72.0 / std::max(1, reference->logicalDpiY()));
    font.setWeight(weight);
    return font;
}

QLabel *textLabel(const QString &text, const QFont &font, bool secondary)
{
    auto *label = new QLabel(text);
    // Plain text keeps characters in a label from being read as rich-text markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    if (secondary) {
        QPalette palette = label->palette();
        // Secondary labels take the palette's placeholder colour, so they read as muted beside the
        // primary text.
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        label->setPalette(palette);
    }
    return label;
}

QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // The Mid role draws the separator in a subdued palette colour as a single flat line.
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// Two overloads: this one renders one particular sequence, used where a command has several
// bindings; the other renders a command's key text directly.
QString key(const QKeySequence &sequence)
{
    return ShortcutText::text(sequence);
}

QString key(ShortcutCommand command)
{
    return ShortcutText::keyText(command);
}

} // namespace

QList<ShortcutGuideView::Item> ShortcutGuideView::shortcuts()
{
    using C = ShortcutCommand;
    // value() returns a default sequence instead of reading out of range when fewer than two
    // bindings exist.
    const QList<QKeySequence> quickLook = ShortcutText::sequences(C::quickLook);
    // Entry order is display order: entry i goes to grid row i/2 and column i%2, so the fifteen
    // entries fill eight rows and leave the last row's right cell empty.
    return {
        {{key(C::switchPane)}, QStringLiteral("Switch active pane")},
        {{key(quickLook.value(0)), key(quickLook.value(1))}, QStringLiteral("Quick Look")},
        {{key(C::openSelection)}, QStringLiteral("Open selection")},
        {{key(C::copyToOtherPane)}, QStringLiteral("Copy to other pane")},
        {{key(C::moveToOtherPane)}, QStringLiteral("Move to other pane")},
        {{key(C::rename)}, QStringLiteral("Rename")},
        {{key(C::newFolder)}, QStringLiteral("New folder")},
        {{key(C::moveToTrash)}, QStringLiteral("Move to Trash")},
        {{key(C::findFiles)}, QStringLiteral("Find files")},
        {{key(C::newTab)}, QStringLiteral("New tab")},
        {{key(C::toggleFavorite)}, QStringLiteral("Add or remove favorite")},
        {{key(C::openFavorites)}, QStringLiteral("Open favorite folders")},
        {{key(C::zoomIn), key(C::zoomOut)}, QStringLiteral("Resize the interface")},
        {{key(C::calculateFolderSizes)}, QStringLiteral("Calculate folder sizes")},
        {{key(C::toggleTerminal)}, QStringLiteral("Toggle terminal")},
    };
}

QString ShortcutGuideView::accessibleText(const Item &item)
{
    // Keys {A, B} with action X give "A or B, X"; a row with one key gives just "A, X".
    return item.keys.join(QStringLiteral(" or ")) + QStringLiteral(", ") + item.action;
}

ShortcutGuideView::ShortcutGuideView(ShortcutGuidePresentation presentation, std::function<void()> onDone,
                                     QWidget *parent)
    : QDialog(parent)
    , m_presentation(presentation)
    , m_onDone(std::move(onDone))
{
    setWindowTitle(QStringLiteral("Meet Quillon"));
    setAccessibleName(QStringLiteral("Meet Quillon"));
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);

    // The outer layout has no margins or spacing, so the dividers run edge to edge and each
    // section sets its own padding.
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // Header
    auto *header = new QVBoxLayout;
    header->setContentsMargins(36, 30, 36, 24);
    header->setSpacing(14);
    auto *icon = new QLabel;
    QIcon applicationIcon = QApplication::windowIcon();
    // Falls back to the bundled resource icon when the application has no window icon set.
    if (applicationIcon.isNull())
        applicationIcon = QIcon(QStringLiteral(":/icons/quillon.svg"));
    icon->setPixmap(applicationIcon.pixmap(QSize(76, 76)));
    // The label is fixed to the pixmap's 76×76, so the header height does not depend on the icon
    // that was found.
    icon->setFixedSize(76, 76);
    icon->setAlignment(Qt::AlignCenter);
    header->addWidget(icon, 0, Qt::AlignHCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(6);
    titles->addWidget(textLabel(QStringLiteral("Meet Quillon"), fontOfSize(this, 28, QFont::Bold), false), 0,
                      Qt::AlignHCenter);
    titles->addWidget(textLabel(QStringLiteral("A simple, quick file manager for Linux."), fontOfSize(this, 15), true),
                      0, Qt::AlignHCenter);
    header->addLayout(titles);
    QLabel *intro = textLabel(QStringLiteral("Work with two folders side by side, then preview, copy, move, rename, "
                                             "and find files without slowing down."),
                              fontOfSize(this, 13), true);
    intro->setWordWrap(true);
    intro->setAlignment(Qt::AlignHCenter);
    // At most 520 wide; a fixed width keeps the wrapped height exact.
    intro->setFixedWidth(520);
    header->addWidget(intro, 0, Qt::AlignHCenter);
    page->addLayout(header);
    page->addWidget(divider());

    // Shortcuts
    auto *section = new QVBoxLayout;
    section->setContentsMargins(36, 22, 36, 22);
    section->setSpacing(16);
    section->addWidget(
        textLabel(QStringLiteral("Main keyboard shortcuts"), fontOfSize(this, 13, QFont::DemiBold), false));
    const QList<Item> items = shortcuts();
    // The caps of the widest row decide the keys area, never less than 100.
    const QFont capFont = KeyCap::capFont(this);
    int keysWidth = keysAreaWidth;
    for (const Item &item : items) {
        qreal width = 0;
        for (const QString &text : item.keys)
            width += KeyCap::size(text, capFont).width();
        // Caps sum plus 4 px per gap, the same as keysLayout's spacing below; caps of 48.3 and
        // 56.5 give 108.8, rounded up to 109. A row with no keys adds −4 and stays under the
        // floor.
        keysWidth = std::max(keysWidth, int(std::ceil(width + 4 * (item.keys.size() - 1))));
    }
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(12);
    const QFont actionFont = fontOfSize(this, 12);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Item &item = items[i];
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("shortcutRow"));
        row->setAccessibleName(accessibleText(item));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(10);
        auto *keys = new QWidget;
        // Every row's key area has the same fixed width, so the action labels line up within each
        // column.
        keys->setFixedWidth(keysWidth);
        auto *keysLayout = new QHBoxLayout(keys);
        keysLayout->setContentsMargins(0, 0, 0, 0);
        keysLayout->setSpacing(4);
        for (const QString &text : item.keys)
            keysLayout->addWidget(new KeyCap(text));
        // The stretch keeps the caps left-aligned inside the fixed area.
        keysLayout->addStretch(1);
        rowLayout->addWidget(keys);
        rowLayout->addWidget(textLabel(item.action, actionFont, false));
        rowLayout->addStretch(1);
        grid->addWidget(row, int(i / 2), int(i % 2), Qt::AlignTop | Qt::AlignLeft);
    }
    // Equal stretch splits the spare width evenly between the two columns.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    section->addLayout(grid);
    auto *note = new QHBoxLayout;
    note->setSpacing(6);
    const QFont captionFont = fontOfSize(this, 10);
    const QIcon info = QIcon::fromTheme(QStringLiteral("dialog-information"));
    // The theme may lack this icon; the note then shows only its text.
    if (!info.isNull()) {
        auto *symbol = new QLabel;
        // The icon's edge equals the caption's line height, so it matches the text beside it.
        const int edge = QFontMetrics(captionFont).height();
        symbol->setPixmap(info.pixmap(QSize(edge, edge)));
        note->addWidget(symbol);
    }
    note->addWidget(textLabel(QStringLiteral("On laptop keyboards, hold Fn with an F-key unless the function keys are "
                                             "set as standard keys."),
                              captionFont, true));
    note->addStretch(1);
    section->addLayout(note);
    page->addLayout(section);
    page->addWidget(divider());

    // Footer
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(24, 16, 24, 16);
    footer->addWidget(
        textLabel(QStringLiteral("Open this guide anytime from Help → Keyboard Shortcuts."), captionFont, true));
    footer->addStretch(1);
    m_doneButton = new QPushButton(presentation == ShortcutGuidePresentation::onboarding ? QStringLiteral("Get Started")
                                                                                         : QStringLiteral("Done"));
    // Default and auto-default let Return press this button.
    m_doneButton->setDefault(true);
    m_doneButton->setAutoDefault(true);
    m_doneButton->setMinimumHeight(28);
    setControlTooltip(m_doneButton, QStringLiteral("Close the keyboard shortcut guide"),
                      ShortcutText::text(ShortcutCommand::confirm));
    // The click only calls m_onDone and does not close the dialog itself; an empty callback makes
    // the click do nothing.
    connect(m_doneButton, &QPushButton::clicked, this, [this] {
        if (m_onDone)
            m_onDone();
    });
    footer->addWidget(m_doneButton);
    page->addLayout(footer);

    setFixedWidth(contentWidth);
    // The height is measured at the fixed width so wrapped labels count in full; if the layout
    // reports no positive height, the size hint's height is used instead.
    const int height = page->totalHeightForWidth(contentWidth);
    setFixedHeight(height > 0 ? height : sizeHint().height());
    // Focus starts on the button, so Return or Space acts on it at once.
    m_doneButton->setFocus();
}

#include "moc_ShortcutGuideView.cpp"
