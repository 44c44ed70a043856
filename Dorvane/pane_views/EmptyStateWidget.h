#pragma once

#include <QIcon>
#include <QStringList>
#include <QWidget>

class InterfaceScale;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

// The panel a view shows in place of content it cannot show: a symbol, a
// title, a description of one or more paragraphs and optional buttons, all
// centred. Every text is plain text (paths and error messages reach it).
// The parent places it at its size hint, so clicks around it reach whatever
// lies below.
class EmptyStateWidget : public QWidget
{
    Q_OBJECT
public:
    explicit EmptyStateWidget(InterfaceScale &scale, QWidget *parent = nullptr);

    void setSymbol(const QString &symbol);
    void setTitle(const QString &title);
    // One label per paragraph, each wrapped and never cut vertically.
    void setDescription(const QStringList &paragraphs);
    void setDescription(const QString &text) { setDescription(QStringList{text}); }
    // Paragraph `index` aligned to the leading edge instead of centred (for
    // numbered steps).
    void setParagraphLeading(int index, bool leading);

    // Adds a button under the description; the widget owns it.
    QPushButton *addButton(const QString &text);

    QString title() const;
    QStringList description() const;
    QString symbol() const { return m_symbol; }

    QSize sizeHint() const override;

private:
    void applyScale();

    InterfaceScale &m_scale;
    QString m_symbol;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QVBoxLayout *m_descriptionLayout = nullptr;
    QHBoxLayout *m_buttons = nullptr;
    QList<QLabel *> m_paragraphs;
};
