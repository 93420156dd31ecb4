/*
 * Writes a byte count in steps of 1000. Counts below 1000 are given exactly; larger ones climb the
 * unit table until the rounded number, not the raw one, is below 1000.
 */
#include "platform/ByteFormat.h"

#include <array>
#include <cmath>

namespace ByteFormat {

namespace {

struct Unit {
    const char* name;
    int decimals;
};

constexpr std::array<Unit, 6> kUnits{{
    {"KB", 0},
    {"MB", 1},
    {"GB", 2},
    {"TB", 2},
    {"PB", 2},
    {"EB", 2},
}};

QString trimmedNumber(double value, int decimals) {
    QString text = QString::number(value, 'f', decimals);
    // Only zeros after a point may go: without this test "100" would shrink to "1".
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

} // namespace

QString fileStyle(qint64 bytes) {
    if (bytes == 0)
        return QStringLiteral("零 KB");
    const bool negative = bytes < 0;
    const QString sign = negative ? QStringLiteral("-") : QString();
    // Magnitude as unsigned so the most negative value does not overflow.
    const quint64 magnitude = negative ? quint64(0) - quint64(bytes) : quint64(bytes);
    if (magnitude == 1)
        return sign + QStringLiteral("1 byte");
    if (magnitude < 1000)
        return sign + QString::number(magnitude) + QStringLiteral(" bytes");

    // 999999 bytes are 999.999 KB, which rounds to 1000, so the loop moves on to 0.999999 MB and
    // gives "1 MB". The unrounded value is what gets divided, so rounding errors do not add up.
    double value = double(magnitude) / 1000.0;
    for (std::size_t i = 0; i < kUnits.size(); ++i) {
        const Unit& unit = kUnits[i];
        const double scale = std::pow(10.0, unit.decimals);
        const double rounded = std::round(value * scale) / scale;
        // A value that rounds up to a thousand reads better in the next unit.
        if (rounded >= 1000.0 && i + 1 < kUnits.size()) {
            value /= 1000.0;
            continue;
        }
        return sign + trimmedNumber(rounded, unit.decimals) + QLatin1Char(' ') +
               QLatin1String(unit.name);
    }
    // Not reached, since the last unit returns at any size.
    return {};
}

} // namespace ByteFormat
