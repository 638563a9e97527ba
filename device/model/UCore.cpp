/*
 * Builds the program's folder layout from a setup record and loads its data objects and branding
 * on first use. It also checks files against the authenticity list and holds the static
 * conversions that data files share. The constructor must set the bin paths before the document
 * folders: DocDir reads the branding, and the branding check loads the authenticity list from the
 * bin folder. Each member made on demand is created on its first call and then kept. One core per
 * process sits behind Core, SetCore and FreeCore, and the integer readers at the end serve
 * StrToBoolDef and the 32-bit conversions.
 */
#include "UCore.h"

#include "UBranding.h"
#include "UEnvironmentSpec.h"
#include "UOptions.h"
#include "UProductsSpec.h"
#include "UQxAppCore.h"
#include "UQxDirectoryUtils.h"
#include "UQxFormat.h"
#include "UQxLanguageUtils.h"
#include "UQxMath.h"
#include "UQxParamUtils.h"
#include "UQxPrompter.h"
#include "UQxResStrings.h"
#include "UQxStringUtils.h"
#include "UQxSystem.h"
#include "UQxXML.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QRect>

#include <charconv>
#include <cmath>
#include <cstdlib>

#ifndef OSTRANA_AUTH_KEY
#error "OSTRANA_AUTH_KEY must be defined by the build"
#endif

namespace {

QString WithDelimiter(const QString& APath)
{
    return QxDirectoryUtils::IncludeTrailingPathDelimiter(QxDirectoryUtils::NormalizeDelimiters(APath));
}

// The document sub-path of the branding when it stays inside its special folder; the
// default for an empty path, an absolute one, one starting with the program-folder
// marker, or one that climbs out with "..".
QString SafeDocDir(const QString& AValue)
{
    // Both separators are folded to "/" and blanks trimmed only for the test; the accepted value
    // is returned as given. Example: "Sub\Docs\" passes; "..\x", "C:\x" and "./" give the default.
    const QString path = QxDirectoryUtils::NormalizeDelimiters(AValue.trimmed());
    // A drive letter ("C:") or the program-folder marker counts as absolute, like a leading "/".
    const bool absolute = path.startsWith(QLatin1Char('/')) ||
                          (path.size() >= 2 && path.at(1) == QLatin1Char(':')) ||
                          path.startsWith(QxDirectoryUtils::AppPathMarker(), Qt::CaseInsensitive);
    bool named = false;
    bool climbs = false;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part.trimmed() == QLatin1String(".."))
            climbs = true;
        else if (part != QLatin1String("."))
            named = true;
    }
    if (absolute || climbs || !named)
        return TCore::DefaultDocDir();
    return AValue;
}

// Splits the shortest digits of AValue rounded to 15 significant digits: the digits
// without trailing zeros and the decimal exponent of the first digit.
void Digits15(double AValue, std::string& ADigits, int& AExponent)
{
    // Precision 14 in scientific form gives 15 significant digits, e.g. 123.45 becomes
    // "1.23450000000000e+02". That yields digits "12345" and exponent 2. Rounding can carry into
    // the exponent: 9.9999999999999999 gives "1.00000000000000e+01", so digits "1" and exponent 1.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), std::fabs(AValue), std::chars_format::scientific, 14);
    const std::string text(buffer, result.ptr);
    const auto e = text.find('e');
    ADigits.clear();
    for (size_t k = 0; k < e; ++k)
        if (text[k] != '.')
            ADigits += text[k];
    // At least one digit is kept, though for a nonzero finite value the first digit is never zero.
    while (ADigits.size() > 1 && ADigits.back() == '0')
        ADigits.pop_back();
    AExponent = std::atoi(text.c_str() + e + 1);
}

std::unique_ptr<TCore>& CoreInstance()
{
    static std::unique_ptr<TCore> instance;
    return instance;
}

} // namespace

// ---------------------------------------------------------------------------------------

TCoreSetup TCoreSetup::ForProgram()
{
    TCoreSetup setup;
    setup.Root = QxDirectoryUtils::GetParentDir(QxDirectoryUtils::ApplicationPath());
    setup.AuthKey = QStringLiteral(OSTRANA_AUTH_KEY);
    setup.Portable = QxAppCore::IsPortable();
    setup.Internal = QxParamUtils::IsFlagSet(QStringLiteral("internal"));
    return setup;
}

