// XML documents: a tree of element, text, CDATA, comment and processing-instruction nodes
// with ordered attributes, read with QXmlStreamReader and written by our own writer.
//
// Names keep their spelling and are looked up without regard to the case of ASCII
// letters. Namespaces are not processed: "label:de" is an attribute named "label:de",
// whose NameSpace() is "label" and LocalName() "de".
//
// Reading detects the encoding from a byte-order mark or from the encoding named in the
// XML declaration (UTF-8, UTF-16, UTF-32, ISO-8859-1, Windows-1252 and US-ASCII; UTF-8
// when neither says otherwise). Documents with a document type declaration are refused,
// so no entity but the predefined ones and character references is ever expanded.
// Whitespace between child nodes is layout and is not kept, unless the element also holds
// other text (mixed content) or nothing but the whitespace.
#pragma once

#include "UQxExceptions.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

class QIODevice;

QX_DECLARE_EXCEPTION(EQxXMLError, EQxException)

// Text encoding of a document: the single-byte ISO-8859-1 ("ANSI"), UTF-8 or UTF-16;
// seAuto means "as detected or declared".
enum TQxXMLEncoding
{
    seAnsi,
    seUTF8,
    seUTF16,
    seAuto
};

enum TQxXMLNodeKind
{
    xnElement,     // name, attributes, child nodes
    xnText,        // character data (Value)
    xnCData,       // a CDATA section (Value)
    xnComment,     // a comment (Value)
    xnInstruction, // a processing instruction: target (Name) and data (Value)
    xnDeclaration  // the XML declaration in the prolog: attributes version, encoding, standalone
};

class TQxXMLElem;
class TQxXMLElems;

struct TQxXMLStore;

// One attribute. Attributes live in their element's attribute list and are used through
// references to it.
class TQxXMLProp
{
public:
    TQxXMLProp(const TQxXMLProp&) = delete;
    TQxXMLProp& operator=(const TQxXMLProp&) = delete;
    TQxXMLProp(TQxXMLProp&&) noexcept = default;
    TQxXMLProp& operator=(TQxXMLProp&&) noexcept = default;

    const QString& Name() const { return FNameRef ? *FNameRef : FName; }
    void SetName(const QString& AName)
    {
        FName = AName;
        FNameRef = nullptr;
    }
    QString Value() const { return FOwn ? *FOwn : FView.toString(); }
    // The value without a copy; valid until the attribute changes.
    QStringView ValueView() const { return FOwn ? QStringView(*FOwn) : FView; }
    void SetValue(const QString& AValue);
    // The part of the name before its first colon; empty when the name has none.
    QStringView NameSpace() const;
    // The part of the name after its first colon; the whole name when it has none.
    QStringView LocalName() const;

private:
    friend class TQxXMLProps;
    friend struct TQxXMLStore;
    TQxXMLProp() = default;
    TQxXMLProp(const QString& AName, const QString& AValue)
        : FName(AName), FOwn(std::make_unique<QString>(AValue))
    {
    }

    // Name and value as read are in the document's store; a name or value set afterwards
    // (or of an attribute that left its document) is the attribute's own.
    const QString* FNameRef = nullptr;
    QString FName;
    QStringView FView;
    std::unique_ptr<QString> FOwn;
};

// The attributes of an element, in document order. References and pointers to attributes
// stay valid until the next attribute is added or removed.
class TQxXMLProps
{
public:
    TQxXMLProps() = default;
    TQxXMLProps(const TQxXMLProps&) = delete;
    TQxXMLProps& operator=(const TQxXMLProps&) = delete;

    qsizetype Count() const { return FShared ? FSharedCount : qsizetype(FOwn.size()); }
    // An index outside 0..Count()-1 raises EListError.
    TQxXMLProp& Item(qsizetype AIndex);
    const TQxXMLProp& Item(qsizetype AIndex) const;
    TQxXMLProp& operator[](qsizetype AIndex) { return Item(AIndex); }
    const TQxXMLProp& operator[](qsizetype AIndex) const { return Item(AIndex); }

    // The first attribute of that name (ASCII case ignored), or nullptr.
    TQxXMLProp* ItemNamed(QStringView AName);
    const TQxXMLProp* ItemNamed(QStringView AName) const;
    bool Exists(QStringView AName) const { return ItemNamed(AName) != nullptr; }
    // The value of the first attribute of that name, or ADefault when there is none.
    QString Value(QStringView AName, const QString& ADefault = QString()) const;

    // Appends an attribute, also when one of that name exists.
    TQxXMLProp& Add(const QString& AName, const QString& AValue);
    // Sets the value of the first attribute of that name, appending one when missing.
    TQxXMLProp& SetValue(const QString& AName, const QString& AValue);
    void Delete(qsizetype AIndex);
    // Removes the first attribute of that name; false when there is none.
    bool Remove(QStringView AName);
    void Clear();

