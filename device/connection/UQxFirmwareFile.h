// Firmware packages: JSON files (".fpj", compressed ".fpj.bz2") naming their product family
// and holding one or more firmware images, each with its metadata and its data cut into
// blocks of hexadecimal text. The blocks are handed out by one running index across all
// images.
#pragma once

#include "UQxExceptions.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;
class TQxJSONContainer;
class TQxJSONFile;
class TQxJSONValues;

QX_DECLARE_EXCEPTION(EQxFirmwareFileError, EQxException)

class TQxFirmwareFile : public QObject
{
public:
    explicit TQxFirmwareFile(QObject* AOwner = nullptr);
    ~TQxFirmwareFile() override;

    // Loads and checks a plain package file; on success FileName is AFileName. Any failure
    // raises "Die Datei konnte nicht geöffnet werden." around its cause, and the package is
    // empty afterwards.
    void LoadFromFile(const QString& AFileName);
    // The same from a stream (the compressor's routine for ".fpj.bz2"); FileName stays
    // empty.
    void LoadFromStream(QIODevice* AStream);

    // The block with the running index AIndex: the blocks of the first image from 0, then
    // those of the second image, and so on. An index outside 0..BlockCount()-1 raises
    // "Index %d ist außerhalb des gültigen Bereichs.".
    void GetBlock(int AIndex, QByteArray& ABlock) const;
    QByteArray Block(int AIndex) const;
    int BlockCount() const { return FBlockCount; }

    // The number of elements of "files".
    int FirmwareCount() const;
    // The members of the "meta" object of image AFirmware; an empty "meta" object is added
    // when the image has none. An element that is no object or array raises EInvalidCast.
    TQxJSONValues& MetaInfo(int AFirmware);

    // The product family packages must name (compared without regard to case).
    const QString& Product() const { return FProduct; }
    void SetProduct(const QString& AValue) { FProduct = AValue; }
    // The file last loaded; empty after loading from a stream and while a load runs.
    const QString& FileName() const { return FFileName; }
    // For callers that load through the compressor.
    void SetFileName(const QString& AValue) { FFileName = AValue; }

private:
    void Load(const std::function<void(TQxJSONFile&)>& ARead, const QString& AFileName);
    void CheckAndCount();

    QString FProduct;
    QString FFileName;
    std::unique_ptr<TQxJSONFile> FFile;
    TQxJSONContainer* FFirmwares = nullptr;
    int FBlockCount = 0;
};