TCore::THelpPaths TCore::TAppPaths::help(const QString& ALangExt) const
{
    const QString lang =
        (ALangExt.isEmpty() ? QxLanguageUtils::GenericLangExt(CurrentLangExt()) : ALangExt).toLower();
    THelpPaths paths;
    paths.root = root + QStringLiteral("help/") + (lang.isEmpty() ? QString() : lang + QLatin1Char('/'));
    paths.application.root = paths.root + QStringLiteral("application/");
    paths.devices.root = paths.root + QStringLiteral("devices/");
    return paths;
}

TCore::TCore(const TCoreSetup& ASetup) : FSetup(ASetup)
{
    using D = QxDirectoryUtils;
    // The bin paths come first because DocDir below reaches the branding and the authenticity
    // list, whose file names are built from bin.root.
    FAppPaths.root = WithDelimiter(ASetup.Root);
    FAppPaths.bin.root = FAppPaths.root + QStringLiteral("bin/");
    FAppPaths.bin.devices.root = FAppPaths.bin.root + QStringLiteral("devices/");

    // In portable mode all three document roots share one folder, and the branding is not read for
    // it.
    if (ASetup.Portable) {
        const QString documents = D::ForcePath(FAppPaths.root + QStringLiteral("documents/"));
        FDocPaths.appdata.root = documents;
        FDocPaths.local_appdata.root = documents;
        FDocPaths.common_documents.root = documents;
    } else {
        const QString docDir = DocDir();
        // Each root is the named special folder joined with the document sub-path. DocDir falls
        // back to DefaultDocDir when the branding gives none or gives one that would leave the
        // folder.
        FDocPaths.appdata.root = WithDelimiter(D::CreatePath(QStringLiteral("APPDATA"), docDir));
        FDocPaths.local_appdata.root = WithDelimiter(D::CreatePath(QStringLiteral("LOCAL_APPDATA"), docDir));
        FDocPaths.common_documents.root =
            WithDelimiter(D::CreatePath(QStringLiteral("COMMON_DOCUMENTS"), docDir));
    }
    FDocPaths.common_documents.configs.root =
        D::ForcePath(FDocPaths.common_documents.root + QStringLiteral("configs/"));
    FDocPaths.common_documents.firmware.root =
        D::ForcePath(FDocPaths.common_documents.root + QStringLiteral("firmware/"));
    FSpecGUIOptionsFileName = FDocPaths.appdata.root + QStringLiteral("gui_style.json");
}

TCore::~TCore()
{
    // Members are released in this explicit order rather than the reverse of their declaration.
    // The options are dropped without saving; saving belongs to Options().Close().
    FFileAuth.reset();
    FProducts.reset();
    FEnvironment.reset();
    FOptions.reset();
    FBranding.reset();
}

QString TCore::DocDir()
{
    return SafeDocDir(Branding().GetString(QStringLiteral("doc-dir"), DefaultDocDir()));
}

TBrandingFile& TCore::Branding()
{
    if (!FBranding) {
        // The branding file reads its bytes in its constructor. The authenticity check below is
        // given those same bytes, so the checked content is the parsed content.
        auto branding = std::make_unique<TBrandingFile>(FAppPaths.bin.root + QStringLiteral("branding.json"));
        bool authentic = false;
        try {
            // An unreadable authenticity list counts as not authentic. The branding object is
            // still stored, so the file is not read again.
            authentic = GetFileAuthenticityState(branding->FileName(), branding->Content()) == asAuthentic;
        } catch (...) {
            // An authenticity list that cannot be read leaves the branding unused; its
            // error shows where a data file is checked.
        }
        branding->SetEnabled(authentic);
        branding->ReleaseContent();
        FBranding = std::move(branding);
    }
    return *FBranding;
}

TProductsSpec& TCore::Products()
{
    if (!FProducts) {
        // The object is stored before loading, so a load error propagates once and later calls
        // return the same, empty object.
        FProducts = std::make_unique<TProductsSpec>();
        FProducts->LoadFromFile(FAppPaths.bin.root + QStringLiteral("products.xml"));
    }
    return *FProducts;
}

TEnvironmentSpec& TCore::Environment()
{
    if (!FEnvironment) {
        FEnvironment = std::make_unique<TEnvironmentSpec>();
        FEnvironment->LoadFromFile(FAppPaths.bin.root + QStringLiteral("environment.xml"));
    }
    return *FEnvironment;
}

TOptionFile& TCore::Options()
{
    if (!FOptions)
        FOptions = TOptionFile::OpenForProgram(FDocPaths.appdata.root + QStringLiteral("options.xml"));
    return *FOptions;
}

bool TCore::StrictCompatibility()
{
    if (!FStrictCompatibilityInitialized) {
        // In a debug build the options are never read, because IsDebug short-circuits.
        FStrictCompatibility =
            !IsDebug() && Options().ReadBool(QStringLiteral("general.strict-compatibility"), true);
        FStrictCompatibilityInitialized = true;
    }
    return FStrictCompatibility;
}

