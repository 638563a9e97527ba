// The program's JSON library: an event-driven reader, a streaming writer, the value tree
// of a document, the document class with saving and queries, and the variant that holds
// scalar values.
//
// The reader accepts JSON with these differences: the top value must be an object or an
// array; text after the top container is never read; number, true, false and null tokens
// run up to the next ",", "]" or "}"; raw control characters inside strings are taken as
// they are; whitespace may stand between a backslash and its escape letter; names may be
// written without quotes when joStrict is off. Containers nest at most MaxDepth levels.
//
// Every conversion between numbers and text is invariant ("." as decimal point), never
// the user's locale.
#pragma once

#include "UQxExceptions.h"
#include "UQxFormat.h"
#include "UQxSystem.h"
#include "UQxTimeUtils.h"
#include "UQxVersionUtils.h"

#include <QFlags>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QBuffer;
class QIODevice;
class TEncoding;
class TQxStringAccessor;

// ---------------------------------------------------------------------------------------
// Shared kinds, options and exceptions

enum TQxJSONValueType
{
    jvtObject,
    jvtArray,
    jvtNumber,
    jvtString,
    jvtBoolean,
    jvtNull
};
// jvtObject or jvtArray.
using TQxJSONContainerType = TQxJSONValueType;

enum TQxJSONValueAction
{
    jvaBegin,
    jvaEnd,
    jvaAdd
};
// jvaBegin or jvaEnd.
using TQxJSONContainerAction = TQxJSONValueAction;

// joStrict: the reader refuses names without quotes and the writer quotes every name
// (without it the writer leaves names of letters, "-" and "_" bare, but always quotes the
// empty name as "", so that what it writes reads back);
// joHumanReadable: the writer breaks lines and indents; joSaveEmptyContainers: documents
// write containers that have no items.
enum TQxJSONOption
{
    joStrict = 0x1,
    joHumanReadable = 0x2,
    joSaveEmptyContainers = 0x4
};
Q_DECLARE_FLAGS(TQxJSONOptions, TQxJSONOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TQxJSONOptions)

enum TQxJSONIndexOption
{
    jioCaseSensitive = 0x1,
    jioIndexEmptyNames = 0x2
};
Q_DECLARE_FLAGS(TQxJSONIndexOptions, TQxJSONIndexOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TQxJSONIndexOptions)

using TQxIndentString = QString;

QX_DECLARE_EXCEPTION(EQxJSONError, EQxException)

// A fault at a character position of the text read.
class EQxJSONParseError : public EQxJSONError
{
public:
    EQxJSONParseError(const QString& AMsg, int64_t APosition, const QString& AOrigin)
        : EQxJSONError(AMsg, AOrigin), FPosition(APosition)
    {
    }
    int64_t Position() const { return FPosition; }
    const char* ClassName() const override { return "EQxJSONParseError"; }

private:
    int64_t FPosition;
};

QX_DECLARE_EXCEPTION(EQxJSONValueError, EQxJSONError)
QX_DECLARE_EXCEPTION(EQxJSONValuesError, EQxJSONError)
QX_DECLARE_EXCEPTION(EQxJSONFileError, EQxJSONError)

// ---------------------------------------------------------------------------------------
// TQxVariant: an unassigned value, null, a Boolean, a 64-bit integer, a float or a text.

class TQxVariant
{
public:
    enum TKind
    {
        vkEmpty,
        vkNull,
        vkBoolean,
        vkInteger,
        vkFloat,
        vkString
    };

