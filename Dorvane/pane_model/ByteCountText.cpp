/*
 * Formats a signed byte count for display. Counts below 1000 in magnitude are shown in bytes.
 * Larger counts step through the units from KB up and stop at the first one whose rounded value is
 * below 1000; trailing fractional zeros are then trimmed, and the locale's sign is added in front.
 */
#include "pane_model/ByteCountText.h"

#include <array>
#include <cmath>

namespace ByteCountText {

QString fileStyle(qint64 bytes, const QLocale &locale)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    if (bytes == 1 || bytes == -1)
        return locale.toString(bytes) + QStringLiteral(" byte");
    if (bytes > -1000 && bytes < 1000)
        return locale.toString(bytes) + QStringLiteral(" bytes");

    struct Unit {
        const char *name;
        int decimals;
    };
    static constexpr std::array<Unit, 6> units{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};
    const double magnitude = std::fabs(static_cast<double>(bytes));
    double scale = 1000.0;
    // `scale` is 1000 for KB, 1,000,000 for MB, and so on.
    for (size_t i = 0; i < units.size(); ++i, scale *= 1000.0) {
        const Unit &unit = units[i];
        const double factor = std::pow(10.0, unit.decimals);
        // 1,536,000 bytes in MB: 1.536 × 10 = 15.36, rounded to 15, so 1.5.
        const double rounded = std::round(magnitude / scale * factor) / factor;
        // 999,999 bytes rounds to 1,000 KB: show it as 1 MB instead.
        if (rounded >= 1000.0 && i + 1 < units.size())
            continue;
        QString number = locale.toString(rounded, 'f', unit.decimals);
        if (unit.decimals > 0) {
            const QString point = locale.decimalPoint();
            // Trimming runs only when a decimal point is present, so a whole "10" keeps its zero;
            // "2.0" becomes "2." and then "2".
            if (number.contains(point)) {
                while (number.endsWith(locale.zeroDigit()))
                    number.chop(1);
                if (number.endsWith(point))
                    number.chop(point.size());
            }
        }
        // The number was formatted from the magnitude, so the sign is added back here.
        return (bytes < 0 ? locale.negativeSign() : QString()) + number + QLatin1Char(' ') + QLatin1String(unit.name);
    }
    return QString();
}

} // namespace ByteCountText
