// The application core: where the program and the user's files live, which data files
// are authentic, the branding, and the conversions every data file uses (invariant
// numbers, Boolean text, sign extension of raw device values, XML attributes).
#pragma once

#include "UDeviceCore.h"
#include "UQxExceptions.h"
#include "UQxFileAuthentication.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

class QPainter;
class QRect;
class TBrandingFile;
class TEnvironmentSpec;
class TOptionFile;
class TProductsSpec;
class TQxXMLElem;

// A device, specification or configuration does not fit the program, and the user's
// options do not allow to go on.
QX_DECLARE_EXCEPTION(ECompatibilityError, EQxException)

// What a core is built from. The running program takes ForProgram(); tests pass a root,
// a key and flags of their own.
struct TCoreSetup
{
    // The program root, the parent of the program's folder ("/opt/ostrana/" for
    // "/opt/ostrana/bin/ostrana").
    QString Root;
    // The key of the file-authenticity list: 64 hexadecimal digits.
    QString AuthKey;
    // Portable mode: every document folder lies in <root>/documents/.
    bool Portable = false;
    // Internal mode: hidden and internal setting groups are shown.
    bool Internal = false;

    // The running program: the parent of the program folder, the build's key, the
    // command-line switches "+portable" and "+internal".
    static TCoreSetup ForProgram();
};

class TCore
{
public:
    // A folder record: every folder text ends with "/".
    struct TFolder
    {
        QString root;
    };
    struct THelpPaths
    {
        QString root; // <root>/help/<language>/
        TFolder application;
        TFolder devices;
    };
    struct TAppPaths
    {
        QString root;
        struct TBin
        {
            QString root;    // <root>/bin/
            TFolder devices; // <root>/bin/devices/: the device specification pool
        } bin;

        // The help folders of a language; an empty ALangExt means the generic code of
        // the language in use. Folder names are lower case ("help/de/").
        THelpPaths help(const QString& ALangExt = QString()) const;
    };
    struct TDocPaths
    {
        TFolder appdata;       // options, view settings
        TFolder local_appdata; // per-user local data
        struct TCommonDocuments
        {
            QString root;
            TFolder configs;  // device configurations
            TFolder firmware; // firmware packages
        } common_documents;
    };

    // Fixes the folders and creates the document folders; a folder that cannot be
    // created raises the folder error. Reads the branding unless in portable mode.
    explicit TCore(const TCoreSetup& ASetup);
    ~TCore();
    TCore(const TCore&) = delete;
    TCore& operator=(const TCore&) = delete;

    const TAppPaths& AppPaths() const { return FAppPaths; }
    const TDocPaths& DocPaths() const { return FDocPaths; }
    // The file of the per-specification view settings: appdata + "gui_style.json".
    const QString& SpecGUIOptionsFileName() const { return FSpecGUIOptionsFileName; }

    // The branding, read on first use; enabled only when "branding.json" is authentic.
    TBrandingFile& Branding();

    // The data objects most of the program reads, made on first use and kept until the
    // core is freed. The product catalogue (bin + "products.xml") and the environment
    // table (bin + "environment.xml") raise their load error at the first call only; the
    // object then stays, empty, and later calls return it.
    TProductsSpec& Products();
    TEnvironmentSpec& Environment();
    // The user's options (appdata + "options.xml"); a file that does not load is kept
    // beside, the user is told once, and the defaults are used. Saved by the shut-down
    // step Options().Close(), never by the destructor.
    TOptionFile& Options();

    // The option "general.strict-compatibility" (default true), read once; false in a
    // debug build. A later change of the option takes effect at the next start.
    bool StrictCompatibility();
    // The compatibility policy for a mismatch described by AMsg: strict, it raises
    // ECompatibilityError with AMsg; otherwise the user is warned and asked to abort or
    // ignore, and anything but Ignore raises the silent EAbort.
    void CheckCompatibility(const QString& AMsg);

    static bool IsDebug() { return false; }
    // The switch "+internal" is given (for a test core: its flag).
    bool IsInternal() const { return FSetup.Internal; }
    bool IsPortable() const { return FSetup.Portable; }
    // The group kinds shown: gtDefault; with "+internal" also gtHidden and gtInternal.
    TDeviceSpecGroupTypes DefaultGroupTypeVisibility() const;

    // Drops the file-authenticity list; the next check loads it again (after
    // "security.fac" was updated).
    void RefreshFileAuthenticity();
    // bin + "security.fac".
    QString GetFileAuthenticityFileName() const;
    // An empty file-authenticity container with the core's key, for a list other than
    // the program's own (an update a device delivers).
    std::unique_ptr<TQxFileAuthenticationContainer> NewFileAuthenticationContainer() const;
    // The state of a file in the authenticity list. A list that cannot be loaded raises
    // its error at each call until it loads.
    TQxAuthenticityState GetFileAuthenticityState(const QString& AFileName);
    // The same for bytes already read from the file: the bytes checked are the bytes
    // the caller parses.
    TQxAuthenticityState GetFileAuthenticityState(const QString& AFileName, const QByteArray& AContent);
    // Raises the list's error unless the file is authentic.
    void CheckFileAuthenticity(const QString& AFileName);
    void CheckFileAuthenticity(const QString& AFileName, const QByteArray& AContent);