    TQxXMLProp* begin() { return Data(); }
    TQxXMLProp* end() { return Data() + Count(); }
    const TQxXMLProp* begin() const { return Data(); }
    const TQxXMLProp* end() const { return Data() + Count(); }

private:
    friend class TQxSimpleXML;
    friend class TQxXMLElems;
    TQxXMLProp* Data() const { return FShared ? FShared : const_cast<TQxXMLProp*>(FOwn.data()); }
    // Gives the list attributes of its own before it changes in size.
    void Detach();

    // Attributes as read sit in the document's store; a list gets its own on the first
    // change of its size, or when its element leaves the document.
    TQxXMLProp* FShared = nullptr;
    qsizetype FSharedCount = 0;
    std::vector<TQxXMLProp> FOwn;
};

// The child nodes of an element (or the nodes of a document's prolog), in document order.
// The list owns its nodes.
class TQxXMLElems
{
public:
    explicit TQxXMLElems(TQxXMLElem* AParent) : FParent(AParent) {}
    ~TQxXMLElems();
    TQxXMLElems(const TQxXMLElems&) = delete;
    TQxXMLElems& operator=(const TQxXMLElems&) = delete;

    // The element whose children these are; nullptr for a prolog.
    TQxXMLElem* Parent() const { return FParent; }

    qsizetype Count() const { return FItems.size(); }
    // An index outside 0..Count()-1 raises EListError.
    TQxXMLElem* Item(qsizetype AIndex) const;
    TQxXMLElem* operator[](qsizetype AIndex) const { return Item(AIndex); }
    // The first element node of that name (ASCII case ignored), or nullptr.
    TQxXMLElem* ItemNamed(QStringView AName) const;
    // The number of element nodes among the items.
    qsizetype ElementCount() const;
    qsizetype IndexOf(const TQxXMLElem* ANode) const { return FItems.indexOf(ANode); }

    // Appends a new element; a non-empty AValue becomes its text.
    TQxXMLElem* Add(const QString& AName, const QString& AValue = QString());
    TQxXMLElem* AddText(const QString& AValue);
    TQxXMLElem* AddCData(const QString& AValue);
    TQxXMLElem* AddComment(const QString& AValue);
    TQxXMLElem* AddInstruction(const QString& ATarget, const QString& AData);
    // Inserts a new element at AIndex (0..Count()).
    TQxXMLElem* Insert(qsizetype AIndex, const QString& AName, const QString& AValue = QString());

    // Takes over a node that belongs to no list (see Extract) and appends or inserts it.
    TQxXMLElem* Add(std::unique_ptr<TQxXMLElem> ANode);
    TQxXMLElem* Insert(qsizetype AIndex, std::unique_ptr<TQxXMLElem> ANode);
    // Removes the node from the list without destroying it; the caller owns it then.
    std::unique_ptr<TQxXMLElem> Extract(qsizetype AIndex);
    std::unique_ptr<TQxXMLElem> Extract(TQxXMLElem* ANode);

    // Removes and destroys the node.
    void Delete(qsizetype AIndex);
    // Removes and destroys the node; false when it is not in this list.
    bool Remove(TQxXMLElem* ANode);
    // Moves the node at ACurIndex to ANewIndex.
    void Move(qsizetype ACurIndex, qsizetype ANewIndex);
    void Clear();

    QList<TQxXMLElem*>::const_iterator begin() const { return FItems.cbegin(); }
    QList<TQxXMLElem*>::const_iterator end() const { return FItems.cend(); }

private:
    friend class TQxSimpleXML;
    friend class TQxXMLElem;
    TQxXMLElem* Adopt(qsizetype AIndex, std::unique_ptr<TQxXMLElem> ANode);
    TQxXMLElem* TakeAt(qsizetype AIndex);
    void CheckIndex(qsizetype AIndex) const;
    void AppendLoaded(TQxXMLElem* ANode); // loader: no checks

    TQxXMLElem* FParent;
    QList<TQxXMLElem*> FItems;
};

// One node of a document.
class TQxXMLElem
{
public:
    explicit TQxXMLElem(TQxXMLNodeKind AKind = xnElement, const QString& AName = QString(),
                        const QString& AValue = QString());
    ~TQxXMLElem();
    TQxXMLElem(const TQxXMLElem&) = delete;
    // Nodes come from a pool of fixed-size blocks: documents have many of them.
    static void* operator new(size_t ASize);
    static void operator delete(void* APointer, size_t ASize) noexcept;
    TQxXMLElem& operator=(const TQxXMLElem&) = delete;

    TQxXMLNodeKind Kind() const { return FKind; }
    // An ordinary element (not a text, CDATA, comment or instruction node).
    bool IsElement() const { return FKind == xnElement; }

    // The element name, or the target of an instruction; "xml" for the declaration;
    // empty for text, CDATA and comments.
    const QString& Name() const { return FNameRef ? *FNameRef : FName; }
    void SetName(const QString& AName)
    {
        FName = AName;
        FNameRef = nullptr;
    }
    QStringView NameSpace() const;
    QStringView LocalName() const;

