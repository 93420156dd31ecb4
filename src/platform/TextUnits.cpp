/*
 * Cuts, counts and classifies text through one stepping class that answers where the character
 * beginning or ending at an offset stops. The counting and cutting functions each make a walker
 * and carry the offset themselves. A step between ASCII neighbours is settled in place; the first
 * other one makes the walker clone its thread's prototype iterator, and without a clone it steps
 * by code points. All offsets are UTF-16 units, not characters.
 */
#include "platform/TextUnits.h"

#include <unicode/ubrk.h>

#include <algorithm>
#include <iterator>
#include <limits>

namespace TextUnits {

qsizetype characterCount(const QString& text) {
    qsizetype count = 0;
    forEachCharacter(text, [&](QStringView) {
        ++count;
        return true;
    });
    return count;
}

// A zero or negative count never enters the loop and gives empty text. For "a", CR, LF, "b" and a
// count of 2, `end` goes 0, 1, 3, so the line end is kept whole.
QString leftCharacters(const QString& text, qsizetype count) {
    CharacterWalker walker(text);
    qsizetype end = 0;
    for (qsizetype seen = 0; seen < count && end < text.size(); ++seen)
        end = walker.characterEnd(end);
    return text.left(end);
}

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

// Whether a CR ends just before `at` and an LF begins there.
bool isCrLfAt(QStringView text, qsizetype at) {
    // The bounds are checked first, so callers may pass 0 or the text's size and get false.
    return at > 0 && at < text.size() && text[at - 1] == QLatin1Char('\r') &&
           text[at] == QLatin1Char('\n');
}

// Opening a character break iterator loads its rules each time, while a clone
// of an open one is far cheaper. Each thread keeps its own, never stepped.
class CharacterBreakPrototype {
public:
    CharacterBreakPrototype() {
        UErrorCode status = U_ZERO_ERROR;
        m_iterator = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        // A failed open leaves null, which openOver() hands on, so walkers on this thread use
        // their code point steps.
        if (U_FAILURE(status)) {
            ubrk_close(m_iterator);
            m_iterator = nullptr;
        }
    }
    ~CharacterBreakPrototype() { ubrk_close(m_iterator); }
    CharacterBreakPrototype(const CharacterBreakPrototype&) = delete;
    CharacterBreakPrototype& operator=(const CharacterBreakPrototype&) = delete;

    // A new iterator over `text`, or null.
    UBreakIterator* openOver(QStringView text) const {
        if (!m_iterator)
            return nullptr;
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator* iterator = ubrk_clone(m_iterator, &status);
        // ICU refers to the text rather than copying it, so the characters must outlive the
        // iterator.
        if (U_SUCCESS(status))
            ubrk_setText(iterator, text.utf16(), int32_t(text.size()), &status);
        if (U_FAILURE(status)) {
            ubrk_close(iterator);
            return nullptr;
        }
        return iterator;
    }

private:
    UBreakIterator* m_iterator = nullptr;
};

// Tab needs its own test because Unicode files it under control characters, not space separators.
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
    // Stopping at `begin` makes text of nothing but blanks an empty view, never a negative length.
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

bool isNumberCharacter(QStringView character) {
    if (character.isEmpty())
        return false;
    char32_t first = character.front().unicode();
    // A lone surrogate is not combined and keeps its own value, which no number test below
    // accepts.
    if (character.size() > 1 && character[0].isHighSurrogate() && character[1].isLowSurrogate())
        first = QChar::surrogateToUcs4(character[0], character[1]);
    if (first < 0x80)
        return first >= U'0' && first <= U'9';
    if (QChar::isNumber(first))
        return true;
    // The binary search needs kHanNumerals in ascending order, so a new entry must go in at its
    // sorted place.
    return std::binary_search(std::begin(kHanNumerals), std::end(kHanNumerals), first);
}

bool partsAPair(QStringView text, qsizetype at) {
    return isCrLfAt(text, at) || (at > 0 && at < text.size() && text[at - 1].isHighSurrogate() &&
                                  text[at].isLowSurrogate());
}

CharacterWalker::~CharacterWalker() {
    ubrk_close(m_breaks);
}

qsizetype CharacterWalker::characterEnd(qsizetype from) {
    const qsizetype size = m_text.size();
    // The next unit must be ASCII too, since a combining mark may follow: for "e" and U+0301 this
    // test fails and ICU gives the end as 2.
    if (isAscii(m_text[from]) && (from + 1 == size || isAscii(m_text[from + 1])))
        return isCrLfAt(m_text, from + 1) ? from + 2 : from + 1;
    if (UBreakIterator* iterator = breaks()) {
        // The search starts from the offset given, not from where the iterator last stood, so
        // forward and backward steps can be mixed freely.
        const int32_t end = ubrk_following(iterator, int32_t(from));
        return end == UBRK_DONE ? size : end;
    }
    const qsizetype next = from + 1;
    return partsAPair(m_text, next) ? next + 1 : next;
}

qsizetype CharacterWalker::characterStart(qsizetype to) {
    // The unit before matters as well: a sign such as U+0600 joins the digit after it into one
    // character.
    if (isAscii(m_text[to - 1]) && (to == 1 || isAscii(m_text[to - 2])))
        return isCrLfAt(m_text, to - 1) ? to - 2 : to - 1;
    if (UBreakIterator* iterator = breaks()) {
        const int32_t start = ubrk_preceding(iterator, int32_t(to));
        return start == UBRK_DONE ? 0 : start;
    }
    // When one unit back falls inside a pair, the step goes one further to the pair's start.
    const qsizetype previous = to - 1;
    return partsAPair(m_text, previous) ? previous - 1 : previous;
}

UBreakIterator* CharacterWalker::breaks() {
    // The flag is set before the attempt, so a failure, which also leaves `m_breaks` null, is not
    // tried again at every character.
    if (!m_breaksTried) {
        m_breaksTried = true;
        // ICU's offsets are 32-bit.
        if (m_text.size() <= std::numeric_limits<int32_t>::max()) {
            static thread_local const CharacterBreakPrototype prototype;
            m_breaks = prototype.openOver(m_text);
        }
    }
    return m_breaks;
}

} // namespace TextUnits