    // The conversions below depend on nothing but their arguments; they are static so
    // that code without a core (tests, tools) reads numbers the same way.

    // Sign extension: AValue holds an unsigned ASourceSize-bit value (1..64); when its
    // top bit is set it becomes AValue - 2^ASourceSize.
    static void AdjustSignedValueBit(int64_t& AValue, int ASourceSize);
    // The same with ASourceSize in bytes (1..8).
    static void AdjustSignedValue(int64_t& AValue, int ASourceSize);

    // Invariant number text ("." as decimal point), up to 15 significant digits, in the
    // general format ("0.1", "1E15", "1.5E-7"). NaN and infinity raise EInvalidOp.
    static QString FloatToStr(double AValue);
    // Reads a number with "." as decimal point; a bad text raises EConvertError.
    static double StrToFloat(const QString& AValue);
    static double StrToFloatDef(const QString& AValue, double ADefault);
    static bool TryStrToFloat(const QString& AValue, double& AResult);
    // An integer text: not 0 is true; otherwise "false", "true", "no", "yes", "off",
    // "on" (case ignored); anything else ADefault.
    static bool StrToBoolDef(const QString& AValue, bool ADefault);
    static QString BoolToStr(bool AValue);

    // ANode is an ordinary element named AExpectedName (case ignored).
    static bool CheckXMLNode(const TQxXMLElem* ANode, const QString& AExpectedName);
    // Sets the attribute, adding it when missing.
    static void SetXMLProp(TQxXMLElem* ARoot, const QString& AName, const QString& AValue);
    static void SetXMLProp(TQxXMLElem* ARoot, const QString& AName, int AValue);
    static void SetXMLProp(TQxXMLElem* ARoot, const QString& AName, double AValue);

    // A progress bar in a list cell: at most AMaxHeight high, centred vertically, a white
    // box with a grey outline, filled in green to APosition (0..1) of its inner width.
    static void DrawProgressBar(QPainter* ACanvas, const QRect& ARect, int AMaxHeight, double APosition);

    // The sub-path of the document folders when the branding gives none, or one that
    // would leave its special folder.
    static QString DefaultDocDir() { return QStringLiteral("Tamsel\\Ostrana\\"); }

private:
    TQxFileAuthenticationContainer& FileAuth();
    QString DocDir();

    TCoreSetup FSetup;
    bool FStrictCompatibility = true;
    bool FStrictCompatibilityInitialized = false;
    std::unique_ptr<TProductsSpec> FProducts;
    std::unique_ptr<TEnvironmentSpec> FEnvironment;
    std::unique_ptr<TOptionFile> FOptions;
    TAppPaths FAppPaths;
    TDocPaths FDocPaths;
    QString FSpecGUIOptionsFileName;
    std::unique_ptr<TQxFileAuthenticationContainer> FFileAuth;
    std::unique_ptr<TBrandingFile> FBranding;
};

// The core of the process, built from TCoreSetup::ForProgram() on the first call. A
// folder that cannot be created raises out of that call; the next call tries again.
TCore& Core();
// Installs ACore as the process's core and returns the one held before (nullptr when
// none was made yet). Tests install cores with their own root, key and flags; nullptr
// drops the core, and the next Core() call builds the program's.
std::unique_ptr<TCore> SetCore(std::unique_ptr<TCore> ACore);
// Shut-down step: frees the core when one exists.
void FreeCore();
// A core exists (Core() was called successfully or one was installed).
bool CoreAssigned();

// Moves a file that the program cannot use out of the way, so that nothing overwrites
// it: renamed to "<name>.bak", or "<name>.bak2", "<name>.bak3", ... when that exists.
// Returns the new name; the empty text when the file could not be moved.
QString KeepFileBeside(const QString& AFileName);

// Reads the run time's integer text: [blanks] [sign] decimal digits, or hexadecimal after
// "$" or "0x". Gives the magnitude (at most ALimit), the sign and whether the digits were
// hexadecimal; false for anything else.
bool ReadIntegerText(const QString& AValue, uint64_t ALimit, uint64_t& AMagnitude, bool& ANegative,
                     bool& AHexadecimal);
// The same beyond 64 bits.
bool ReadIntegerText(const QString& AValue, unsigned __int128 ALimit, unsigned __int128& AMagnitude,
                     bool& ANegative, bool& AHexadecimal);
// The run time's integer conversion: [blanks] [sign] decimal digits, or hexadecimal after
// "$" or "0x"; the value must fit into 32 bits.
bool TryStrToInt(const QString& AValue, int32_t& AResult);
int32_t StrToIntDef(const QString& AValue, int32_t ADefault);
