#pragma once
#include <QByteArray>
#include <QString>

// 8-bit text helpers. Texts inside the gateway are held as bytes in the host's ANSI code page;
// Windows-1252 stands for it on every host, so the conversions do not depend on ICU or the locale.

// Code-page bytes to Unicode. Every byte maps to one character; the five bytes that Windows-1252
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same value, as Windows does.
QString fromCodePage(const QByteArray& bytes);

// Unicode to code-page bytes; a character the code page lacks becomes '?' (one per code point).
QByteArray toCodePage(const QString& text);

// True when the bytes are well-formed UTF-8 (pure ASCII is). Overlong forms, surrogates (U+D800..U+DFFF),
// values above U+10FFFF and cut sequences are not.
bool isWellFormedUtf8(const QByteArray& bytes);
// Only bytes below 0x80: the same text in the code page, Latin-1 and UTF-8.
bool isAscii(const QByteArray& bytes);
// 0-9, a-z, A-Z and nothing else (QChar::isLetterOrNumber takes every script).
bool isAsciiLetterOrDigit(QChar c);

// UTF-8 to code page (malformed sequences and unmappable characters become '?').
QByteArray utf8ToCodePage(const QByteArray& utf8);
// Code page to UTF-8.
QByteArray codePageToUtf8(const QByteArray& bytes);

// Decodes text of unknown origin: UTF-8 when it is well-formed, else the code page.
QString decodeGuessing(const QByteArray& bytes);
// The same read back into the code page (ASCII, the common case, is returned as it is).
QByteArray guessedToCodePage(const QByteArray& bytes);

// Upper-cases only the letters a to z; every other byte stays as it is.
QByteArray asciiUpper(const QByteArray& text);
// Equality ignoring the case of a to z only.
bool asciiEqualsIgnoreCase(const QByteArray& a, const QByteArray& b);

// Cuts a value to a fixed-capacity field (capacity in bytes; 0 or less gives an empty value).
QByteArray cutTo(const QByteArray& value, int capacity);
