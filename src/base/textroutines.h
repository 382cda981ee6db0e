#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>

// Text routines the name comparison and several drivers share. All work on 8-bit texts.

// Every run of spaces becomes one space; then characters with codes up to 32 are removed from both ends.
// Only the space is collapsed: tabs inside the text stay.
QByteArray CollapseSpaces(const QByteArray& text);

// Splits text at each occurrence of delimiter. An empty text gives no pieces, a leading delimiter an
// empty first piece, two delimiters in a row an empty piece between them; a trailing delimiter adds no
// empty last piece. With limit > 0 the limit-th piece is the whole rest. An empty delimiter never splits.
QList<QByteArray> SplitText(const QByteArray& delimiter, const QByteArray& text, int limit);

// True when some element equals text exactly (case-sensitive).
bool TextInList(const QByteArray& text, const QList<QByteArray>& list);

// Reads a date and time laid out by a pattern of the letters D, M, Y (four digits, or two when the text
// has exactly 6 characters: up to 50 is 20xx, above is 19xx), H and N (minute). A text whose length
// differs from the pattern's gives all parts 0. Throws std::runtime_error when a part is not a number
// or the parts make no valid date or time.
QDateTime ParseDateByPattern(const QByteArray& text, const QByteArray& pattern);

// Sum of all byte values in upper-case hexadecimal, at least four digits.
QByteArray ByteSumHex(const QByteArray& text);

// Exclusive-or of all byte values, starting from 0.
quint8 XorChecksum(const QByteArray& text);

// The word comparison of two guest names: equal after collapsing blanks and upper-casing a to z, or
// every word of the hotspot's name found among the PMS's words in any order. A word repeated in the
// hotspot's name fails on its second occurrence (unless the whole names are equal).
bool NameMatchWords(const QByteArray& fromHotspot, const QByteArray& fromPms);

// A name made comparable across encodings: decoded (UTF-8 when well-formed, else the code page),
// upper-cased with full Unicode rules and returned as UTF-8. "Müller" in the code page and "MÜLLER"
// in UTF-8 give the same bytes.
QByteArray NormalizeNameForCompare(const QByteArray& name);

// A name with its diacritics taken off, for a PMS that stores names without them: decoded like
// NormalizeNameForCompare, decomposed, marks dropped, letters without a decomposition spelled out
// (Ø as O, Æ as AE, ß as SS), upper-cased, UTF-8. "Müller" gives "MULLER", "Straße" "STRASSE".
QByteArray FoldDiacritics(const QByteArray& name);

// The first n characters (code points) of a UTF-8 text; a shorter text whole; n <= 0 gives empty.
QByteArray FirstLetters(const QByteArray& normalizedUtf8, int n);

// The two texts a driver hands to the name comparison.
struct TNameComparison {
    QByteArray fromHotspot;
    QByteArray fromPms;
};

// Name check off: the hotspot's first and last name joined by one blank against the PMS's full name.
TNameComparison FullNameComparison(const QByteArray& hsFirst, const QByteArray& hsLast,
                                   const QByteArray& pmsFullName);

// Name check on: the first `letters` characters of each last name.
TNameComparison LetterCheckComparison(const QByteArray& hsLast, const QByteArray& pmsLast, int letters);
