#include "platform/CharacterTally.h"

#include "platform/TextUnits.h"

#include <algorithm>

qsizetype CharacterTally::count(QStringView text) {
    const qsizetype size = text.size();
    if (size == 0)
        return 0;
    // A boundary before the end of what was counted stays where it is when text
    // is added, unless the code point after it was still missing its second half.
    const qsizetype settles = text.back().isHighSurrogate() ? size - 1 : size;
    qsizetype unsettled = 0;
    if (size > m_counted) {
        qsizetype from = std::max(m_lastStart, m_counted - kContext);
        while (from > m_lastStart && TextUnits::partsAPair(text, from))
            --from;
        const QStringView window = text.sliced(from);
        TextUnits::CharacterWalker walker(window);
        for (qsizetype at = 0; at < window.size();) {
            at = walker.characterEnd(at);
            const qsizetype boundary = from + at;
            if (boundary >= size || boundary < m_counted || boundary <= m_lastStart)
                continue;
            if (boundary < settles) {
                ++m_settled;
                m_lastStart = boundary;
            } else {
                unsettled = 1;
            }
        }
        m_counted = settles;
    }
    m_lastCount = m_settled + 1 + unsettled;
    m_lastSize = size;
    return m_lastCount;
}

bool CharacterTally::exceeds(QStringView text, qsizetype limit) {
    if (m_lastCount + (text.size() - m_lastSize) <= limit)
        return false;
    return count(text) > limit;
}

void CharacterTally::reset() {
    *this = CharacterTally();
}