    // An element's text: the values of its text and CDATA children joined in order.
    // Any other node: its own content.
    QString Value() const;
    // The content of a text, CDATA, comment or instruction node without a copy, valid
    // until the node changes; empty for an element.
    QStringView ContentView() const { return FInText ? FView : QStringView(FValue); }
    // An element: its text and CDATA children are replaced by one text node that takes
    // the place of the first of them (at the end when there was none; none for an empty
    // value). Any other node: its content.
    void SetValue(const QString& AValue);

    TQxXMLProps& Properties() { return FProps; }
    const TQxXMLProps& Properties() const { return FProps; }
    // Child nodes. Only elements have children: adding to the list of another kind of
    // node raises EQxXMLError.
    TQxXMLElems& Items() { return FItems; }
    const TQxXMLElems& Items() const { return FItems; }
    qsizetype ItemCount() const { return FItems.Count(); }

    // The list that holds this node, nullptr for a root or a node of no list.
    TQxXMLElems* Owner() const { return FOwner; }
    // The element that holds this node among its children, nullptr when there is none.
    TQxXMLElem* Parent() const { return FOwner ? FOwner->Parent() : nullptr; }

    // Removes attributes, children and text of an element (its name stays).
    void Clear();

private:
    friend class TQxXMLElems;
    friend class TQxSimpleXML;

    // Gives the node a copy of the name and content it refers to in the document's store.
    void OwnContent();

    TQxXMLNodeKind FKind;
    bool FInText = false;              // the content as read: FView, a piece of the document's store
    const QString* FNameRef = nullptr; // the name as read, in the document's store
    QString FName;
    QString FValue;
    QStringView FView;
    TQxXMLProps FProps;
    TQxXMLElems FItems;
    TQxXMLElems* FOwner = nullptr;
};

// An XML document: prolog (declaration, comments, instructions), one root element, and
// the comments and instructions after it.
class TQxSimpleXML
{
public:
    TQxSimpleXML();
    ~TQxSimpleXML();
    TQxSimpleXML(const TQxSimpleXML&) = delete;
    TQxSimpleXML& operator=(const TQxSimpleXML&) = delete;

    TQxXMLElem& Root() { return *FRoot; }
    const TQxXMLElem& Root() const { return *FRoot; }
    TQxXMLElems& Prolog() { return *FProlog; }
    const TQxXMLElems& Prolog() const { return *FProlog; }
    // Comments and instructions after the root element.
    TQxXMLElems& Epilog() { return *FEpilog; }
    // The XML declaration of the prolog, or nullptr.
    TQxXMLElem* Declaration() const;
    // The XML declaration, created with version 1.0 at the start of the prolog when missing.
    TQxXMLElem& ForceDeclaration();

    // The encoding used for saving when the declaration names none; set to seUTF8 on
    // creation and to the encoding found by every load.
    TQxXMLEncoding DefaultEncoding() const { return FDefaultEncoding; }
    void SetDefaultEncoding(TQxXMLEncoding AValue) { FDefaultEncoding = AValue; }
    // When true (the default) every save writes the name of DefaultEncoding into the
    // declaration's encoding attribute, creating the declaration when missing.
    bool SaveEncoding() const { return FSaveEncoding; }
    void SetSaveEncoding(bool AValue) { FSaveEncoding = AValue; }
    // Element children on lines of their own, indented by two blanks per level (default
    // true). Elements holding text keep their content on one line as it is.
    bool AutoIndent() const { return FAutoIndent; }
    void SetAutoIndent(bool AValue) { FAutoIndent = AValue; }

    // Empties root (its name stays), prolog and epilog.
    void Clear();

    // Replace the document by the one read. On failure (EQxXMLError, or the file error of
    // LoadFromFile) the document stays as it was.
    void LoadFromStream(QIODevice* AStream);
    void LoadFromFile(const QString& AFileName);
    void LoadFromBytes(const QByteArray& AData);
    // Text that is already decoded; an encoding named in its declaration only sets
    // DefaultEncoding.
    void LoadFromString(const QString& AText);

    // Writes the document in the encoding its declaration names, or DefaultEncoding
    // without one. A document in a single-byte encoding that holds characters outside it
    // is written as UTF-8 and its declaration names UTF-8.
    void SaveToStream(QIODevice* AStream);
    // Writes through a temporary file that replaces the old one only when complete.
    void SaveToFile(const QString& AFileName);
    QByteArray SaveToBytes();
    // The document's text, with the declaration as a save would write it.
    QString SaveToString();

    // Maximum nesting depth of elements accepted when reading.
    static constexpr int MaxDepth = 512;

private:
    void Load(const QByteArray* ABytes, const QString* AText);
    // The text of a save and, in ACodec, the encoding to write it in.
    QString BuildText(int& ACodec);

    std::unique_ptr<TQxXMLStore> FStore; // outlives the nodes that refer to it
    std::unique_ptr<TQxXMLElems> FProlog;
    std::unique_ptr<TQxXMLElem> FRoot;
    std::unique_ptr<TQxXMLElems> FEpilog;
    TQxXMLEncoding FDefaultEncoding = seUTF8;
    bool FSaveEncoding = true;
    bool FAutoIndent = true;
};
