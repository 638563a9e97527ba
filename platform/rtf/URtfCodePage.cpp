#include "URtfCodePage.h"

#include "UQxEncoding.h"

#include <QChar>

#include <cerrno>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// iconv's name of a code page number.
std::string IconvName(int ANumber)
{
    switch (ANumber) {
    case 10000:
        return "MACINTOSH";
    case 20932:
        return "EUC-JP";
    case 50220:
        return "ISO-2022-JP";
    case 54936:
        return "GB18030";
    case 65001:
        return "UTF-8";
    default:
        return "CP" + std::to_string(ANumber);
    }
}

// The UTF-16 unit of two bytes of iconv's little-endian output.
char16_t Unit(const char* ABytes)
{
    return char16_t(uint8_t(ABytes[0]) | (uint8_t(ABytes[1]) << 8));
}

// What iconv makes of ABytes: the character, U+FFFD for an invalid sequence or one that is
// not a single UTF-16 unit, 0 for an incomplete one.
char16_t Convert(iconv_t AConverter, const char* ABytes, size_t ALength)
{
    iconv(AConverter, nullptr, nullptr, nullptr, nullptr); // back to the initial state
    char in[2] = {ABytes[0], ALength > 1 ? ABytes[1] : '\0'};
    char out[8];
    char* inPos = in;
    size_t inLeft = ALength;
    char* outPos = out;
    size_t outLeft = sizeof(out);
    const size_t result = iconv(AConverter, &inPos, &inLeft, &outPos, &outLeft);
    const int error = result == size_t(-1) ? errno : 0;
    if (error == 0 && inLeft == 0) {
        // Code pages that combine characters hold the last one back until the end.
        iconv(AConverter, nullptr, nullptr, &outPos, &outLeft);
    } else if (error == EINVAL) {
        return 0;
    } else {
        return kReplacement;
    }
    if (outPos - out != 2)
        return kReplacement;
    const char16_t c = Unit(out);
    return (c >= 0xD800 && c <= 0xDFFF) ? kReplacement : c;
}

} // namespace

const TRtfCodePage* TRtfCodePage::Get(int ANumber)
{
    if (ANumber <= 0 || ANumber > 65535)
        return nullptr;
    static std::mutex mutex;
    static std::map<int, std::unique_ptr<TRtfCodePage>> pages; // nullptr: unknown
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = pages.find(ANumber);
    if (found != pages.end())
        return found->second.get();
    std::unique_ptr<TRtfCodePage> page(new TRtfCodePage(ANumber));
    if (!page->Load())
        page.reset();
    return pages.emplace(ANumber, std::move(page)).first->second.get();
}

int TRtfCodePage::OfCharset(int ACharset)
{
    switch (ACharset) {
    case 0: // ANSI
    case 2: // symbol fonts other than Symbol and Wingdings
        return 1252;
    case 77:
        return 10000; // Macintosh
    case 128:
        return 932; // Shift-JIS
    case 129:
        return 949; // Hangul
    case 130:
        return 1361; // Johab
    case 134:
        return 936; // GB 2312
    case 136:
        return 950; // Big5
    case 161:
        return 1253; // Greek
    case 162:
        return 1254; // Turkish
    case 163:
        return 1258; // Vietnamese
    case 177:
        return 1255; // Hebrew
    case 178:
        return 1256; // Arabic
    case 186:
        return 1257; // Baltic
    case 204:
        return 1251; // Cyrillic
    case 222:
        return 874; // Thai
    case 238:
        return 1250; // Central European
    case 254:
        return 437; // PC 437
    case 255:
        return 850; // OEM
    default:
        return 0;
    }
}

bool TRtfCodePage::Load()
{
    for (int b = 0; b < 0x80; ++b)
        FChars[b] = char16_t(b);
    if (FNumber == 1252) {
        for (int b = 0x80; b < 0x100; ++b)
            FChars[b] = TANSIEncoding::ByteToChar(uint8_t(b));
        // Bytes that Windows-1252 leaves undefined.
        for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
            FChars[b] = kReplacement;
        return true;
    }
    const iconv_t converter = iconv_open("UTF-16LE", IconvName(FNumber).c_str());
    if (converter == iconv_t(-1))
        return false;
    // Bytes below 0x80 are ASCII in every code page we read; some East Asian ones put a
    // currency sign or an overline at 0x5C and 0x7E, which the RTF text reads as ASCII.
    bool ascii = true;
    for (int b = 0x20; b < 0x7F && ascii; ++b) {
        const char byte = char(b);
        ascii = b == 0x5C || b == 0x7E || Convert(converter, &byte, 1) == char16_t(b);
    }
    for (int b = 0x80; b < 0x100 && ascii; ++b) {
        const char byte = char(b);
        const char16_t c = Convert(converter, &byte, 1);
        FChars[b] = c != 0 ? c : kReplacement;
        FLeads[b] = c == 0;
    }
    // An escape character that starts an incomplete sequence switches between states.
    const char escape = 0x1B;
    FStateful = ascii && Convert(converter, &escape, 1) == 0;
    if (ascii && IsMultiByte() && FNumber != 65001) {
        FConverter = converter;
        return true;
    }
    iconv_close(converter);
    // Apple's table gives these two bytes other characters than the C library's.
    if (FNumber == 10000) {
        FChars[0xC6] = 0x2206;
        FChars[0xF0] = 0xF8FF;
    }
    return ascii;
}

qsizetype TRtfCodePage::DecodeChunk(QByteArrayView ABytes, bool AFinal, QString& AChars) const
{
    if (FNumber == 65001)
        return TEncoding::UTF8()->DecodeChunk(ABytes, AFinal, AChars);
    if (FConverter == iconv_t(-1)) {
        for (const char byte : ABytes)
            AChars += QChar(FChars[uint8_t(byte)]);
        return ABytes.size();
    }
    std::lock_guard<std::mutex> lock(FConverterMutex);
    iconv(FConverter, nullptr, nullptr, nullptr, nullptr); // the initial state
    const char* data = ABytes.data();
    const qsizetype size = ABytes.size();
    qsizetype position = 0;
    char buffer[512];
    auto append = [&](const char* AEnd) {
        for (const char* unit = buffer; unit + 1 < AEnd; unit += 2)
            AChars += QChar(Unit(unit));
    };
    while (position < size) {
        char* in = const_cast<char*>(data + position);
        size_t inLeft = size_t(size - position);
        char* out = buffer;
        size_t outLeft = sizeof(buffer);
        const size_t result = iconv(FConverter, &in, &inLeft, &out, &outLeft);
        const int error = result == size_t(-1) ? errno : 0;
        append(out);
        position = in - data;
        if (error == 0 || error == E2BIG)
            continue;
        if (error == EINVAL && !AFinal)
            return position; // the rest completes with the bytes that follow
        // An invalid sequence, or one cut off at the end: its first byte is replaced, and
        // the bytes after it are read again.
        AChars += QChar(kReplacement);
        ++position;
    }
    // Code pages that combine characters hold the last one back until the end.
    char* out = buffer;
    size_t outLeft = sizeof(buffer);
    iconv(FConverter, nullptr, nullptr, &out, &outLeft);
    append(out);
    return position;
}

TRtfCodePage::~TRtfCodePage()
{
    if (FConverter != iconv_t(-1))
        iconv_close(FConverter);
}
