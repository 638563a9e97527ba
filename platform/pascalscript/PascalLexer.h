// Tokens of the Pascal script dialect.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

enum class TPascalToken
{
    End,        // end of the text
    Identifier, // also keywords; see Keyword
    Integer,
    Real,
    String, // a string literal, possibly with #nn parts; one character gives a Char
    Symbol, // operators and punctuation, in Text
};

struct TPascalTokenInfo
{
    TPascalToken Kind = TPascalToken::End;
    QString Text;  // identifier as written, symbol text, literal value of a string
    QString Upper; // identifier in upper case (keywords are compared through it)
    int64_t IntValue = 0;
    long double RealValue = 0; // read with the precision of Extended
    bool IsChar = false;       // a string literal of exactly one character
    int Line = 1;
    int Column = 1;
};

// Splits the text into tokens; comments ({ }, (* *), //) and compiler directives are
// skipped. Raises EPascalSyntaxError for an unterminated string or comment, an invalid
// character or a malformed number.
std::vector<TPascalTokenInfo> PascalTokenize(const QString& ASource);

// Whether the upper-case identifier is a reserved word of the dialect.
bool PascalIsReserved(const QString& AUpper);
