// Code pages of the RTF reader: the bytes of \'hh escapes and 8-bit text in the code page
// that the document (\ansicpgN, \mac, \pc, \pca) or its font (\fcharsetN, \cpgN) names.
// Windows-1252 comes from our own table; every other code page from the C library's iconv,
// read once into a table of its single bytes. Two-byte code pages (Japanese, Chinese,
// Korean) decode the pair of a lead byte and the byte after it.
#pragma once

#include <iconv.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <mutex>

class TRtfCodePage
{
public:
    // The code page ANumber; nullptr when iconv does not know it or it does not read the
    // ASCII letters, digits and punctuation as ASCII. Windows-1252 is always there. Each code
    // page is built once and lives as long as the process.
    static const TRtfCodePage* Get(int ANumber);
    static const TRtfCodePage* Windows1252() { return Get(1252); }

    // The code page of a font's \fcharset; 0 for the document's code page (\fcharset1 and
    // unknown character sets). The symbol character set (\fcharset2) reads as Windows-1252;
    // the reader gives the fonts Symbol and Wingdings their own characters.
    static int OfCharset(int ACharset);

    int Number() const { return FNumber; }

    // The character of a single byte; U+FFFD where the code page defines none. A lead byte
    // of a two-byte character gives U+FFFD as well: see IsLead.
    char16_t Decode(uint8_t AByte) const { return FChars[AByte]; }
    bool IsLead(uint8_t AByte) const { return FLeads[AByte]; }
    // The character of a lead byte and the byte after it; U+FFFD where there is none (and
    // for the first two bytes of a longer sequence).
    char16_t Decode(uint8_t ALead, uint8_t ATrail) const;

    ~TRtfCodePage();
    TRtfCodePage(const TRtfCodePage&) = delete;
    TRtfCodePage& operator=(const TRtfCodePage&) = delete;

private:
    explicit TRtfCodePage(int ANumber) : FNumber(ANumber) {}
    bool Load();

    int FNumber;
    std::array<char16_t, 256> FChars{};
    std::bitset<256> FLeads;
    // The converter for the byte pairs of a two-byte code page.
    iconv_t FPairs = iconv_t(-1);
    mutable std::mutex FPairsMutex;
};
