#pragma once

#include <QStringView>

// Counts the user-perceived characters of a text that grows at its end, such as
// a line that arrives in pieces, without walking through it all again on every
// piece: what lies before the last character counted stays counted, and only
// that character (or, when it is long, a short stretch at its end) is looked at
// again with what was added. (Where a character joins across more than kContext
// code units, this may count otherwise than a count of the whole text; either
// way the count stays bounded by its size.)
class CharacterTally {
public:
    // How far before the end of what was counted a long last character is read
    // again: enough for every sequence that joins characters in practice.
    static constexpr qsizetype kContext = 32;

    // The number of characters of `text`, which begins with the text of the
    // previous call since the tally was made or reset.
    qsizetype count(QStringView text);
    // Whether `text` (as for count()) has more than `limit` characters. Text
    // added adds at most a character a code unit, so it is counted only once the
    // limit may have been passed.
    bool exceeds(QStringView text, qsizetype limit);
    void reset();

private:
    // Characters before m_lastStart, where the last character counted begins.
    qsizetype m_settled = 0;
    qsizetype m_lastStart = 0;
    // The size of the text counted last, up to where its boundaries are settled.
    qsizetype m_counted = 0;
    // What count() gave last, for a text of that many code units.
    qsizetype m_lastCount = 0;
    qsizetype m_lastSize = 0;
};
