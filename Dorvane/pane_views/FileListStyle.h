#pragma once

#include <QColor>
#include <QFont>

class QWidget;

// The fonts and colours of the file list, in one place: sizes are design
// points (see ViewMetrics) multiplied by the interface scale; colours come
// from the widget's palette (accent = Highlight of the Active group, so it does
// not dim with the window; the other pane's selection = Base mixed with 14 %
// Text; secondary text = PlaceholderText; header background = Base; separators
// = Mid).
namespace FileListStyle {

QFont font(const QWidget *widget, double size, double scale, QFont::Weight weight = QFont::Normal);

QColor accent(const QWidget *widget);
QColor unemphasizedSelection(const QWidget *widget);
QColor primaryText(const QWidget *widget);
QColor secondaryText(const QWidget *widget);
QColor controlBackground(const QWidget *widget);
QColor separator(const QWidget *widget);

} // namespace FileListStyle
