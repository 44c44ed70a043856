#pragma once

#include <QLocale>
#include <QString>

// Byte counts as a file manager shows them: decimal units (1 KB = 1000 bytes),
// "Zero KB" for 0, "1 byte", "999 bytes", whole kilobytes, megabytes with one
// decimal, larger units with two; trailing zeros are dropped ("2 MB", "1.5 GB").
namespace ByteCountText {

QString fileStyle(qint64 bytes, const QLocale &locale = QLocale());

} // namespace ByteCountText