void TCore::CheckCompatibility(const QString& AMsg)
{
    if (StrictCompatibility())
        throw ECompatibilityError(AMsg, QStringLiteral("TCore"));
    const QString text =
        AMsg + QStringLiteral("\r\n") +
        QCoreApplication::translate("UCore", "Das Ignorieren kann zu schwerwiegenden Fehlern führen.");
    // Closing the box counts as Abort.
    const QMessageBox::StandardButton answer =
        QxPrompter().MessageBox(nullptr, TQxMsgDlgType::mtWarning, QString(), text,
                                QMessageBox::Abort | QMessageBox::Ignore, QMessageBox::Abort);
    // Any answer but Ignore, including closing the box, ends in Abort().
    if (answer != QMessageBox::Ignore)
        Abort();
}

TDeviceSpecGroupTypes TCore::DefaultGroupTypeVisibility() const
{
    if (IsInternal())
        return {gtDefault, gtHidden, gtInternal};
    return {gtDefault};
}

TQxFileAuthenticationContainer& TCore::FileAuth()
{
    // The container is stored only after TryLoadAndMerge returns. A load that raises leaves
    // FFileAuth null, and the next call tries again.
    if (!FFileAuth) {
        auto container = std::make_unique<TQxFileAuthenticationContainer>();
        container->SetKey(TQxBinaryData(FSetup.AuthKey));
        const QString fileName = GetFileAuthenticityFileName();
        container->TryLoadAndMerge(fileName, fileName + QStringLiteral(".update"));
        FFileAuth = std::move(container);
    }
    return *FFileAuth;
}

void TCore::RefreshFileAuthenticity()
{
    FFileAuth.reset();
}

QString TCore::GetFileAuthenticityFileName() const
{
    return FAppPaths.bin.root + QStringLiteral("security.fac");
}

std::unique_ptr<TQxFileAuthenticationContainer> TCore::NewFileAuthenticationContainer() const
{
    auto container = std::make_unique<TQxFileAuthenticationContainer>();
    container->SetKey(TQxBinaryData(FSetup.AuthKey));
    return container;
}

TQxAuthenticityState TCore::GetFileAuthenticityState(const QString& AFileName)
{
    return FileAuth().GetAuthenticityState(AFileName);
}

TQxAuthenticityState TCore::GetFileAuthenticityState(const QString& AFileName, const QByteArray& AContent)
{
    return FileAuth().GetAuthenticityState(AFileName, AContent);
}

void TCore::CheckFileAuthenticity(const QString& AFileName)
{
    FileAuth().CheckAuthenticity(AFileName);
}

void TCore::CheckFileAuthenticity(const QString& AFileName, const QByteArray& AContent)
{
    FileAuth().CheckAuthenticity(AFileName, AContent);
}

void TCore::AdjustSignedValueBit(int64_t& AValue, int ASourceSize)
{
    // At 64 bits every value already is its own signed form.
    if (ASourceSize < 1 || ASourceSize >= 64)
        return;
    // Example: 8 bits and AValue 200. half is 128 and 200 >= 128, so the result is 200 - 256 =
    // -56. The subtraction runs in unsigned arithmetic, where wrap-around is defined.
    const int64_t half = int64_t(1) << (ASourceSize - 1);
    if (AValue >= half)
        AValue = int64_t(uint64_t(AValue) - (uint64_t(1) << ASourceSize));
}

void TCore::AdjustSignedValue(int64_t& AValue, int ASourceSize)
{
    if (ASourceSize < 1 || ASourceSize > 8)
        return;
    // Sizes outside 1..8 bytes leave AValue unchanged.
    AdjustSignedValueBit(AValue, ASourceSize * 8);
}