    TQxVariant() = default;
    TQxVariant(bool AValue) : FKind(vkBoolean), FBoolean(AValue) {}
    TQxVariant(int AValue) : FKind(vkInteger), FInteger(AValue) {}
    TQxVariant(long AValue) : FKind(vkInteger), FInteger(AValue) {}
    TQxVariant(long long AValue) : FKind(vkInteger), FInteger(AValue) {}
    TQxVariant(unsigned AValue) : FKind(vkInteger), FInteger(AValue) {}
    // Beyond the 64-bit signed range the value is kept as a float.
    TQxVariant(unsigned long AValue) : TQxVariant(static_cast<unsigned long long>(AValue)) {}
    TQxVariant(unsigned long long AValue)
    {
        if (AValue > 9223372036854775807ULL) {
            FKind = vkFloat;
            FFloat = double(AValue);
        } else {
            FKind = vkInteger;
            FInteger = static_cast<int64_t>(AValue);
        }
    }
    TQxVariant(double AValue) : FKind(vkFloat), FFloat(AValue) {}
    TQxVariant(long double AValue) : FKind(vkFloat), FFloat(double(AValue)) {}
    TQxVariant(const QString& AValue) : FKind(vkString), FString(AValue) {}
    TQxVariant(const char* AValue) : FKind(vkString), FString(QString::fromUtf8(AValue)) {}
    static TQxVariant Null()
    {
        TQxVariant v;
        v.FKind = vkNull;
        return v;
    }

    TKind Kind() const { return FKind; }
    // Unassigned.
    bool IsEmpty() const { return FKind == vkEmpty; }
    bool IsNull() const { return FKind == vkNull; }
    // The name of a kind in conversion messages ("Empty", "Null", "Boolean", "Int64",
    // "Double", "UnicodeString").
    static QString KindName(TKind AKind);

    // Conversions. Unassigned and null give false, 0 and the empty text. Texts are read
    // as invariant numbers ("." as decimal point); a text that is no number raises
    // EVariantTypeCastError. True is 1.
    bool ToBoolean() const;    // a number: not 0; a text: "true", "false" (any case) or a number
    int64_t ToInteger() const; // a float is rounded, halves to the even neighbour
    double ToFloat() const;
    QString ToString() const; // a float in its shortest round-trip form; "True", "False"

    // Variant comparison: numbers (and texts that are numbers) by value, texts by their
    // characters, unassigned equals unassigned; null equals nothing.
    friend bool operator==(const TQxVariant& A, const TQxVariant& B);
    friend bool operator!=(const TQxVariant& A, const TQxVariant& B) { return !(A == B); }

private:
    TKind FKind = vkEmpty;
    union {
        bool FBoolean;
        int64_t FInteger;
        double FFloat = 0;
    };
    QString FString;
};

// ---------------------------------------------------------------------------------------
// Reader and writer

// The common base of reader and writer: the text accessor over the stream and the options.
class TQxJSONAccessor
{
public:
    virtual ~TQxJSONAccessor();
    TQxJSONAccessor(const TQxJSONAccessor&) = delete;
    TQxJSONAccessor& operator=(const TQxJSONAccessor&) = delete;

    TQxStringAccessor* Accessor() const { return FAccessor.get(); }
    TQxJSONOptions Options() const { return FOptions; }
    void SetOptions(TQxJSONOptions AValue) { FOptions = AValue; }

