/*
 * Counts and cuts text by whole characters as a reader sees them, not by UTF-16 units, by stepping
 * a walker from boundary to boundary. The walker settles plain ASCII itself and asks Qt's grapheme
 * finder about the rest, then passes over boundaries that would split a pair. Positions are code
 * unit indexes, and each step expects to start on a character boundary. Blank trimming and the
 * number test work on views and need no walker.
 */
#include "platform/TextUnits.h"

#include <algorithm>
#include <iterator>

namespace TextUnits {

qsizetype characterCount(const QString& text) {
    qsizetype count = 0;
    forEachCharacter(text, [&](QStringView) {
        ++count;
        return true;
    });
    return count;
}

// A count of zero or less gives an empty string, and one beyond the end gives the whole text. An
// "e" with a combining accent is kept or dropped as one.
QString leftCharacters(const QString& text, qsizetype count) {
    CharacterWalker walker(text);
    qsizetype end = 0;
    for (qsizetype seen = 0; seen < count && end < text.size(); ++seen)
        end = walker.characterEnd(end);
    return text.left(end);
}

// Steps back from the end: for "ab\r\n" and a count of 2, `start` goes from 4 to 2 to 1, which
// leaves "b\r\n".
QString rightCharacters(const QString& text, qsizetype count) {
    CharacterWalker walker(text);
    qsizetype start = text.size();
    for (qsizetype seen = 0; seen < count && start > 0; ++seen)
        start = walker.characterStart(start);
    return text.mid(start);
}

namespace {

// Code points outside the Unicode number categories that still carry a numeric
// value (Numeric_Type=Numeric): Han numerals and their variants. Qt has no
// lookup of numeric values, so they are listed here.
constexpr char32_t kHanNumerals[] = {
    0x3405,  0x3483,  0x382A,  0x3B4D,  0x4E00,  0x4E03,  0x4E07,  0x4E09,  0x4E5D,
    0x4E8C,  0x4E94,  0x4E96,  0x4EBF,  0x4EC0,  0x4EDF,  0x4EE8,  0x4F0D,  0x4F70,
    0x5104,  0x5146,  0x5169,  0x516B,  0x516D,  0x5341,  0x5343,  0x5344,  0x5345,
    0x534C,  0x53C1,  0x53C2,  0x53C3,  0x53C4,  0x56DB,  0x58F1,  0x58F9,  0x5E7A,
    0x5EFE,  0x5EFF,  0x5F0C,  0x5F0D,  0x5F0E,  0x5F10,  0x62FE,  0x634C,  0x67D2,
    0x6F06,  0x7396,  0x767E,  0x8086,  0x842C,  0x8CAE,  0x8CB3,  0x8D30,  0x9621,
    0x9646,  0x964C,  0x9678,  0x96F6,  0xF96B,  0xF973,  0xF978,  0xF9B2,  0xF9D1,
    0xF9D3,  0xF9FD,  0x20001, 0x20064, 0x200E2, 0x20121, 0x2092A, 0x20983, 0x2098C,
    0x2099C, 0x20AEA, 0x20AFD, 0x20B19, 0x22390, 0x22998, 0x23B1B, 0x2626D, 0x2F890,
};

bool isAscii(QChar c) {
    return c.unicode() < 0x80;
}

// Whether a cut at `at` would part a surrogate pair or a CR LF pair. Next to
// Devanagari, Bengali, Tamil, Thai or Khmer text Qt's boundary finder puts a
// boundary at every code unit, so its boundaries are checked against these.
bool joinsNext(QStringView text, qsizetype at) {
    // No pair can span either end of the text, and this keeps both reads below in range.
    if (at <= 0 || at >= text.size())
        return false;
    const QChar before = text[at - 1];
    const QChar after = text[at];
    return (before.isHighSurrogate() && after.isLowSurrogate()) ||
           (before == QLatin1Char('\r') && after == QLatin1Char('\n'));
}

// The category adds spaces such as the no-break and the ideographic space. Line breaks are not in
// it, so trimming stops at them.
bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') ||
           c.category() == QChar::Separator_Space;
}

} // namespace

QStringView trimmedBlanks(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    // The result points into the caller's text and must not outlive it. Text made only of blanks
    // gives an empty view.
    return text.sliced(begin, end - begin);
}

bool isNumberCharacter(QStringView character) {
    if (character.isEmpty())
        return false;
    // Only the first code point decides, so a digit followed by a combining mark still counts as a
    // number.
    char32_t first = character.front().unicode();
    if (character.size() > 1 && character[0].isHighSurrogate() && character[1].isLowSurrogate())
        first = QChar::surrogateToUcs4(character[0], character[1]);
    if (first < 0x80)
        return first >= U'0' && first <= U'9';
    // Covers the Unicode number categories, so "Ⅳ" and "½" pass as well as non-ASCII digits.
    if (QChar::isNumber(first))
        return true;
    // The binary search needs the table in ascending order; an entry added out of place could hide
    // others.
    return std::binary_search(std::begin(kHanNumerals), std::end(kHanNumerals), first);
}

// `from` must be below the text size, since the unit there is read at once.
qsizetype CharacterWalker::characterEnd(qsizetype from) {
    const qsizetype size = m_text.size();
    const QChar c = m_text[from];
    // ASCII followed by ASCII or the end has nothing to combine with, so only CR LF can make it
    // two units long. An "e" before a combining accent fails this test and goes to the finder.
    if (isAscii(c) && (from + 1 == size || isAscii(m_text[from + 1])))
        return joinsNext(m_text, from + 1) ? from + 2 : from + 1;
    QTextBoundaryFinder& finder = this->finder();
    finder.setPosition(from);
    qsizetype end = finder.toNextBoundary();
    // The finder reports -1 when it has no further boundary; the character then runs to the end of
    // the text.
    while (end != -1 && joinsNext(m_text, end))
        end = finder.toNextBoundary();
    return end == -1 ? size : end;
}

// The mirror of characterEnd: `to` must be at least 1, and here the unit before the last one
// decides whether the short way is open.
qsizetype CharacterWalker::characterStart(qsizetype to) {
    const QChar c = m_text[to - 1];
    if (isAscii(c) && (to == 1 || isAscii(m_text[to - 2])))
        return joinsNext(m_text, to - 1) ? to - 2 : to - 1;
    QTextBoundaryFinder& finder = this->finder();
    finder.setPosition(to);
    qsizetype start = finder.toPreviousBoundary();
    while (start > 0 && joinsNext(m_text, start))
        start = finder.toPreviousBoundary();
    return start < 0 ? 0 : start;
}

// Created on the first step that ASCII alone cannot settle and then reused, so plain ASCII text
// never pays for the boundary analysis.
QTextBoundaryFinder& CharacterWalker::finder() {
    if (!m_finder)
        m_finder.emplace(QTextBoundaryFinder::Grapheme, m_text);
    return *m_finder;
}

} // namespace TextUnits