QString TCore::FloatToStr(double AValue)
{
    // fabs turns -0 into 0, so zero is written without a sign.
    if (!std::isfinite(AValue) || AValue == 0)
        return QxMath().UniFloatToStr(std::fabs(AValue)); // raises for NaN and infinity
    std::string digits;
    int exponent = 0;
    Digits15(AValue, digits, exponent);
    QString out;
    if (AValue < 0)
        out += QLatin1Char('-');
    const auto text = [&](size_t AFrom, size_t ACount) {
        return QString::fromLatin1(digits.data() + AFrom, qsizetype(ACount));
    };
    // Scientific form is used when the integer part would need more than 15 digits or the value is
    // below 0.0001. Example: 1e15 gives "1E15" and 1.5e-7 gives "1.5E-7", while 0.0001 (exponent
    // -4) stays "0.0001" and 0.00001 becomes "1E-5".
    if (exponent + 1 > 15 || exponent + 1 < -3) {
        out += QLatin1Char(digits[0]);
        if (digits.size() > 1)
            out += QLatin1Char('.') + text(1, digits.size() - 1);
        out += QLatin1Char('E');
        if (exponent < 0)
            out += QLatin1Char('-');
        out += QString::number(std::abs(exponent));
    } else if (exponent >= 0) {
        const size_t intDigits = size_t(exponent) + 1;
        // Example: 1200 has digits "12" and exponent 3, so two zeros are appended to give "1200".
        // 123.45 splits after three digits into "123.45".
        if (digits.size() <= intDigits)
            out += text(0, digits.size()) + QString(qsizetype(intDigits - digits.size()), QLatin1Char('0'));
        else
            out += text(0, intDigits) + QLatin1Char('.') + text(intDigits, digits.size() - intDigits);
    } else {
        // Example: 0.0025 has exponent -3, so "0." is followed by two zeros and the digits "25",
        // giving "0.0025".
        out += QStringLiteral("0.") + QString(qsizetype(-exponent - 1), QLatin1Char('0')) +
               text(0, digits.size());
    }
    return out;
}

double TCore::StrToFloat(const QString& AValue)
{
    return QxMath().UniStrToFloat(AValue);
}

double TCore::StrToFloatDef(const QString& AValue, double ADefault)
{
    return QxMath().UniStrToFloatDef(AValue, ADefault);
}

bool TCore::TryStrToFloat(const QString& AValue, double& AResult)
{
    return QxMath().UniTryStrToFloat(AValue, AResult);
}

bool TCore::StrToBoolDef(const QString& AValue, bool ADefault)
{
    int32_t number = 0;
    // Integer text wins over words: "2" is true, and "$0" and "0x0" are false.
    if (TryStrToInt(AValue, number))
        return number != 0;
    static const char* const kTexts[] = {"false", "true", "no", "yes", "off", "on"};
    for (int i = 0; i < 6; ++i)
        if (QxStringUtils::SameText(AValue, QString::fromLatin1(kTexts[i])))
            return (i % 2) == 1;
    return ADefault;
}

QString TCore::BoolToStr(bool AValue)
{
    return AValue ? QStringLiteral("true") : QStringLiteral("false");
}

bool TCore::CheckXMLNode(const TQxXMLElem* ANode, const QString& AExpectedName)
{
    return ANode && ANode->IsElement() && QxStringUtils::SameText(ANode->Name(), AExpectedName);
}

void TCore::SetXMLProp(TQxXMLElem* ARoot, const QString& AName, const QString& AValue)
{
    ARoot->Properties().SetValue(AName, AValue);
}

void TCore::SetXMLProp(TQxXMLElem* ARoot, const QString& AName, int AValue)
{
    SetXMLProp(ARoot, AName, QString::number(AValue));
}

void TCore::SetXMLProp(TQxXMLElem* ARoot, const QString& AName, double AValue)
{
    SetXMLProp(ARoot, AName, FloatToStr(AValue));
}

void TCore::DrawProgressBar(QPainter* ACanvas, const QRect& ARect, int AMaxHeight, double APosition)
{
    // Rectangles as left, top, right, bottom with right and bottom outside, as the cell
    // gives them.
    const int cellHeight = ARect.height();
    const int height = std::min(AMaxHeight, cellHeight);
    const int spare = cellHeight - height;
    // Odd spare space puts the extra pixel above the bar. Example: cell 21 and max 10 leave spare
    // 11, so the bar starts (11+1)/2 = 6 below the top. With spare 10 it starts 5 below.
    const int top = ARect.top() + (spare + (spare > 0 ? 1 : 0)) / 2;
    const QRect bar(ARect.left(), top, ARect.width(), height);
    if (bar.width() <= 0 || bar.height() <= 0)
        return;

    ACanvas->save();
    ACanvas->setRenderHint(QPainter::Antialiasing, false);
    ACanvas->fillRect(bar, Qt::white);
    ACanvas->setPen(QPen(QColor(128, 128, 128), 0));
    ACanvas->setBrush(Qt::NoBrush);
    // The one-pixel cosmetic pen draws a rectangle one pixel wider and higher than given, so it is
    // shrunk to stay inside bar.
    ACanvas->drawRect(bar.adjusted(0, 0, -1, -1));
    if (APosition > 0) {
        QRect fill = bar.adjusted(1, 1, -1, -1);
        if (APosition < 1)
            fill.setWidth(int(std::nearbyint(fill.width() * APosition)));
        if (fill.width() > 0 && fill.height() > 0)
            ACanvas->fillRect(fill, QColor(0, 224, 0));
    }
    ACanvas->restore();
}

