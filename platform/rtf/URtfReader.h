// RTF reader: turns rich text as word processors write it (RTF 1.x) into a QTextDocument,
// for the help pages of the configuration page and the notices of device specifications.
//
// Read: groups and destinations (the font and colour tables are used; style sheet,
// document information, headers, footers, footnotes, list tables and every unknown
// "\*" destination are skipped); character formatting (\plain \b \i \ul and its kinds
// \ulnone \strike \fs \f \cf \cb \highlight \super \sub \nosupersub \caps \scaps, hidden
// text \v); paragraph formatting (\par \pard \ql \qr \qc \qj \li \ri \fi \sb \sa \sl
// \slmult \line \tab \page, list and bullet text as plain text); \'hh and 8-bit bytes in the
// code page that the font (\fcharsetN, \cpgN) or else the document (\ansicpgN, \mac, \pc,
// \pca) names, multi-byte code pages included (two-byte pages, UTF-8 as 65001, GB18030 as
// 54936, EUC-JP as 20932, ISO-2022-JP as 50220), Windows-1252 when neither names one that
// the C library's iconv knows (bytes a code page leaves undefined and sequences that are
// invalid or cut off by a control word or a group become U+FFFD, and the bytes after them
// are read again; the state of ISO-2022-JP starts anew after each control word and group
// boundary; the symbol fonts Symbol and Wingdings give their common characters); \uN
// with \ucN fallback skipping, \~ \- \_ \{ \} \\ and the named special characters
// (\emdash, \lquote, \bullet, ...); pictures (\pict with \pngblip or \jpegblip,
// hexadecimal or \bin data, size from \picwgoal \pichgoal \picscalex \picscaley) as
// image resources of the document; simple
// tables (\trowd \cellx \cell \row, one QTextTable per run of rows, column widths from
// \cellx, a border when the cells have one; the paragraphs from \trowd to \row belong to
// the row with or without \intbl; nested tables read flat, a table of more than 4096 cells
// goes on in a further QTextTable); hyperlink fields
// ({\field{\*\fldinst HYPERLINK "url"}{\fldrslt text}}) as anchors with the address as
// their href; the result of embedded objects and of other fields as plain text.
// Not read: metafile and bitmap pictures, floating shapes, style sheet formatting that
// the text does not repeat, merged cells (their parts stay separate cells).
//
// RTF from outside (a device's notice) meets limits instead of exhausting the program:
// input larger than the size limit raises ERtfError; groups nested deeper than the depth
// limit are skipped; a document that would grow beyond the output or the block limit ends
// there with a last paragraph that says the text was cut ("Der Text ist zu lang und wurde
// hier gekürzt."); pictures beyond the picture limits and table columns beyond the column
// limit are left out (the cells' text goes to the last column). Malformed input
// (unbalanced braces, cut escapes, cut pictures) reads as far as it goes. Reading never
// runs code, never follows a link and never loads anything from outside the given bytes.
#pragma once

#include "UQxExceptions.h"

#include <QByteArray>
#include <QString>

class QObject;
class QTextDocument;

QX_DECLARE_EXCEPTION(ERtfError, EQxException)

// Limits of one read. The defaults are far beyond any help page or notice.
struct TRtfLimits
{
    // Bytes of input; larger input raises ERtfError.
    qsizetype MaxInputSize = 16 * 1024 * 1024;
    // Nesting depth of groups; the content of deeper groups is skipped.
    int MaxDepth = 256;
    // Characters, paragraphs, table cells and pictures of the document; reading ends where
    // the document would grow beyond it. As large as the input limit: every character takes
    // at least one byte of input, so no text within the input limit reaches it.
    qsizetype MaxOutput = 16 * 1024 * 1024;
    // Paragraphs, table cells and pictures of the document, which cost QTextDocument far
    // more than characters; reading ends where the document would grow beyond it. A help
    // page of several megabytes has some ten thousand paragraphs.
    qsizetype MaxBlocks = 256 * 1024;
    // Decoded bytes of one picture's data; a larger picture is left out.
    qsizetype MaxPictureBytes = 8 * 1024 * 1024;
    // Pixels of one picture and of all pictures of the document; pictures beyond them are
    // left out.
    qint64 MaxPicturePixels = 16 * 1024 * 1024;
    qint64 MaxTotalPixels = 32 * 1024 * 1024;
    // Columns of a table; the text of further cells goes to the last column.
    int MaxTableColumns = 64;
    // Entries of the font table and of the colour table; further entries are ignored.
    int MaxTableEntries = 4096;
};

class TRtfReader
{
public:
    explicit TRtfReader(const TRtfLimits& ALimits = TRtfLimits());

    // Replaces the content of ADocument with the text read from ABytes. Bytes that do not
    // start with "{\rtf" (after white space) are plain text: UTF-8 when they start with its
    // byte-order mark, Windows-1252 otherwise, each line a paragraph. Pictures become
    // image resources of ADocument named "rtfimage:1", "rtfimage:2", ... Raises ERtfError
    // when ABytes is larger than the input limit; ADocument is then left unchanged.
    void Read(const QByteArray& ABytes, QTextDocument& ADocument);

    // True when the last Read left something out because of a limit: the text from where a
    // limit cut it (the document then ends with a paragraph that says so), groups nested too
    // deep, pictures or table columns beyond their limits.
    bool Truncated() const { return FTruncated; }
    const TRtfLimits& Limits() const { return FLimits; }

private:
    TRtfLimits FLimits;
    bool FTruncated = false;
};

// A new document owned by AParent (the caller's when AParent is nullptr) with the text of
// ABytes, read with the default limits. Raises ERtfError as TRtfReader::Read does.
QTextDocument* RtfToDocument(const QByteArray& ABytes, QObject* AParent = nullptr);

// The plain text of ABytes, read with the default limits: paragraphs and line breaks end
// with "\n", the cells of a table row are separated by a tab and each row is one line,
// pictures and optional hyphens are left out, non-breaking spaces become spaces.
QString RtfToPlainText(const QByteArray& ABytes);

// The plain text of a document, in the form RtfToPlainText gives.
QString DocumentToPlainText(const QTextDocument& ADocument);

// RTF held in a text (the content of an XML element, for instance) as the bytes the reader
// takes: each ASCII character as its byte, every other character as a "\u" escape of its
// UTF-16 unit, so that the code page the RTF names applies to its "\'hh" escapes only.
QByteArray RtfStringToBytes(const QString& AText);
