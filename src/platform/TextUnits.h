#pragma once

#include <QString>
#include <QStringView>

struct UBreakIterator;

// Counting and cutting text by user-perceived characters (extended grapheme
// clusters as ICU's character break iterator gives them), so an emoji sequence,
// a flag or a letter with its accents counts as one.
namespace TextUnits {

qsizetype characterCount(const QString& text);

// The first `count` user-perceived characters of `text` (all of it when shorter).
QString leftCharacters(const QString& text, qsizetype count);

// The last `count` user-perceived characters of `text` (all of it when shorter).
QString rightCharacters(const QString& text, qsizetype count);

// `text` without spaces and tabs (the Unicode space separators and U+0009) at
// either end; line ends are kept.
QStringView trimmedBlanks(QStringView text);

// Whether a user-perceived character stands for a number (only its first code
// point decides, so a whole line may be passed to test how it begins): that
// code point is a digit or has a Unicode numeric value (fullwidth digits, circled numbers,
// Han numerals such as 一 or 万).
bool isNumberCharacter(QStringView character);

// Whether a cut at `at` would part a surrogate pair or a CR LF pair, which no
// character boundary does.
bool partsAPair(QStringView text, qsizetype at);

// Steps through `text` one user-perceived character at a time. ASCII runs are
// stepped directly, since there only a CR LF pair forms one character; ICU's
// iterator is opened at the first other character. Should ICU fail, every code
// point (a CR LF pair as one) is taken as a character.
class CharacterWalker {
public:
    explicit CharacterWalker(QStringView text) : m_text(text) {}
    ~CharacterWalker();
    CharacterWalker(const CharacterWalker&) = delete;
    CharacterWalker& operator=(const CharacterWalker&) = delete;

    // The end of the character that starts at `from` (< the text's size).
    qsizetype characterEnd(qsizetype from);
    // The start of the character that ends at `to` (> 0).
    qsizetype characterStart(qsizetype to);

private:
    // ICU's iterator over the text, or null when it could not be had.
    UBreakIterator* breaks();

    QStringView m_text;
    UBreakIterator* m_breaks = nullptr;
    bool m_breaksTried = false;
};

// Calls `visit` with each user-perceived character of `text`, in order, until
// it returns false.
template <typename Visit> void forEachCharacter(QStringView text, Visit&& visit) {
    CharacterWalker walker(text);
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype end = walker.characterEnd(at);
        if (!visit(text.sliced(at, end - at)))
            return;
        at = end;
    }
}

} // namespace TextUnits
