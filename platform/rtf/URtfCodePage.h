// Code pages of the RTF reader: the bytes of \'hh escapes and 8-bit text in the code page
// that the document (\ansicpgN, \mac, \pc, \pca) or its font (\fcharsetN, \cpgN) names.
// Windows-1252 comes from our own table, UTF-8 (65001) from our own decoder; every other
// code page from the C library's iconv, read once into a table of its single bytes, under
// the name iconv knows it by (GB18030 for 54936, EUC-JP for 20932, ISO-2022-JP for 50220).
//
// Multi-byte code pages (the Japanese, Chinese and Korean ones, UTF-8, GB18030, EUC-JP)
// decode a byte sequence that starts with a lead byte; ISO-2022-JP switches between ASCII
// and two-byte characters with escape sequences. A sequence that is invalid or cut off
// gives U+FFFD and never takes the bytes after it: in UTF-8 each maximal ill-formed part
// is one U+FFFD; in the other code pages the first byte is replaced and decoding goes on
// with the byte after it.
#pragma once

#include <QByteArrayView>
#include <QString>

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

    // The character of a single byte; U+FFFD where the code page defines none. A byte that
    // starts a multi-byte sequence gives U+FFFD as well: see StartsSequence.
    char16_t Decode(uint8_t AByte) const { return FChars[AByte]; }

    // True for code pages whose characters can take more than one byte.
    bool IsMultiByte() const { return FLeads.any() || FStateful; }
    // True when the meaning of a byte depends on escape sequences before it (ISO-2022-JP).
    bool IsStateful() const { return FStateful; }
    // True when AByte starts a sequence that DecodeChunk decodes: a lead byte, or the
    // escape character of a code page with states.
    bool StartsSequence(uint8_t AByte) const { return FLeads[AByte] || (FStateful && AByte == 0x1B); }

    // Decodes ABytes, which start in the code page's initial state, and appends the
    // characters to AChars. Returns the number of bytes consumed: without AFinal a sequence
    // that is incomplete at the end is left for the caller to complete; with AFinal it
    // becomes U+FFFD and everything is consumed. Safe to call from several threads.
    qsizetype DecodeChunk(QByteArrayView ABytes, bool AFinal, QString& AChars) const;

    ~TRtfCodePage();
    TRtfCodePage(const TRtfCodePage&) = delete;
    TRtfCodePage& operator=(const TRtfCodePage&) = delete;

private:
    explicit TRtfCodePage(int ANumber) : FNumber(ANumber) {}
    bool Load();

    int FNumber;
    std::array<char16_t, 256> FChars{};
    std::bitset<256> FLeads;
    bool FStateful = false;
    // The converter of a multi-byte code page other than UTF-8.
    iconv_t FConverter = iconv_t(-1);
    mutable std::mutex FConverterMutex;
};
