#include "UQxFirmwareFile.h"

#include "UQxFormat.h"
#include "UQxJSON.h"
#include "UQxResStrings.h"
#include "UQxStringUtils.h"
#include "UQxSystem.h"
#include "UQxVersionUtils.h"

namespace {

[[noreturn]] void RaiseError(const QString& AMsg)
{
    throw EQxFirmwareFileError(AMsg, QStringLiteral("TQxFirmwareFile"));
}

// A block must decode to at least one byte: digits in pairs, nothing else but the blanks
// and line breaks the conversion to bytes skips. The device is in its boot loader by the
// time a block is read for the transfer, so a bad block is refused when the package loads.
void CheckBlockText(const QString& AText)
{
    // Example: "0A 1B" becomes "0A1B", four digits, and passes the count; "0A1" has three and is
    // refused.
    QString digits = AText;
    digits.remove(QStringLiteral("\r\n"));
    digits.remove(QLatin1Char(' '));
    if (digits.isEmpty() || digits.size() % 2 != 0)
        throw EConvertError(Format(SQxInvalidHexValue(), AText));
    QxSystem::HexToBytes(AText); // raises for a character that is no hexadecimal digit
}

} // namespace

TQxFirmwareFile::TQxFirmwareFile(QObject* AOwner) : QObject(AOwner), FFile(std::make_unique<TQxJSONFile>()) {}

TQxFirmwareFile::~TQxFirmwareFile() = default;

void TQxFirmwareFile::LoadFromFile(const QString& AFileName)
{
    Load([&AFileName](TQxJSONFile& AFile) { AFile.LoadFromFile(AFileName); }, AFileName);
}

void TQxFirmwareFile::LoadFromStream(QIODevice* AStream)
{
    Load([AStream](TQxJSONFile& AFile) { AFile.LoadFromStream(AStream); }, QString());
}

void TQxFirmwareFile::Load(const std::function<void(TQxJSONFile&)>& ARead, const QString& AFileName)
{
    try {
        // FFirmwares points into FFile's tree, so it is dropped before ARead replaces that tree.
        FFileName.clear();
        FFirmwares = nullptr;
        FBlockCount = 0;
        ARead(*FFile);
        CheckAndCount();
        // Set only after every check has passed, so a refused file never shows as loaded.
        FFileName = AFileName;
    } catch (...) {
        // Nothing of a refused package stays usable.
        FFirmwares = nullptr;
        FBlockCount = 0;
        // Also empties the tree, so no half-read content survives into the next use.
        FFile->Clear();
        throw EQxFirmwareFileError(SQxFileCannotOpen(), std::current_exception(),
                                   QStringLiteral("TQxFirmwareFile"));
    }
}

void TQxFirmwareFile::CheckAndCount()
{
    if (FFile->IsEmpty())
        RaiseError(SQxFileEmpty());
    TQxJSONValues& root = FFile->Root()->Values();
    const TQxJSONValue* version = root.GetByName(QStringLiteral("version"));
    if (!version->AsVersion().Equals(TQxVersion(1, 0, 0, 0)))
        RaiseError(Format(SQxUnsupportedVersion(), version->AsString()));
    const QString product = root.StringValue(QStringLiteral("product"), QString());
    if (!QxStringUtils::SameText(product, FProduct))
        RaiseError(Format(SQxFileForOtherProduct(), product));
    TQxJSONValue* files = root.GetByName(QStringLiteral("files"));
    // A "files" that is no container is refused here, and Load wraps the cast error like any other
    // failure.
    if (!files->IsContainer())
        throw EInvalidCast(SInvalidCast());
    auto* firmwares = static_cast<TQxJSONContainer*>(files);
    int count = 0;
    for (TQxJSONContainer* image : *firmwares) {
        // An image without "data" gets an empty array and adds no blocks.
        const TQxJSONValues& blocks = image->Values().AddOrGetArray(QStringLiteral("data"))->Values();
        for (const TQxJSONValue* block : blocks)
            CheckBlockText(block->AsString());
        count += int(blocks.Count());
    }
    // Assigned only after every block has passed, so a refused package never exposes a partial
    // count.
    FFirmwares = firmwares;
    FBlockCount = count;
}

void TQxFirmwareFile::GetBlock(int AIndex, QByteArray& ABlock) const
{
    if (FFirmwares && AIndex >= 0) {
        // Example: with images of 3 and 5 blocks, index 4 is past the first image and becomes 1,
        // the second image's block 1.
        int index = AIndex;
        for (TQxJSONContainer* image : *FFirmwares) {
            const TQxJSONValues& blocks = image->Values().AddOrGetArray(QStringLiteral("data"))->Values();
            if (index < blocks.Count()) {
                ABlock = QxSystem::HexToBytes(blocks.Items(index)->AsString());
                return;
            }
            index -= int(blocks.Count());
        }
    }
    // Reached with no package loaded, with a negative index, or with an index at or past the
    // total.
    RaiseError(Format(SQxIndexOutOfRange(), AIndex));
}

QByteArray TQxFirmwareFile::Block(int AIndex) const
{
    QByteArray block;
    GetBlock(AIndex, block);
    return block;
}

int TQxFirmwareFile::FirmwareCount() const
{
    // Counts every element of "files", objects or not.
    return FFirmwares ? int(FFirmwares->Values().Count()) : 0;
}

TQxJSONValues& TQxFirmwareFile::MetaInfo(int AFirmware)
{
    if (!FFirmwares)
        RaiseError(Format(SQxIndexOutOfRange(), AFirmware));
    TQxJSONValue* image = FFirmwares->Values().Items(AFirmware);
    if (!image->IsContainer())
        throw EInvalidCast(SInvalidCast());
    return static_cast<TQxJSONContainer*>(image)->Values().AddOrGetObject(QStringLiteral("meta"))->Values();
}