    // UTF-8.
    static TEncoding* DefaultEncoding();
    // False only for "-", "A".."Z", "_" and "a".."z".
    static bool MustQuoteChar(QChar AChar)
    {
        const char16_t c = AChar.unicode();
        return !((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-' || c == u'_');
    }
    // A new stream holding AData as UTF-8, positioned at its start.
    static std::unique_ptr<QBuffer> GenerateStringStream(const QString& AData);

protected:
    TQxJSONAccessor();
    std::unique_ptr<TQxStringAccessor> FAccessor;
    TQxJSONOptions FOptions = TQxJSONOptions(joStrict) | joSaveEmptyContainers;
};

class TQxJSONReader;
// Receives every event of a read: the reader, the action, the kind, the member name
// (empty for array elements and the top container) and the value (a float for numbers,
// a text, a Boolean, null; unassigned for container events).
using TQxJSONReadEvent =
    std::function<void(TQxJSONReader* AReader, TQxJSONValueAction AAction, TQxJSONValueType AType,
                       const QString& AName, const TQxVariant& AValue)>;

class TQxJSONReader : public TQxJSONAccessor
{
public:
    // Reads from the stream's current position, in the encoding found there (see
    // IdentifyEncoding); a byte-order mark there is passed over.
    TQxJSONReader(QIODevice* AStream, bool AOwnsStream);
    // Reads a file (a relative name is resolved against the program folder); a file that
    // cannot be opened raises EFOpenError here.
    explicit TQxJSONReader(const QString& AFileName);
    static std::unique_ptr<TQxJSONReader> CreateByString(const QString& ASource);
    ~TQxJSONReader() override;

    // The encoding of the text at the stream's current position: a byte-order mark's,
    // otherwise told by the zero bytes among the first three (UTF-8 with fewer than three
    // bytes). The stream's position is left as it was.
    static TEncoding* IdentifyEncoding(QIODevice* AStream);
    static TEncoding* IdentifyEncoding(const QString& AFileName);

    // Parses the input once and delivers the events. With AResetPosition the text is read
    // from its start, otherwise from where the last Read stopped. Empty input or input of
    // only whitespace delivers nothing.
    void Read(bool AResetPosition = true);
    // From inside an OnRead callback: no further events up to the end of the container
    // being begun (in a jvaBegin event) or of the enclosing container (in a jvaAdd event),
    // that end included.
    void SkipContainer();

    uint32_t CurrentDepth() const { return FCurrentDepth; }
    // Characters consumed so far: the 1-based position of the current character.
    int64_t TotalReaded() const { return FTotalReaded; }
    const TQxJSONReadEvent& OnRead() const { return FOnRead; }
    void SetOnRead(TQxJSONReadEvent AValue) { FOnRead = std::move(AValue); }

    static constexpr uint32_t MaxDepth = 512;

private:
    void Init(QIODevice* AStream, bool AOwnsStream);
    void LoadText();
    class TParser;
    friend class TParser;

    QIODevice* FStream = nullptr; // the accessor's
    qint64 FStart = 0;            // stream position of the first character
    bool FTextLoaded = false;
    QString FText;       // the decoded input
    qsizetype FNext = 0; // index of the next unconsumed character of FText
    int64_t FTotalReaded = 0;
    uint32_t FCurrentDepth = 0;
    uint32_t FSkipLevel = 0;
    TQxJSONReadEvent FOnRead;
};

class TQxJSONWriter : public TQxJSONAccessor
{
public:
    // Writes UTF-8 without byte-order mark to the stream and opens the top container at once.
    TQxJSONWriter(TQxJSONContainerType ARoot, QIODevice* AStream, bool AOwnsStream);
    // Writes a file (a relative name is resolved against the program folder) through a
    // temporary file that replaces the old one at Close(), or when the writer is
    // destroyed other than by an exception.
    TQxJSONWriter(TQxJSONContainerType ARoot, const QString& AFileName);
    // Writes to a new, empty UTF-8 stream handed to AOutput; the caller keeps it beyond
    // the writer.
    static std::unique_ptr<TQxJSONWriter> CreateToString(TQxJSONContainerType ARoot,
                                                         std::unique_ptr<QBuffer>& AOutput);
    // Closes what is open and hands the text to the stream or file, as Close() does but
    // without reporting failures. When an exception ends the writer's scope, a file is
    // not replaced (the old one stays).
    ~TQxJSONWriter() override;

    // Closes every open container, writes out the text and completes the file or stream.
    // The writer takes nothing more afterwards.
    void Close();

    void WriteObject(const QString& AName, TQxJSONContainerAction AAction);
    void WriteArray(const QString& AName, TQxJSONContainerAction AAction);
    void WriteObjectBegin(const QString& AName) { WriteObject(AName, jvaBegin); }
    void WriteObjectEnd() { WriteObject(QString(), jvaEnd); }
    void WriteArrayBegin(const QString& AName) { WriteArray(AName, jvaBegin); }
    void WriteArrayEnd() { WriteArray(QString(), jvaEnd); }
    // Integral values within the 64-bit range are written as integers, every other value
    // in its shortest round-trip form; NaN and infinity raise EInvalidOp.
    void WriteNumber(const QString& AName, long double AValue);
    void WriteString(const QString& AName, const QString& AValue);
    void WriteBoolean(const QString& AName, bool AValue);
    void WriteNull(const QString& AName);
    // By kind; AAction matters only for containers. The value is converted to the kind.
    void Write(TQxJSONValueAction AAction, TQxJSONValueType AType, const QString& AName,
               const TQxVariant& AValue);
    // Closes the ACount innermost open containers, all of them when ACount is negative.
    void WriteContainerEnd(int ACount);

    const TQxIndentString& Indent() const { return FIndent; }
    void SetIndent(const TQxIndentString& AValue) { FIndent = AValue; }

private:
    void Init(TQxJSONContainerType ARoot);
    void LineBreak();
    void Prefix(const QString& AName);
    void WriteContainer(TQxJSONContainerType AType, const QString& AName, TQxJSONContainerAction AAction);
    void AppendQuoted(const QString& AText, bool AName);
    void Flush(bool AAll);

    TQxIndentString FIndent = QStringLiteral("\t");
    QList<TQxJSONContainerType> FLevels;
    bool FFirstItem = false;
    bool FRootOpen = false;
    bool FClosed = false;
    QString FOut; // text not yet handed to the accessor
};

// ---------------------------------------------------------------------------------------
// Values

class TQxJSONValues;
class TQxJSONContainer;
class TQxJSONFile;

// One value of a document: its kind, its member name and, for a scalar, its value.
class TQxJSONValue
{
public:
    TQxJSONValue(TQxJSONValues* AOwner, TQxJSONValueType AType);
    virtual ~TQxJSONValue();
    TQxJSONValue(const TQxJSONValue&) = delete;
    TQxJSONValue& operator=(const TQxJSONValue&) = delete;
    // Values come from a pool of fixed-size blocks: documents have many of them.
    static void* operator new(size_t ASize);
    static void operator delete(void* APointer, size_t ASize) noexcept;

    TQxJSONValueType ValueType() const { return FType; }
    TQxJSONValues* Owner() const { return FOwner; }
    // The container whose items hold this value; nullptr for a root.
    TQxJSONContainer* Container() const;
    // Position in the owner's items; setting it moves the value there.
    qsizetype Index() const;
    void SetIndex(qsizetype AValue);

    // The stored name when the value sits in an object, otherwise empty.
    QString Name() const;
    void SetName(const QString& AValue);

    // The scalar value; unassigned for containers and nulls. Storing works only for
    // numbers, texts and Booleans (the kind stays: a text stored in a number stays a text).
    const TQxVariant& Value() const { return FValue; }
    void SetValue(const TQxVariant& AValue);
    const TQxVariant& AsVariant() const { return FValue; }
    void SetAsVariant(const TQxVariant& AValue) { SetValue(AValue); }

    QString AsString() const { return FValue.ToString(); }
    void SetAsString(const QString& AValue) { SetValue(AValue); }
    int64_t AsInteger() const { return FValue.ToInteger(); }
    void SetAsInteger(int64_t AValue) { SetValue(static_cast<long long>(AValue)); }
    double AsFloat() const { return FValue.ToFloat(); }
    void SetAsFloat(double AValue) { SetValue(AValue); }
    bool AsBoolean() const { return FValue.ToBoolean(); }
    void SetAsBoolean(bool AValue) { SetValue(AValue); }
    // The value holds whole seconds since 1970-01-01 00:00 UTC; read and written as local
    // date and time.
    TDateTime AsDateTime() const;
    void SetAsDateTime(TDateTime AValue);
    // A text that is no version raises EConvertError.
    TQxVersion AsVersion() const;
    void SetAsVersion(const TQxVersion& AValue);
    // Hexadecimal text, two upper-case digits per byte.
    TQxBinaryData AsBinary() const;
    void SetAsBinary(const TQxBinaryData& AValue);

    bool IsContainer() const { return FType == jvtObject || FType == jvtArray; }
    bool IsRoot() const;
    // 0 for a scalar; for a container the number of all values below it.
    virtual qsizetype ChildCount() const { return 0; }
    // AsString for a scalar, the JSON text for a container.
    virtual QString ToString() const;

    // Takes ADestination's place (collection and index) and frees ADestination.
    void OverrideMove(TQxJSONValue* ADestination);

    // The class name, the origin of the value's exceptions.
    virtual const char* ClassName() const { return "TQxJSONValue"; }

private:
    friend class TQxJSONValues;
    friend class TQxJSONFile;
    TQxJSONValueType FType;
    QString FName;
    TQxVariant FValue;
    TQxJSONValues* FOwner;
};

// The items of an object or array, in order. The collection owns them. Name lookups
// compare without regard to case; AMaxDepth 1 means direct items only, greater depths
// search child containers too, an item before its children.
class TQxJSONValues
{
public:
    explicit TQxJSONValues(TQxJSONContainer* AOwner) : FOwner(AOwner) {}
    ~TQxJSONValues();
    TQxJSONValues(const TQxJSONValues&) = delete;
    TQxJSONValues& operator=(const TQxJSONValues&) = delete;

    TQxJSONContainer* Owner() const { return FOwner; }
    qsizetype Count() const { return FItems.size(); }
    // An index outside 0..Count()-1 raises EListError.
    TQxJSONValue* Items(qsizetype AIndex) const;
    TQxJSONValue* operator[](qsizetype AIndex) const { return Items(AIndex); }
    QList<TQxJSONValue*>::const_iterator begin() const { return FItems.cbegin(); }
    QList<TQxJSONValue*>::const_iterator end() const { return FItems.cend(); }
    // The JSON text of the owning container.
    QString ToString() const;

    TQxJSONValue* Add(TQxJSONValueType AType);
    TQxJSONValue* Add(TQxJSONValueType AType, const QString& AName);
    TQxJSONValue* Add(TQxJSONValueType AType, const QString& AName, const TQxVariant& AValue);
    TQxJSONContainer* AddObject(const QString& AName);
    TQxJSONContainer* AddArray(const QString& AName);
    TQxJSONValue* AddNumber(const QString& AName, double AValue);
    // AValue rounded to a multiple of 10 to the power APrecision (-2: hundredths), halves
    // away from zero, by its decimal digits.
    TQxJSONValue* AddNumber(const QString& AName, double AValue, int APrecision);
    TQxJSONValue* AddString(const QString& AName, const QString& AValue);
    TQxJSONValue* AddBoolean(const QString& AName, bool AValue);
    TQxJSONValue* AddNull(const QString& AName);
    TQxJSONValue* Insert(qsizetype AIndex, TQxJSONValueType AType);
    void Delete(qsizetype AIndex);
    void Clear();

    TQxJSONValue* FindByName(const QString& AName, int AMaxDepth = 1) const;
    // FindByName, raising EQxJSONValuesError when nothing is found.
    TQxJSONValue* GetByName(const QString& AName, int AMaxDepth = 1) const;
    bool Exists(const QString& AName, int AMaxDepth = 1) const
    {
        return FindByName(AName, AMaxDepth) != nullptr;
    }
    // Some item's value equals AValue (variant comparison).
    bool ValueExists(const TQxVariant& AValue) const;
    // Some item's AsString equals AValue, case ignored.
    bool ValueExists(const QString& AValue) const;

    // The direct item named AName, added with AType when there is none (the kind of an
    // existing item is not compared).
    TQxJSONValue* AddOrGetByName(const QString& AName, TQxJSONValueType AType);
    // An existing scalar of that name raises EInvalidCast.
    TQxJSONContainer* AddOrGetObject(const QString& AName);
    TQxJSONContainer* AddOrGetArray(const QString& AName);
    TQxJSONValue* AddOrSetValue(const QString& AName, TQxJSONValueType AType, const TQxVariant& AValue);
    TQxJSONValue* AddOrSetString(const QString& AName, const QString& AValue);
    TQxJSONValue* AddOrSetInteger(const QString& AName, int64_t AValue);
    TQxJSONValue* AddOrSetFloat(const QString& AName, double AValue);
    TQxJSONValue* AddOrSetBoolean(const QString& AName, bool AValue);
    // Whole seconds between AValue and 1970-01-01 00:00 (truncated), no time-zone conversion.
    TQxJSONValue* AddOrSetDateTime(const QString& AName, TDateTime AValue);
    TQxJSONValue* AddOrSetVersion(const QString& AName, const TQxVersion& AValue);
    TQxJSONValue* AddOrSetBinary(const QString& AName, const TQxBinaryData& AValue);

    // The value of the direct item named AName converted, or ADefault when there is none.
    TQxVariant VariantValue(const QString& AName, const TQxVariant& ADefault) const;
    QString StringValue(const QString& AName, const QString& ADefault) const;
    int64_t IntegerValue(const QString& AName, int64_t ADefault) const;
    double FloatValue(const QString& AName, double ADefault) const;
    bool BooleanValue(const QString& AName, bool ADefault) const;
    // 1970-01-01 00:00 plus the stored seconds; no time-zone conversion.
    TDateTime DateTimeValue(const QString& AName, TDateTime ADefault) const;
    TQxVersion VersionValue(const QString& AName, const TQxVersion& ADefault) const;
    TQxBinaryData BinaryValue(const QString& AName, const TQxBinaryData& ADefault) const;

    // Name index of an object's items, built on request and kept current.
    bool HasIndex() const { return FIndex != nullptr; }
    void GenerateIndex(TQxJSONIndexOptions AOptions = {});
    void DropIndex();
    // The first item under the key of AName; builds an index with empty options when
    // there is none. In an array, where no index exists, nothing is found.
    TQxJSONValue* FindIndexed(const QString& AName);
    TQxJSONValue* GetIndexed(const QString& AName);

private:
    friend class TQxJSONValue;
    friend class TQxJSONFile;
    TQxJSONValue* Append(TQxJSONValue* AValue);
    void Detach(TQxJSONValue* AValue); // removes it from the list and the index
    QString IndexKey(const QString& AName) const;
    void IndexAdd(TQxJSONValue* AValue);
    void IndexRemove(TQxJSONValue* AValue, const QString& AName);

    TQxJSONContainer* FOwner;
    QList<TQxJSONValue*> FItems;
    std::unique_ptr<QHash<QString, QList<TQxJSONValue*>>> FIndex;
    TQxJSONIndexOptions FIndexOptions;
};

// An object or an array.
class TQxJSONContainer : public TQxJSONValue
{
public:
    TQxJSONContainer(TQxJSONValues* AOwner, TQxJSONValueType AType);
    ~TQxJSONContainer() override;

    TQxJSONValues& Values() { return FValues; }
    const TQxJSONValues& Values() const { return FValues; }
    qsizetype ChildCount() const override;
    QString ToString() const override;
    const char* ClassName() const override { return "TQxJSONContainer"; }
    // The first item that is a container, or nullptr.
    TQxJSONContainer* FirstContainer() const;

    // Iterates over the items that are containers.
    class TContainerEnumerator
    {
    public:
        TContainerEnumerator(const TQxJSONValues* AValues, qsizetype AIndex);
        TQxJSONContainer* operator*() const;
        TContainerEnumerator& operator++();
        bool operator!=(const TContainerEnumerator& AOther) const { return FIndex != AOther.FIndex; }

    private:
        void SkipScalars();
        const TQxJSONValues* FValues;
        qsizetype FIndex;
    };
    TContainerEnumerator begin() const { return TContainerEnumerator(&FValues, 0); }
    TContainerEnumerator end() const { return TContainerEnumerator(&FValues, FValues.Count()); }

    // Writes the items into AWriter, created by the caller for this container's kind;
    // with AOwnsWriter the writer is closed and freed afterwards.
    void SaveToWriter(TQxJSONWriter* AWriter, bool AOwnsWriter);
    void SaveToStream(QIODevice* AStream);
    void SaveToFile(const QString& AFileName);
    QString SaveToString() const;

    // The value the query addresses, or nullptr; an invalid query raises EQxJSONValueError.
    TQxJSONValue* FindByQuery(const QString& AQuery);
    TQxJSONValue* FindByQuery(const QString& AFormat, std::initializer_list<TFormatArg> AArgs);
    // The same; nothing found raises EQxJSONValueError.
    TQxJSONValue* GetByQuery(const QString& AQuery);
    TQxJSONValue* GetByQuery(const QString& AFormat, std::initializer_list<TFormatArg> AArgs);

private:
    friend class TQxJSONFile;
    TQxJSONValues FValues;
};

// The top container of a document.
class TQxJSONRootContainer : public TQxJSONContainer
{
public:
    TQxJSONRootContainer(TQxJSONFile* AOwnerFile, TQxJSONValueType AType)
        : TQxJSONContainer(nullptr, AType), FOwnerFile(AOwnerFile)
    {
    }
    TQxJSONFile* OwnerFile() const { return FOwnerFile; }
    const char* ClassName() const override { return "TQxJSONRootContainer"; }

private:
    friend class TQxJSONFile;
    TQxJSONFile* FOwnerFile;
};

// ---------------------------------------------------------------------------------------
// Document

class TQxJSONFile;
using TQxJSONNotifyEvent = std::function<void(TQxJSONFile* ASender)>;
// Offered every value read or written; the handler may change action, kind, name and value.
using TQxJSONFileEvent =
    std::function<void(TQxJSONFile* ASender, TQxJSONAccessor* AAccessor, TQxJSONValueAction& AAction,
                       TQxJSONValueType& AType, QString& AName, TQxVariant& AValue)>;

// A JSON document: one root object or array, or nothing.
class TQxJSONFile
{
public:
    TQxJSONFile();
    ~TQxJSONFile();
    TQxJSONFile(const TQxJSONFile&) = delete;
    TQxJSONFile& operator=(const TQxJSONFile&) = delete;

    // The root; an empty document raises EQxJSONFileError.
    TQxJSONRootContainer* Root() const;
    bool IsEmpty() const { return FRoot == nullptr; }
    // A new empty root of that kind; fires OnNew.
    void New(TQxJSONContainerType ARoot);
    void Clear();

    // Replace the document by the text read. A failure raises EQxJSONFileError (the cause
    // as inner exception) and leaves the document as it was; a file that cannot be opened
    // raises its file error. Empty text or only whitespace gives an empty document.
    void LoadFromReader(TQxJSONReader* AReader, bool AOwnsReader);
    void LoadFromStream(QIODevice* AStream);
    void LoadFromFile(const QString& AFileName);
    void LoadFromString(const QString& ASource);

    // Writes the root; an empty document writes nothing. A failure raises
    // EQxJSONValueError with the cause as inner exception. SaveToFile writes through a
    // temporary file, so a failed save leaves the old file.
    void SaveToWriter(TQxJSONWriter* AWriter, bool AOwnsWriter);
    void SaveToStream(QIODevice* AStream);
    void SaveToFile(const QString& AFileName);
    QString SaveToString();
    QString ToString() { return SaveToString(); }

    TQxJSONValue* FindByQuery(const QString& AQuery);
    TQxJSONValue* GetByQuery(const QString& AQuery);

    TQxJSONOptions Options() const { return FOptions; }
    void SetOptions(TQxJSONOptions AValue) { FOptions = AValue; }
    const TQxIndentString& Indent() const { return FIndent; }
    void SetIndent(const TQxIndentString& AValue) { FIndent = AValue; }

    TQxJSONNotifyEvent OnNew;
    TQxJSONNotifyEvent OnLoadComplete;
    TQxJSONNotifyEvent OnSaveComplete;
    TQxJSONFileEvent OnLoad;
    TQxJSONFileEvent OnSave;

private:
    friend class TQxJSONContainer;
    std::unique_ptr<TQxJSONRootContainer> FRoot;
    TQxJSONOptions FOptions = TQxJSONOptions(joStrict) | joSaveEmptyContainers;
    TQxIndentString FIndent = QStringLiteral("\t");
};
