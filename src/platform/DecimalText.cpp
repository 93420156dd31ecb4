/*
 * Parses a signed decimal by building its value below zero, digit by digit, with a range check
 * before each step so that nothing overflows.
 */
#include "platform/DecimalText.h"

#include <limits>

namespace DecimalText {

std::optional<qint64> toInteger(QStringView text) {
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    // Accumulated as a negative number, whose range is one larger.
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        // Division truncates toward zero, so this is the lowest value that can still take the
        // digit: -922337203685477580 accepts an 8 but not a 9.
        if (value < (kMin + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // 9223372036854775808 without a minus has no positive counterpart, and negating it would
    // overflow.
    if (value == kMin)
        return std::nullopt;
    return -value;
}

} // namespace DecimalText
