#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

// Plain text over a few lines that never cuts a character off. The text
// wraps between words, and inside a word that is wider than the line (a long
// path has no break point); when it needs more than the allowed lines, the
// last line keeps its start and the text's end with "…" between them, so a
// path still shows the folder it ends in.
class WrappedTextLabel : public QWidget
{
    Q_OBJECT
public:
    explicit WrappedTextLabel(const QString &text = {}, int maximumLines = 2, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    int maximumLines() const { return m_maximumLines; }

    // The lines shown at the current width.
    QStringList shownLines() const;
    // The lines of `text` in `font` within `width` pixels, at most
    // `maximumLines` of them (at least one).
    static QStringList lines(const QString &text, const QFont &font, qreal width, int maximumLines);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_text;
    int m_maximumLines = 2;
};