// ---------------------------------------------------------------------------------------

TCore& Core()
{
    std::unique_ptr<TCore>& instance = CoreInstance();
    // When the TCore constructor raises, instance stays null, so the next call builds again.
    if (!instance)
        instance = std::make_unique<TCore>(TCoreSetup::ForProgram());
    return *instance;
}

std::unique_ptr<TCore> SetCore(std::unique_ptr<TCore> ACore)
{
    // Moving out of the held pointer first leaves it null before the new core is stored, and the
    // old core goes back to the caller.
    std::unique_ptr<TCore> previous = std::move(CoreInstance());
    CoreInstance() = std::move(ACore);
    return previous;
}

void FreeCore()
{
    CoreInstance().reset();
}

bool CoreAssigned()
{
    return CoreInstance() != nullptr;
}

QString KeepFileBeside(const QString& AFileName)
{
    for (int i = 1; i < 1000; ++i) {
        const QString name = AFileName + QStringLiteral(".bak") + (i > 1 ? QString::number(i) : QString());
        // A dangling symbolic link does not count as existing, so isSymLink is checked as well. Up
        // to 999 names are tried: ".bak", then ".bak2" to ".bak999".
        if (QFileInfo::exists(name) || QFileInfo(name).isSymLink())
            continue;
        // A failed rename returns at once; no further name is tried.
        return QFile::rename(AFileName, name) ? name : QString();
    }
    return QString();
}

bool ReadIntegerText(const QString& AValue, unsigned __int128 ALimit, unsigned __int128& AMagnitude,
                     bool& ANegative, bool& AHexadecimal)
{
    qsizetype i = 0;
    const qsizetype n = AValue.size();
    // Only space characters are skipped. Trailing blanks or other characters make the text
    // invalid.
    while (i < n && AValue.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (AValue.at(i) == QLatin1Char('-') || AValue.at(i) == QLatin1Char('+'))) {
        negative = AValue.at(i) == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && AValue.at(i) == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && AValue.at(i) == QLatin1Char('0') &&
               (AValue.at(i + 1) == QLatin1Char('x') || AValue.at(i + 1) == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // Text with no digits fails, such as "", "-", "$" or "0x".
    if (i >= n)
        return false;
    unsigned __int128 value = 0;
    for (; i < n; ++i) {
        const char16_t c = AValue.at(i).unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return false;
        // This rejects the next digit before value * base + digit could exceed ALimit. Example
        // with ALimit 4294967295 in decimal: after 429496729, digit 5 passes because (4294967295 -
        // 5) / 10 = 429496729. Digit 6 fails because that quotient becomes 429496728.
        if (value > (ALimit - unsigned(digit)) / unsigned(base))
            return false;
        value = value * unsigned(base) + unsigned(digit);
    }
    AMagnitude = value;
    ANegative = negative;
    AHexadecimal = base == 16;
    return true;
}

bool ReadIntegerText(const QString& AValue, uint64_t ALimit, uint64_t& AMagnitude, bool& ANegative,
                     bool& AHexadecimal)
{
    unsigned __int128 magnitude = 0;
    if (!ReadIntegerText(AValue, (unsigned __int128)ALimit, magnitude, ANegative, AHexadecimal))
        return false;
    // The limit held the magnitude within ALimit, so it fits into 64 bits.
    AMagnitude = uint64_t(magnitude);
    return true;
}

bool TryStrToInt(const QString& AValue, int32_t& AResult)
{
    uint64_t value = 0;
    bool negative = false;
    bool hexadecimal = false;
    if (!ReadIntegerText(AValue, 0xFFFFFFFFu, value, negative, hexadecimal))
        return false;
    int64_t result;
    if (hexadecimal) {
        // Hexadecimal text gives the 32-bit pattern ("$FFFFFFFF" is -1).
        result = int32_t(uint32_t(value));
        if (negative)
            result = -result;
    } else {
        result = negative ? -int64_t(value) : int64_t(value);
        // Decimal text must lie in the signed range: "-2147483648" passes, "2147483648" fails.
        if (result < INT32_MIN || result > INT32_MAX)
            return false;
    }
    AResult = int32_t(result);
    return true;
}

int32_t StrToIntDef(const QString& AValue, int32_t ADefault)
{
    int32_t result = 0;
    return TryStrToInt(AValue, result) ? result : ADefault;
}
