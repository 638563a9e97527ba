// Parser of the Pascal script dialect: builds the syntax tree and resolves names.
#include "PascalParser.h"

#include "PascalLexer.h"
#include "PascalNodes.h"

#include "UQxFormat.h"

#include <limits>

using K = TPascalValue::Kind;
using R = TPascalRuntime;

namespace {

// Each name a scope can hold is one of these four kinds, and the kind decides which fields of
// TSymbol carry meaning.
enum class TSymKind
{
    Var,
    Const,
    Type,
    Routine
};

// A declared name as the parser sees it. Var uses Level, Index, ByRef and Type; Const uses Value;
// Type uses Type; Routine uses Routine. Enumeration names are stored as Const with only Value set.
struct TSymbol
{
    TSymKind Kind = TSymKind::Var;
    // The level of the frame that holds a variable's slot: 0 for globals, the routine's Level for
    // its parameters, Result and locals.
    int Level = 0;
    // The position in the frame's slot list, as returned by NewSlot.
    int Index = 0;
    // Set only for var and out parameters; VarNode copies it into the node, and AppendStmt
    // compares it when matching a variable.
    bool ByRef = false;
    TPascalTypeRef Type;
    TPascalValue Value;
    TPascalRoutine* Routine = nullptr;
};

// One level of name lookup. FindSymbol walks Parent links from the innermost scope outwards.
// Except handlers build a scope that copies Level, Routine and Slots of the enclosing one, so the
// handler's variable is visible only in the handler but is stored in the same frame.
struct TScope
{
    TScope* Parent = nullptr;
    int Level = 0;
    // Null in the global scope; ParseExit and EnclosingFunction use it to find the function whose
    // result is being set.
    TPascalRoutine* Routine = nullptr;
    // Points at FProgram.GlobalTypes for the global scope or at the routine's SlotTypes; NewSlot
    // appends here, so each frame's slot indexes count up from 0.
    std::vector<TPascalTypeRef>* Slots = nullptr;
    // Keyed by the upper-cased name, which makes every lookup case-insensitive.
    std::map<QString, TSymbol> Symbols;
};

// Builds a fresh type on each call; Bits and Signed default to a signed 32-bit value and only
// matter for integer and real kinds.
TPascalTypeRef MakeType(TPascalTypeKind AKind, const QString& AName, int ABits = 32, bool ASigned = true)
{
    auto T = std::make_shared<TPascalType>();
    T->Kind = AKind;
    T->Name = AName;
    T->Bits = ABits;
    T->Signed = ASigned;
    return T;
}

// Built on the first call by a function-local static and shared afterwards. Keys are upper case,
// while Name keeps the spelling to show, so "AnsiString" is found as ANSISTRING and shows as
// String.
const std::map<QString, TPascalTypeRef>& BuiltinTypes()
{
    static const std::map<QString, TPascalTypeRef> Types = [] {
        std::map<QString, TPascalTypeRef> M;
        auto Int = [&](const char* AName, int ABits, bool ASigned) {
            // The key is upper case for lookup; the type's Name keeps the given spelling for
            // messages.
            M[QString::fromLatin1(AName).toUpper()] =
                MakeType(TPascalTypeKind::Integer, QString::fromLatin1(AName), ABits, ASigned);
        };
        Int("Integer", 32, true);
        Int("LongInt", 32, true);
        Int("Cardinal", 32, false);
        Int("LongWord", 32, false);
        Int("DWord", 32, false);
        Int("ShortInt", 8, true);
        Int("SmallInt", 16, true);
        Int("Byte", 8, false);
        Int("Word", 16, false);
        Int("Int64", 64, true);
        // NativeInt is 64 bits here whatever the machine's pointer size.
        Int("NativeInt", 64, true);
        auto Alias = [&](const char* AName, TPascalTypeKind AKind, const char* AShown) {
            M[QString::fromLatin1(AName).toUpper()] = MakeType(AKind, QString::fromLatin1(AShown));
        };
        Alias("Boolean", TPascalTypeKind::Boolean, "Boolean");
        Alias("String", TPascalTypeKind::String, "String");
        Alias("AnsiString", TPascalTypeKind::String, "String");
        Alias("WideString", TPascalTypeKind::String, "String");
        Alias("UnicodeString", TPascalTypeKind::String, "String");
        Alias("ShortString", TPascalTypeKind::String, "String");
        Alias("Char", TPascalTypeKind::Char, "Char");
        Alias("AnsiChar", TPascalTypeKind::Char, "Char");
        Alias("WideChar", TPascalTypeKind::Char, "Char");
        // Reals: Bits is the size of the type's storage (SizeOf); only Extended holds more
        // than a double.
        auto Real = [&](const char* AName, const char* AShown, int ABits) {
            M[QString::fromLatin1(AName).toUpper()] =
                MakeType(TPascalTypeKind::Double, QString::fromLatin1(AShown), ABits);
        };
        // Real is an alias with the shown name Double; Extended, with 80 bits, is the only real
        // kind wider than a double's storage.
        Real("Double", "Double", 64);
        Real("Real", "Double", 64);
        Real("Extended", "Extended", 80);
        Real("Single", "Single", 32);
        // Currency is kept as a real of 64 bits, so SizeOf(Currency) gives 8.
        Real("Currency", "Currency", 64);
        Alias("Variant", TPascalTypeKind::Variant, "Variant");
        Alias("OleVariant", TPascalTypeKind::Variant, "Variant");
        return M;
    }();
    return Types;
}

// Enumerations count as ordinal because they are Integer-kind types with IsEnum set.
bool IsOrdinalType(const TPascalType& T)
{
    return T.Kind == TPascalTypeKind::Integer || T.Kind == TPascalTypeKind::Char ||
           T.Kind == TPascalTypeKind::Boolean;
}

// A recursive descent parser over a token list read in full up front. Declarations fill scopes and
// FProgram as they are read; calls to routines not yet declared are collected and bound in Finish,
// which also checks bodies and sets up the global slots.
class TParser
{
public:
    // Tokenizes the whole source at once; the global scope is level 0 and its variables get slots
    // in FProgram.GlobalTypes.
    TParser(const QString& ASource, TPascalProgram& AProgram,
            const std::vector<const TPascalAdapter*>& AAdapters)
        : FTokens(PascalTokenize(ASource)), FProgram(AProgram), FAdapters(AAdapters)
    {
        FGlobal.Level = 0;
        FGlobal.Slots = &FProgram.GlobalTypes;
        FScope = &FGlobal;
    }

    void Run();

private:
    // Next never moves past the last token, so once the end is reached Cur keeps returning that
    // token and the parse loops see TPascalToken::End.
    std::vector<TPascalTokenInfo> FTokens;
    size_t FPos = 0;
    TPascalProgram& FProgram;
    const std::vector<const TPascalAdapter*>& FAdapters;
    TScope FGlobal;
    // The innermost scope; it points at TScope objects living on the stack of ParseRoutine or
    // ParseTry, which set it back before they return.
    TScope* FScope;
    // Counted up by TNestGuard in ParseType, ParseRoutine, ParseStatement, ParseExpression and
    // ParseFactor, so it bounds the parser's recursion depth.
    int FNesting = 0;
    // The number of enclosing while, repeat and for bodies; Break and Continue are rejected while
    // it is 0.
    int FLoops = 0;
    // True only while the interface part is parsed; ParseRoutine then treats every routine heading
    // as a forward declaration.
    bool FInterface = false;
    // Calls to names not known when parsed; Finish looks each up in GlobalRoutines, checks its
    // arguments and stores the routine.
    std::vector<TPascalCallExpr*> FLateCalls;
    // Pairs of global slot index and constant initial value; Finish writes them over the default
    // values.
    std::vector<std::pair<int, TPascalValue>> FGlobalInits;

    // ---- tokens

    const TPascalTokenInfo& Cur() const { return FTokens[FPos]; }
    // Clamped to the last token, so looking ahead near the end never reads past the list.
    const TPascalTokenInfo& Peek(size_t AOffset = 1) const
    {
        return FTokens[std::min(FPos + AOffset, FTokens.size() - 1)];
    }
    void Next()
    {
        if (FPos + 1 < FTokens.size())
            ++FPos;
    }
    // Compares against the upper-cased token text, so keywords match in any case; AWord must be
    // given in upper case. Reserved status is not checked here.
    bool IsKeyword(const char* AWord) const
    {
        return Cur().Kind == TPascalToken::Identifier && Cur().Upper == QLatin1String(AWord);
    }
    bool IsSymbol(const char* ASymbol) const
    {
        return Cur().Kind == TPascalToken::Symbol && Cur().Text == QLatin1String(ASymbol);
    }
    // A reserved word is never an identifier, even where it would otherwise fit.
    bool IsIdentifier() const
    {
        return Cur().Kind == TPascalToken::Identifier && !PascalIsReserved(Cur().Upper);
    }
    bool AcceptKeyword(const char* AWord)
    {
        if (!IsKeyword(AWord))
            return false;
        Next();
        return true;
    }
    bool AcceptSymbol(const char* ASymbol)
    {
        if (!IsSymbol(ASymbol))
            return false;
        Next();
        return true;
    }

    // Text of a token for error messages: the end of input gets a fixed phrase, string literals
    // are put back in quotes.
    static QString TokenText(const TPascalTokenInfo& T)
    {
        switch (T.Kind) {
        case TPascalToken::End:
            return QStringLiteral("Ende des Textes");
        case TPascalToken::String:
            return u'\'' + T.Text + u'\'';
        default:
            return T.Text;
        }
    }

    // Every failure is an EPascalSyntaxError carrying a line and column; [[noreturn]] lets callers
    // use these where a value would be returned.
    [[noreturn]] void Fail(const QString& AText) const { Fail(AText, Cur()); }
    [[noreturn]] void Fail(const QString& AText, const TPascalTokenInfo& AToken) const
    {
        throw EPascalSyntaxError(AText, AToken.Line, AToken.Column);
    }
    // For errors found after a node is built, reported at the node's own position rather than at
    // the current token.
    [[noreturn]] void FailAt(const QString& AText, const TPascalNode& ANode) const
    {
        throw EPascalSyntaxError(AText, ANode.Line, ANode.Column);
    }
    [[noreturn]] void Expected(const QString& AWhat) const
    {
        Fail(Format(QStringLiteral("\"%s\" erwartet, aber \"%s\" gefunden"), AWhat, TokenText(Cur())));
    }
    void ExpectKeyword(const char* AWord)
    {
        if (!AcceptKeyword(AWord))
            Expected(QString::fromLatin1(AWord).toLower());
    }
    void ExpectSymbol(const char* ASymbol)
    {
        if (!AcceptSymbol(ASymbol))
            Expected(QString::fromLatin1(ASymbol));
    }
    // Returns the spelling as written (Text), not the upper-cased form; callers upper-case it
    // themselves for lookups.
    QString ExpectIdentifier()
    {
        if (!IsIdentifier())
            Expected(QStringLiteral("Bezeichner"));
        QString Name = Cur().Text;
        Next();
        return Name;
    }

    // Every node built through this takes its line and column from the given token.
    template <class T> std::unique_ptr<T> NodeAt(const TPascalTokenInfo& AToken)
    {
        auto N = std::make_unique<T>();
        N->Line = AToken.Line;
        N->Column = AToken.Column;
        return N;
    }

    // Scoped counter of nesting: the destructor takes the count back when the guarded parse
    // returns or an exception leaves it.
    struct TNestGuard
    {
        TParser& P;
        explicit TNestGuard(TParser& AParser) : P(AParser)
        {
            // Past PascalMaxNesting the parse stops with an error instead of recursing further.
            if (++P.FNesting > PascalMaxNesting)
                P.Fail(QStringLiteral("Das Skript ist zu tief verschachtelt"));
        }
        ~TNestGuard() { --P.FNesting; }
    };

    // ---- names

    const TSymbol* FindSymbol(const QString& AUpper) const
    {
        // Innermost scope first, so a local name hides a global one of the same name. AUpper must
        // already be upper case.
        for (const TScope* S = FScope; S; S = S->Parent) {
            auto It = S->Symbols.find(AUpper);
            if (It != S->Symbols.end())
                return &It->second;
        }
        return nullptr;
    }

    // The script's own classes are searched first, then each adapter in order, then the system
    // adapter; the first match wins, so a script class hides an adapter class of the same name.
    const TPascalClass* FindClass(const QString& AName) const
    {
        if (const TPascalClass* C = FProgram.LocalClasses.FindClass(AName))
            return C;
        for (const TPascalAdapter* A : FAdapters)
            if (const TPascalClass* C = A->FindClass(AName))
                return C;
        return PascalSystemAdapter().FindClass(AName);
    }

    // ASystem is set only when no adapter has the name and the system adapter is asked; the result
    // may still be null. ParseDesignator uses the flag to mark a call as pure.
    const TPascalAdapter::TFunctionEntry* FindFunction(const QString& AName, bool& ASystem) const
    {
        ASystem = false;
        for (const TPascalAdapter* A : FAdapters)
            if (const auto* F = A->FindFunction(AName))
                return F;
        ASystem = true;
        return PascalSystemAdapter().FindFunction(AName);
    }

    // Adapters in order, then the system adapter; the first that knows the name wins.
    const TPascalValue* FindConstant(const QString& AName) const
    {
        for (const TPascalAdapter* A : FAdapters)
            if (const TPascalValue* V = A->FindConstant(AName))
                return V;
        return PascalSystemAdapter().FindConstant(AName);
    }

    // A type by name: declared types, built-in types, classes.
    TPascalTypeRef FindType(const QString& AName) const
    {
        // A declared name of any kind hides the built-in types and classes: if a variable is
        // called Byte, FindType("Byte") gives nullptr.
        const QString U = AName.toUpper();
        if (const TSymbol* S = FindSymbol(U))
            return S->Kind == TSymKind::Type ? S->Type : nullptr;
        auto It = BuiltinTypes().find(U);
        if (It != BuiltinTypes().end())
            return It->second;
        // A class used as a type gets a new Object type each time, naming and pointing at the
        // class.
        if (const TPascalClass* C = FindClass(AName)) {
            auto T = std::make_shared<TPascalType>();
            T->Kind = TPascalTypeKind::Object;
            T->Name = C->Name();
            T->Class = C;
            return T;
        }
        return nullptr;
    }

    // Duplicates are only checked in the current scope, so an inner declaration may shadow an
    // outer one but two in the same scope fail at the second one's token.
    void Declare(const QString& AName, TSymbol ASymbol, const TPascalTokenInfo& AToken)
    {
        const QString U = AName.toUpper();
        if (FScope->Symbols.count(U))
            Fail(Format(QStringLiteral("Bezeichner \"%s\" ist bereits deklariert"), AName), AToken);
        FScope->Symbols.emplace(U, std::move(ASymbol));
    }

    // Slots are handed out in order: in a function with two parameters, they get 0 and 1, Result
    // gets 2 and the first local 3.
    int NewSlot(const TPascalTypeRef& AType)
    {
        FScope->Slots->push_back(AType);
        return static_cast<int>(FScope->Slots->size()) - 1;
    }

    // ---- constants

    TPascalValue EvalConstant(const TPascalExpr& AExpr)
    {
        // Only expressions that report themselves constant are run now, in a context of their own;
        // a raise or runtime error turns into a syntax error at the expression's position.
        if (!AExpr.IsConstant())
            FailAt(QStringLiteral("Konstanter Ausdruck erwartet"), AExpr);
        TPascalContext Context(FProgram, 0, 1);
        try {
            return AExpr.Eval(Context);
        } catch (const TPascalRaise& E) {
            FailAt(PascalExceptionMessage(*E.Object), AExpr);
        } catch (const EPascalRuntimeError& E) {
            FailAt(E.ErrorText(), AExpr);
        } catch (const std::exception&) {
            FailAt(QxExceptionMessage(std::current_exception()), AExpr);
        }
    }

    TPascalValue ParseConstant()
    {
        const TPascalExprPtr E = ParseExpression();
        return EvalConstant(*E);
    }

    // Accepts Integer, Char or Boolean values and gives their integer through R::RawInt, so
    // 'A'..'Z' and False..True work as array bounds.
    int64_t ParseOrdinalConstant()
    {
        const TPascalTokenInfo At = Cur();
        const TPascalValue V = ParseConstant();
        if (V.GetKind() != K::Integer && V.GetKind() != K::Char && V.GetKind() != K::Boolean)
            Fail(QStringLiteral("Ordinale Konstante erwartet"), At);
        return R::RawInt(V);
    }

    // ---- types

    static int64_t ElementCount(const TPascalTypeRef& AType)
    {
        // The total number of elements of nested static arrays: array[1..3] of array[0..9] of X
        // gives 3 * 10 = 30; anything that is not a static array counts as 1.
        return AType && AType->Kind == TPascalTypeKind::StaticArray
                   ? (AType->High - AType->Low + 1) * ElementCount(AType->Elem)
                   : 1;
    }

    // Gives a type for a type denoter: array forms, a named type (with an optional string length),
    // or a subrange of constants.
    TPascalTypeRef ParseType()
    {
        TNestGuard Guard(*this);
        const TPascalTokenInfo At = Cur();
        // With "[" a static array with one or more index ranges; without it "array of T" is a
        // dynamic array.
        if (AcceptKeyword("ARRAY")) {
            if (AcceptSymbol("[")) {
                std::vector<std::pair<int64_t, int64_t>> Bounds;
                do {
                    int64_t Low = 0;
                    int64_t High = 0;
                    // A lone type name as the index, recognized by the "," or "]" right after it:
                    // array[Boolean], array[Byte], array[TColor].
                    if (IsIdentifier() && !IsSymbol("..") && Peek().Kind == TPascalToken::Symbol &&
                        (Peek().Text == QLatin1String(",") || Peek().Text == QLatin1String("]"))) {
                        // array[TEnum] / array[Boolean] / array[Byte]
                        const TPascalTypeRef IndexType = FindType(Cur().Text);
                        // Only ordinal types whose range fits are allowed: an enumeration,
                        // Boolean, Char or an integer of at most 16 bits, so array[Integer] fails.
                        if (!IndexType || !IsOrdinalType(*IndexType) ||
                            (IndexType->Kind == TPascalTypeKind::Integer && !IndexType->IsEnum &&
                             IndexType->Bits > 16))
                            Fail(QStringLiteral("Ungültiger Indextyp"));
                        Next();
                        Low = IndexType->IsEnum ? IndexType->Low : 0;
                        // The range comes from the type: an enumeration uses its own bounds,
                        // Boolean gives 0..1, Char 0..65535, and other integers 0..2^Bits-1, so
                        // Byte gives (1 << 8) - 1 = 255.
                        High = IndexType->IsEnum                             ? IndexType->High
                               : IndexType->Kind == TPascalTypeKind::Boolean ? 1
                               : IndexType->Kind == TPascalTypeKind::Char
                                   ? 0xFFFF
                                   : (int64_t(1) << IndexType->Bits) - 1;
                    } else {
                        Low = ParseOrdinalConstant();
                        ExpectSymbol("..");
                        High = ParseOrdinalConstant();
                    }
                    // High - Low + 1 elements must not exceed PascalMaxArrayLength; array[5..4]
                    // fails as reversed bounds.
                    if (High < Low || High - Low >= PascalMaxArrayLength)
                        Fail(QStringLiteral("Ungültige Grenzen des Arrays"), At);
                    Bounds.emplace_back(Low, High);
                } while (AcceptSymbol(","));
                ExpectSymbol("]");
                ExpectKeyword("OF");
                TPascalTypeRef Elem = ParseType();
                // Built from the last index range outwards so the first range ends up outermost:
                // array[1..2, 5..6] of T becomes array[1..2] of array[5..6] of T. Each step checks
                // the total elements so far, so the size limit applies to the whole array and not
                // to one dimension.
                for (auto It = Bounds.rbegin(); It != Bounds.rend(); ++It) {
                    if ((It->second - It->first + 1) * ElementCount(Elem) > PascalMaxArrayLength)
                        Fail(QStringLiteral("Das Array ist zu groß"), At);
                    auto T = std::make_shared<TPascalType>();
                    T->Kind = TPascalTypeKind::StaticArray;
                    T->Low = It->first;
                    T->High = It->second;
                    T->Elem = Elem;
                    Elem = T;
                }
                return Elem;
            }
            // "array of const" leaves Elem null, meaning elements of any kind.
            ExpectKeyword("OF");
            auto T = std::make_shared<TPascalType>();
            T->Kind = TPascalTypeKind::DynArray;
            if (AcceptKeyword("CONST"))
                T->Elem = nullptr; // array of const: any values
            else
                T->Elem = ParseType();
            return T;
        }
        // Enumeration types are accepted only directly after "=" in a type section, where
        // ParseTypeSection handles "(" before calling here.
        if (IsSymbol("(")) {
            Fail(QStringLiteral("Aufzählungstypen sind nur in einer type-Deklaration erlaubt"));
        }
        if (IsKeyword("RECORD") || IsKeyword("SET") || IsKeyword("CLASS") || IsSymbol("^"))
            Fail(Format(QStringLiteral("\"%s\" wird nicht unterstützt"), Cur().Text));
        // A name that is not directly followed by ".." is first tried as a type; a name followed
        // by ".." always starts a subrange.
        if (IsIdentifier() && !(Peek().Kind == TPascalToken::Symbol && Peek().Text == QLatin1String(".."))) {
            const QString Name = Cur().Text;
            TPascalTypeRef T = FindType(Name);
            // A known constant or variable name here begins a subrange expression such as N - 1..N
            // and falls through; any other unknown name is an error.
            if (!T) {
                // A constant starting a subrange: 1..10, 'a'..'z', Low..High.
                if (!FindSymbol(Cur().Upper) && !FindConstant(Name))
                    Fail(Format(QStringLiteral("Unbekannter Typ \"%s\""), Name));
            } else {
                Next();
                // string[n] is read, but the length is parsed only to be checked as a constant and
                // then dropped.
                if (T->Kind == TPascalTypeKind::String && AcceptSymbol("[")) {
                    ParseOrdinalConstant(); // string[n]: the length is not kept
                    ExpectSymbol("]");
                }
                return T;
            }
        }
        // Subrange: low..high of an ordinal type.
        const TPascalTokenInfo LowAt = Cur();
        const TPascalValue Low = ParseConstant();
        ExpectSymbol("..");
        const TPascalValue High = ParseConstant();
        // Char bounds such as 'a'..'z' give plain Char; Boolean bounds fail because only Integer
        // is accepted after this.
        if (Low.GetKind() == K::Char && High.GetKind() == K::Char)
            return BuiltinTypes().at(QStringLiteral("CHAR"));
        if (Low.GetKind() != K::Integer || High.GetKind() != K::Integer)
            Fail(QStringLiteral("Ordinale Konstante erwartet"), LowAt);
        // Integer bounds within the 32-bit signed range give Integer, otherwise Int64: 1..10 is
        // Integer, 0..5000000000 is Int64. The subrange's own bounds are not kept.
        const bool Small = R::RawInt(Low) >= std::numeric_limits<int32_t>::min() &&
                           R::RawInt(High) <= std::numeric_limits<int32_t>::max();
        return BuiltinTypes().at(Small ? QStringLiteral("INTEGER") : QStringLiteral("INT64"));
    }

    // Each entry is Name = enumeration, class, or any other type; the loop ends at the first token
    // that is not an identifier.
    void ParseTypeSection()
    {
        while (IsIdentifier()) {
            const TPascalTokenInfo At = Cur();
            const QString Name = ExpectIdentifier();
            ExpectSymbol("=");
            TPascalTypeRef Type;
            // An enumeration is an Integer-kind type with IsEnum, Low 0 and High one less than the
            // count: (Red, Green, Blue) gives High 2 and Green = 1.
            if (AcceptSymbol("(")) {
                // Enumeration: its names become constants 0, 1, 2, ...
                auto T = std::make_shared<TPascalType>();
                T->Kind = TPascalTypeKind::Integer;
                T->Name = Name;
                T->IsEnum = true;
                T->Low = 0;
                std::vector<std::pair<QString, TPascalTokenInfo>> Names;
                do {
                    const TPascalTokenInfo ItemAt = Cur();
                    Names.emplace_back(ExpectIdentifier(), ItemAt);
                } while (AcceptSymbol(","));
                ExpectSymbol(")");
                T->High = static_cast<int64_t>(Names.size()) - 1;
                Type = T;
                // The item names are declared as constants in the current scope before the type
                // name itself, so a duplicate among them fails at that item.
                for (size_t I = 0; I < Names.size(); ++I) {
                    TSymbol S;
                    S.Kind = TSymKind::Const;
                    S.Value = PascalCoerce(R::Int(static_cast<int64_t>(I)), T.get());
                    Declare(Names[I].first, S, Names[I].second);
                }
            } else if (IsKeyword("CLASS")) {
                Next();
                // Without a parent list the parent is TObject.
                const TPascalClass* Parent = FindClass(QStringLiteral("TObject"));
                if (AcceptSymbol("(")) {
                    const TPascalTokenInfo ParentAt = Cur();
                    const QString ParentName = ExpectIdentifier();
                    Parent = FindClass(ParentName);
                    if (!Parent)
                        Fail(Format(QStringLiteral("Unbekannte Klasse \"%s\""), ParentName), ParentAt);
                    ExpectSymbol(")");
                }
                // The body may be left out ("class(Exception);") or be an empty "end"; a class
                // with members is refused.
                if (!IsSymbol(";")) {
                    // Only empty class bodies: "class(Exception) end".
                    if (!AcceptKeyword("END"))
                        Fail(QStringLiteral("Klassen mit eigenen Elementen werden nicht unterstützt"));
                }
                // A name already used by a script class or by any visible symbol fails, since
                // classes and symbols are looked up in different places.
                if (FProgram.LocalClasses.FindClass(Name) || FindSymbol(Name.toUpper()))
                    Fail(Format(QStringLiteral("Bezeichner \"%s\" ist bereits deklariert"), Name), At);
                FProgram.LocalClasses.AddClass(Name, *Parent);
                ExpectSymbol(";");
                continue;
            } else {
                Type = ParseType();
            }
            TSymbol S;
            S.Kind = TSymKind::Type;
            S.Type = Type;
            Declare(Name, S, At);
            ExpectSymbol(";");
        }
    }

    // ---- declarations

    void ParseConstSection()
    {
        // An untyped constant is computed now and stored as a Const symbol without a slot; a typed
        // constant becomes a variable with a slot and an initial value.
        while (IsIdentifier()) {
            const TPascalTokenInfo At = Cur();
            const QString Name = ExpectIdentifier();
            if (AcceptSymbol(":")) {
                // Typed constant: an initialized variable.
                const TPascalTypeRef Type = ParseType();
                ExpectSymbol("=");
                DeclareVariable(Name, At, Type, ParseInitializer(Type));
            } else {
                ExpectSymbol("=");
                TSymbol S;
                S.Kind = TSymKind::Const;
                S.Value = ParseConstant();
                Declare(Name, S, At);
            }
            ExpectSymbol(";");
        }
    }

    // Reads an initial value and always returns a TPascalConstExpr with the value coerced to
    // AType, which DeclareVariable relies on. For a static array a parenthesized list is read per
    // element recursively: ((1, 2), (3, 4)) for a 2 x 2 array.
    TPascalExprPtr ParseInitializer(const TPascalTypeRef& AType)
    {
        const TPascalTokenInfo At = Cur();
        TPascalExprPtr E;
        if (AType && AType->Kind == TPascalTypeKind::StaticArray && AcceptSymbol("(")) {
            auto A = NodeAt<TPascalArrayExpr>(At);
            do
                A->Items.push_back(ParseInitializer(AType->Elem));
            while (AcceptSymbol(","));
            ExpectSymbol(")");
            E = std::move(A);
        } else {
            E = ParseExpression();
        }
        // The value must be constant; a coercion that raises becomes a syntax error at the
        // initializer's start.
        TPascalValue V = EvalConstant(*E);
        try {
            V = PascalCoerce(V, AType.get());
        } catch (const TPascalRaise& Ex) {
            Fail(PascalExceptionMessage(*Ex.Object), At);
        }
        return std::make_unique<TPascalConstExpr>(V);
    }

    // Declares a variable in the current scope with a new slot. Globals are also entered in
    // FProgram.GlobalVars by upper-case name; their initial value is stored for Finish, while a
    // local's becomes an assignment run at the start of the routine's body.
    void DeclareVariable(const QString& AName, const TPascalTokenInfo& AAt, const TPascalTypeRef& AType,
                         TPascalExprPtr AInit)
    {
        TSymbol S;
        S.Kind = TSymKind::Var;
        S.Level = FScope->Level;
        S.Type = AType;
        S.Index = NewSlot(AType);
        Declare(AName, S, AAt);
        if (FScope->Level == 0)
            FProgram.GlobalVars[AName.toUpper()] = S.Index;
        if (AInit) {
            if (FScope->Level == 0) {
                // The static_cast holds because AInit always comes from ParseInitializer, which
                // only returns constant nodes.
                FGlobalInits.emplace_back(S.Index, static_cast<const TPascalConstExpr&>(*AInit).Value);
            } else {
                // A local initializer is an assignment statement to the variable's slot, collected
                // in FLocalInits and placed before the body by ParseRoutine.
                auto Target = NodeAt<TPascalVarExpr>(AAt);
                Target->Level = S.Level;
                Target->Index = S.Index;
                Target->Type = AType;
                auto Assign = NodeAt<TPascalAssignStmt>(AAt);
                Assign->Target = std::move(Target);
                Assign->Value = std::move(AInit);
                FLocalInits.push_back(std::move(Assign));
            }
        }
    }
    // Assignments for initialized locals of the routine whose declarations are being read;
    // ParseRoutine swaps it out around each body so nested routines keep their own.
    std::vector<TPascalStmtPtr> FLocalInits;

    // "a, b: Integer;" gives the names one shared type; the type may be left out, leaving it null.
    // Only a single name may take "= value".
    void ParseVarSection()
    {
        while (IsIdentifier()) {
            std::vector<std::pair<QString, TPascalTokenInfo>> Names;
            do {
                const TPascalTokenInfo At = Cur();
                Names.emplace_back(ExpectIdentifier(), At);
            } while (AcceptSymbol(","));
            TPascalTypeRef Type;
            if (AcceptSymbol(":"))
                Type = ParseType();
            TPascalExprPtr Init;
            if (AcceptSymbol("=")) {
                if (Names.size() != 1)
                    Fail(QStringLiteral("Nur eine einzelne Variable kann einen Anfangswert erhalten"));
                Init = ParseInitializer(Type);
            }
            // Init is non-null only when there is exactly one name, so moving it for the first
            // entry never leaves a later name without its value.
            for (size_t I = 0; I < Names.size(); ++I)
                DeclareVariable(Names[I].first, Names[I].second, Type, I == 0 ? std::move(Init) : nullptr);
            ExpectSymbol(";");
        }
    }

    // Uses clauses are read and ignored: dotted unit names and an optional "in 'file'" are
    // accepted.
    void SkipUses()
    {
        while (AcceptKeyword("USES")) {
            do {
                ExpectIdentifier();
                while (AcceptSymbol("."))
                    ExpectIdentifier();
                // After "in" only a string literal is skipped; any other token is left for the
                // next check.
                if (AcceptKeyword("IN") && Cur().Kind == TPascalToken::String)
                    Next();
            } while (AcceptSymbol(","));
            ExpectSymbol(";");
        }
    }

    // Declarations until "begin", "implementation", "initialization", "end" or the end.
    void ParseDeclarations()
    {
        // Runs until a token starts none of the handled sections and leaves that token for the
        // caller; unsupported declaration kinds fail at once.
        for (;;) {
            if (AcceptKeyword("CONST"))
                ParseConstSection();
            else if (AcceptKeyword("VAR"))
                ParseVarSection();
            else if (AcceptKeyword("TYPE"))
                ParseTypeSection();
            else if (IsKeyword("PROCEDURE") || IsKeyword("FUNCTION"))
                ParseRoutine();
            else if (IsKeyword("USES"))
                SkipUses();
            else if (IsKeyword("LABEL") || IsKeyword("CONSTRUCTOR") || IsKeyword("DESTRUCTOR") ||
                     IsKeyword("PROPERTY"))
                Fail(Format(QStringLiteral("\"%s\" wird nicht unterstützt"), Cur().Text));
            else
                return;
        }
    }

    // ---- routines

    std::vector<TPascalParam> ParseParams(std::vector<TPascalTokenInfo>& APositions)
    {
        // Nothing, "()" and a list all work; APositions gets one token per parameter, in the same
        // order, for messages about each name.
        std::vector<TPascalParam> Params;
        if (!AcceptSymbol("("))
            return Params;
        if (AcceptSymbol(")"))
            return Params;
        do {
            bool ByRef = false;
            // var and out make the parameters by reference; out counts only when followed by a
            // non-reserved identifier, so a parameter named Out still parses. const and constref
            // are read and ignored.
            if (AcceptKeyword("VAR")) {
                ByRef = true;
            } else if (IsKeyword("OUT") && Peek().Kind == TPascalToken::Identifier &&
                       !PascalIsReserved(Peek().Upper)) {
                Next();
                ByRef = true;
            } else if (IsKeyword("CONST") || IsKeyword("CONSTREF")) {
                Next();
            }
            std::vector<std::pair<QString, TPascalTokenInfo>> Names;
            do {
                const TPascalTokenInfo At = Cur();
                Names.emplace_back(ExpectIdentifier(), At);
            } while (AcceptSymbol(","));
            TPascalTypeRef Type;
            if (AcceptSymbol(":"))
                Type = ParseType();
            bool HasDefault = false;
            TPascalValue Default;
            // A default value is a constant and is shared by all names of the group.
            if (AcceptSymbol("=")) {
                HasDefault = true;
                Default = ParseConstant();
            }
            for (auto& [Name, At] : Names) {
                TPascalParam P;
                P.Name = Name;
                P.Type = Type;
                P.ByRef = ByRef;
                P.HasDefault = HasDefault;
                P.Default = Default;
                Params.push_back(std::move(P));
                APositions.push_back(At);
            }
        } while (AcceptSymbol(";"));
        ExpectSymbol(")");
        return Params;
    }

    // Reads a procedure or function heading and, unless it is forward, its body in a new scope. A
    // second heading of the same name in the same scope may give the body of an earlier forward
    // declaration.
    void ParseRoutine()
    {
        // Each routine declared inside another one is one level deeper.
        TNestGuard Guard(*this);
        const bool IsFunction = IsKeyword("FUNCTION");
        Next();
        const TPascalTokenInfo NameAt = Cur();
        const QString Name = ExpectIdentifier();
        if (IsSymbol("."))
            Fail(QStringLiteral("Methoden von Klassen werden nicht unterstützt"));
        std::vector<TPascalTokenInfo> ParamAt;
        std::vector<TPascalParam> Params = ParseParams(ParamAt);
        TPascalTypeRef ResultType;
        if (IsFunction && AcceptSymbol(":"))
            ResultType = ParseType();
        ExpectSymbol(";");
        // In the interface part every heading is forward, as if the directive were written.
        bool Forward = FInterface;
        // Directives follow the heading, each ending in ";"; forward is noted, calling conventions
        // and the like are skipped, anything else ends the list.
        for (;;) {
            if (IsKeyword("FORWARD")) {
                Forward = true;
            } else if (!(IsKeyword("OVERLOAD") || IsKeyword("REGISTER") || IsKeyword("STDCALL") ||
                         IsKeyword("CDECL") || IsKeyword("PASCAL") || IsKeyword("INLINE") ||
                         IsKeyword("SAFECALL"))) {
                break;
            }
            Next();
            ExpectSymbol(";");
        }

        // The routine: new, or the body of an earlier forward declaration.
        TPascalRoutine* Rt = nullptr;
        const QString U = Name.toUpper();
        // Only the current scope is searched, so a forward declaration must be completed in the
        // same scope.
        auto Existing = FScope->Symbols.find(U);
        if (Existing != FScope->Symbols.end()) {
            // The name fails if it is not a routine, already has a body, or this heading is itself
            // forward (a second forward declaration).
            if (Existing->second.Kind != TSymKind::Routine || Existing->second.Routine->HasBody || Forward)
                Fail(Format(QStringLiteral("Bezeichner \"%s\" ist bereits deklariert"), Name), NameAt);
            Rt = Existing->second.Routine;
            if (Rt->IsFunction != IsFunction)
                Fail(Format(QStringLiteral("Die Deklaration von \"%s\" unterscheidet sich von der vorigen"),
                            Name),
                     NameAt);
            // A body that repeats the parameters must have as many as the forward heading and
            // replaces them; types are not compared. A body without a parameter list keeps the
            // earlier ones and reports errors for them at the routine's name.
            if (!Params.empty()) {
                if (Params.size() != Rt->Params.size())
                    Fail(Format(
                             QStringLiteral("Die Deklaration von \"%s\" unterscheidet sich von der vorigen"),
                             Name),
                         NameAt);
                Rt->Params = Params;
            } else {
                ParamAt.assign(Rt->Params.size(), NameAt);
            }
            if (ResultType)
                Rt->ResultType = ResultType;
        } else {
            // A new routine is owned by FProgram.Routines and sits one level below its scope: a
            // global routine is level 1, one declared inside it level 2.
            FProgram.Routines.push_back(std::make_unique<TPascalRoutine>());
            Rt = FProgram.Routines.back().get();
            Rt->Name = Name;
            Rt->Line = NameAt.Line;
            Rt->Column = NameAt.Column;
            Rt->Level = FScope->Level + 1;
            Rt->Params = std::move(Params);
            Rt->IsFunction = IsFunction;
            Rt->ResultType = ResultType;
            TSymbol S;
            S.Kind = TSymKind::Routine;
            S.Routine = Rt;
            FScope->Symbols.emplace(U, S);
            // Only routines at level 0 are put in GlobalRoutines, which is all Finish searches for
            // calls found before the declaration.
            if (FScope->Level == 0)
                FProgram.GlobalRoutines[U] = Rt;
        }
        // A forward routine gets no body now; Finish fails if it never gets one.
        if (Forward)
            return;

        // The body.
        Rt->HasBody = true;
        // The body's slots start from 0 each time a body is parsed.
        Rt->SlotTypes.clear();
        // The body's scope lives on this stack frame; TRestore sets FScope back on every way out,
        // exceptions included, and keeps the enclosing routine's FLocalInits aside while this body
        // collects its own.
        TScope Scope;
        Scope.Parent = FScope;
        Scope.Level = Rt->Level;
        Scope.Routine = Rt;
        Scope.Slots = &Rt->SlotTypes;
        FScope = &Scope;
        struct TRestore
        {
            TParser& P;
            TScope* Saved;
            std::vector<TPascalStmtPtr> Inits;
            ~TRestore() { P.FScope = Saved; }
        } Restore{*this, Scope.Parent, std::move(FLocalInits)};
        FLocalInits.clear();
        // Parameters take the first slots, in declaration order.
        for (size_t I = 0; I < Rt->Params.size(); ++I) {
            TSymbol S;
            S.Kind = TSymKind::Var;
            S.Level = Rt->Level;
            S.Type = Rt->Params[I].Type;
            S.ByRef = Rt->Params[I].ByRef;
            S.Index = NewSlot(S.Type);
            Declare(Rt->Params[I].Name, S, ParamAt[I]);
        }
        // Functions get a slot after the parameters for Result; ResultSlot lets ParseExit and
        // assignments to the function's name reach it.
        if (IsFunction) {
            TSymbol S;
            S.Kind = TSymKind::Var;
            S.Level = Rt->Level;
            S.Type = Rt->ResultType;
            S.Index = NewSlot(S.Type);
            Rt->ResultSlot = S.Index;
            Scope.Symbols.emplace(QStringLiteral("RESULT"), S);
        }
        ParseDeclarations();
        const TPascalTokenInfo BeginAt = Cur();
        if (!IsKeyword("BEGIN"))
            Expected(QStringLiteral("begin"));
        auto Body = ParseCompound();
        // Initialized locals are assigned in declaration order before the body runs, in a block
        // placed at the begin token.
        if (!FLocalInits.empty()) {
            auto Block = NodeAt<TPascalCompoundStmt>(BeginAt);
            for (auto& S : FLocalInits)
                Block->Items.push_back(std::move(S));
            Block->Items.push_back(std::move(Body));
            Rt->Body = std::move(Block);
        } else {
            Rt->Body = std::move(Body);
        }
        // The enclosing routine's pending initializers come back only after this body is complete.
        FLocalInits = std::move(Restore.Inits);
        ExpectSymbol(";");
    }

    // ---- statements

    std::unique_ptr<TPascalCompoundStmt> ParseCompound()
    {
        // begin ... end with any statements; "end" is required and consumed here.
        const TPascalTokenInfo At = Cur();
        ExpectKeyword("BEGIN");
        auto Block = NodeAt<TPascalCompoundStmt>(At);
        ParseStatementList(Block->Items, {"END"});
        ExpectKeyword("END");
        return Block;
    }

    // Reads statements until one of the end keywords, which is left for the caller. A ";" may be
    // missing only directly before an end keyword, so "begin a; b end" works.
    void ParseStatementList(std::vector<TPascalStmtPtr>& AItems, std::initializer_list<const char*> AEnds)
    {
        for (;;) {
            bool AtEnd = false;
            for (const char* E : AEnds)
                AtEnd = AtEnd || IsKeyword(E);
            if (AtEnd)
                return;
            // At the end of input the message names the first end keyword as the one expected.
            if (Cur().Kind == TPascalToken::End)
                Expected(QString::fromLatin1(*AEnds.begin()).toLower());
            AItems.push_back(ParseStatement());
            if (!AcceptSymbol(";")) {
                bool Ok = false;
                for (const char* E : AEnds)
                    Ok = Ok || IsKeyword(E);
                if (!Ok)
                    Expected(QStringLiteral(";"));
            }
        }
    }

    // The statements between two keywords as one compound statement, positioned at its first
    // token.
    TPascalStmtPtr ParseStatementSequence(std::initializer_list<const char*> AEnds)
    {
        auto Block = NodeAt<TPascalCompoundStmt>(Cur());
        ParseStatementList(Block->Items, AEnds);
        return Block;
    }

    // Dispatches on the first token; assignments and calls start with a name or "(" and are told
    // apart by a following ":=".
    TPascalStmtPtr ParseStatement()
    {
        TNestGuard Guard(*this);
        const TPascalTokenInfo At = Cur();
        // Tokens that end a statement give an empty one, so "begin ; end" and "if x then else y"
        // parse.
        if (IsSymbol(";") || IsKeyword("END") || IsKeyword("UNTIL") || IsKeyword("EXCEPT") ||
            IsKeyword("FINALLY") || IsKeyword("ELSE"))
            return NodeAt<TPascalEmptyStmt>(At);
        if (IsKeyword("BEGIN"))
            return ParseCompound();
        if (AcceptKeyword("IF")) {
            auto S = NodeAt<TPascalIfStmt>(At);
            S->Condition = ParseExpression();
            ExpectKeyword("THEN");
            S->Then = ParseStatement();
            if (AcceptKeyword("ELSE"))
                S->Else = ParseStatement();
            return S;
        }
        if (AcceptKeyword("WHILE")) {
            auto S = NodeAt<TPascalWhileStmt>(At);
            S->Condition = ParseExpression();
            ExpectKeyword("DO");
            ++FLoops;
            S->Body = ParseStatement();
            --FLoops;
            return S;
        }
        if (AcceptKeyword("REPEAT")) {
            auto S = NodeAt<TPascalRepeatStmt>(At);
            ++FLoops;
            S->Body = ParseStatementSequence({"UNTIL"});
            --FLoops;
            ExpectKeyword("UNTIL");
            S->Condition = ParseExpression();
            return S;
        }
        if (AcceptKeyword("FOR"))
            return ParseFor(At);
        if (AcceptKeyword("CASE"))
            return ParseCase(At);
        if (AcceptKeyword("TRY"))
            return ParseTry(At);
        // raise without an expression re-raises; an "at" expression is read and discarded.
        if (AcceptKeyword("RAISE")) {
            auto S = NodeAt<TPascalRaiseStmt>(At);
            if (!IsSymbol(";") && !IsKeyword("END") && !IsKeyword("ELSE") && !IsKeyword("UNTIL") &&
                !IsKeyword("EXCEPT") && !IsKeyword("FINALLY")) {
                S->Value = ParseExpression();
                if (AcceptKeyword("AT"))
                    ParseExpression();
            }
            return S;
        }
        if (IsKeyword("WITH") || IsKeyword("GOTO") || IsKeyword("ASM") || IsKeyword("INHERITED"))
            Fail(Format(QStringLiteral("\"%s\" wird nicht unterstützt"), Cur().Text));
        // Exit, Break and Continue are taken as such only when no symbol of that name is visible,
        // so a variable or routine called Exit takes precedence.
        if (IsIdentifier() && !FindSymbol(Cur().Upper)) {
            if (Cur().Upper == QLatin1String("EXIT"))
                return ParseExit(At);
            if (Cur().Upper == QLatin1String("BREAK") || Cur().Upper == QLatin1String("CONTINUE")) {
                // Break and Continue need an enclosing loop body in the same statement tree.
                if (FLoops == 0)
                    Fail(Format(QStringLiteral("\"%s\" ist nur in einer Schleife erlaubt"), Cur().Text));
                auto S = NodeAt<TPascalJumpStmt>(At);
                S->Flow = Cur().Upper == QLatin1String("BREAK") ? TPascalFlow::Break : TPascalFlow::Continue;
                Next();
                return S;
            }
        }
        if (!IsIdentifier() && !IsSymbol("("))
            Fail(Format(QStringLiteral("Anweisung erwartet, aber \"%s\" gefunden"), TokenText(Cur())));

        // A statement starting with "(" is read as a factor, as in (Obj).Method; otherwise as a
        // designator.
        TPascalExprPtr Target = IsSymbol("(") ? ParseFactor() : ParseDesignator(true);
        if (AcceptSymbol(":=")) {
            if (!Target->IsAssignable())
                FailAt(QStringLiteral("Der linken Seite kann nichts zugewiesen werden"), *Target);
            TPascalExprPtr Value = ParseExpression();
            // V := V + a + b... for a string variable becomes an append node; otherwise a plain
            // assignment.
            if (TPascalStmtPtr Append = AppendStmt(Target, Value, At))
                return Append;
            auto S = NodeAt<TPascalAssignStmt>(At);
            S->Target = std::move(Target);
            S->Value = std::move(Value);
            return S;
        }
        // Without ":=", only a call of some kind or a member access may stand as a statement; "x;"
        // alone fails.
        const bool Callable = dynamic_cast<TPascalCallExpr*>(Target.get()) ||
                              dynamic_cast<TPascalNativeCallExpr*>(Target.get()) ||
                              dynamic_cast<TPascalMemberExpr*>(Target.get()) ||
                              dynamic_cast<TPascalClassCallExpr*>(Target.get());
        if (!Callable)
            FailAt(QStringLiteral("Anweisung erwartet"), *Target);
        // A call reached through ParseFactor, as in (F), was marked as used for its value; as a
        // statement its result is dropped, so a procedure is allowed there.
        if (auto* Call = dynamic_cast<TPascalCallExpr*>(Target.get()))
            Call->UsedAsValue = false;
        auto S = NodeAt<TPascalExprStmt>(At);
        S->Value = std::move(Target);
        return S;
    }

    // V := V + a + b ... for a variable that may hold a string: an append (or nullptr).
    TPascalStmtPtr AppendStmt(TPascalExprPtr& ATarget, TPascalExprPtr& AValue, const TPascalTokenInfo& AAt)
    {
        // The target must be a plain variable whose type is String, Variant or not given;
        // properties and array elements never qualify.
        const auto* Var = dynamic_cast<const TPascalVarExpr*>(ATarget.get());
        if (!Var || (Var->Type && Var->Type->Kind != TPascalTypeKind::String &&
                     Var->Type->Kind != TPascalTypeKind::Variant))
            return nullptr;
        std::vector<TPascalAppendStmt::TPiece> Pieces;
        const TPascalExpr* E = AValue.get();
        // Walks the left spine of "+" nodes collecting right operands, last first. For V := V + a
        // + b the tree is ((V + a) + b): b is taken, then a, and the walk stops at V.
        for (;;) {
            const auto* B = dynamic_cast<const TPascalBinaryExpr*>(E);
            if (!B || B->Op != TPascalOp::Add)
                break;
            Pieces.push_back({B, B->Right.get()});
            E = B->Left.get();
        }
        const auto* First = dynamic_cast<const TPascalVarExpr*>(E);
        // The leftmost operand must be the same variable (level, slot and by-reference flag); V :=
        // a + V or V := V gives nullptr.
        if (Pieces.empty() || !First || First->Level != Var->Level || First->Index != Var->Index ||
            First->ByRef != Var->ByRef)
            return nullptr;
        auto S = NodeAt<TPascalAppendStmt>(AAt);
        // Reversed so the pieces are in the order they are appended: a, then b.
        S->Pieces.assign(Pieces.rbegin(), Pieces.rend());
        // The node owns the whole right side, so the piece pointers into it stay valid and the
        // full assignment can still run.
        S->Target = std::move(ATarget);
        S->Value = std::move(AValue);
        return S;
    }

    // Exit, Exit() or Exit(value); a value is allowed only inside a function and is written to its
    // Result slot.
    TPascalStmtPtr ParseExit(const TPascalTokenInfo& AAt)
    {
        Next();
        auto S = NodeAt<TPascalExitStmt>(AAt);
        if (AcceptSymbol("(")) {
            if (!AcceptSymbol(")")) {
                // FScope->Routine is also set in an except handler's scope, so Exit(value) works
                // inside handlers of a function.
                const TPascalRoutine* Rt = FScope->Routine;
                if (!Rt || !Rt->IsFunction)
                    Fail(QStringLiteral("Exit mit Wert ist nur in einer Funktion erlaubt"), AAt);
                S->Value = ParseExpression();
                ExpectSymbol(")");
                auto Target = NodeAt<TPascalVarExpr>(AAt);
                Target->Level = Rt->Level;
                Target->Index = Rt->ResultSlot;
                Target->Type = Rt->ResultType;
                S->Result = std::move(Target);
            }
        }
        return S;
    }

    // The counter must be a declared variable; one with a type must have an ordinal type, an
    // untyped one is accepted.
    TPascalStmtPtr ParseFor(const TPascalTokenInfo& AAt)
    {
        auto S = NodeAt<TPascalForStmt>(AAt);
        const TPascalTokenInfo VarAt = Cur();
        const QString Name = ExpectIdentifier();
        const TSymbol* Sym = FindSymbol(Name.toUpper());
        if (!Sym || Sym->Kind != TSymKind::Var)
            Fail(Format(QStringLiteral("Zählvariable erwartet, aber \"%s\" gefunden"), Name), VarAt);
        if (Sym->Type && !IsOrdinalType(*Sym->Type))
            Fail(QStringLiteral("Die Zählvariable muss einen ordinalen Typ haben"), VarAt);
        S->Variable = VarNode(*Sym, VarAt);
        ExpectSymbol(":=");
        S->From = ParseExpression();
        if (AcceptKeyword("DOWNTO"))
            S->DownTo = true;
        else
            ExpectKeyword("TO");
        S->To = ParseExpression();
        ExpectKeyword("DO");
        ++FLoops;
        S->Body = ParseStatement();
        --FLoops;
        return S;
    }

    // Labels are constants, single or low..high, so a single value is stored as an equal pair.
    // Branches are separated by ";"; the loop ends at the first branch without one. "otherwise" is
    // read as else.
    TPascalStmtPtr ParseCase(const TPascalTokenInfo& AAt)
    {
        auto S = NodeAt<TPascalCaseStmt>(AAt);
        S->Selector = ParseExpression();
        ExpectKeyword("OF");
        while (!IsKeyword("ELSE") && !IsKeyword("OTHERWISE") && !IsKeyword("END")) {
            TPascalCaseStmt::TBranch B;
            do {
                const TPascalValue Low = ParseConstant();
                TPascalValue High = Low;
                if (AcceptSymbol(".."))
                    High = ParseConstant();
                B.Labels.emplace_back(Low, High);
            } while (AcceptSymbol(","));
            ExpectSymbol(":");
            B.Body = ParseStatement();
            S->Branches.push_back(std::move(B));
            if (!AcceptSymbol(";"))
                break;
        }
        if (AcceptKeyword("ELSE") || AcceptKeyword("OTHERWISE"))
            S->Else = ParseStatementSequence({"END"});
        ExpectKeyword("END");
        return S;
    }

    // After the body, finally gives a try-finally node; except gives a try-except node with either
    // catch-all statements or a list of "on" handlers with an optional else.
    TPascalStmtPtr ParseTry(const TPascalTokenInfo& AAt)
    {
        TPascalStmtPtr Body = ParseStatementSequence({"EXCEPT", "FINALLY"});
        if (AcceptKeyword("FINALLY")) {
            auto S = NodeAt<TPascalTryFinallyStmt>(AAt);
            S->Body = std::move(Body);
            S->Finally = ParseStatementSequence({"END"});
            ExpectKeyword("END");
            return S;
        }
        ExpectKeyword("EXCEPT");
        auto S = NodeAt<TPascalTryExceptStmt>(AAt);
        S->Body = std::move(Body);
        // An except part that does not start with "on" is all catch-all statements.
        if (!IsKeyword("ON")) {
            S->CatchAll = ParseStatementSequence({"END"});
            ExpectKeyword("END");
            return S;
        }
        while (AcceptKeyword("ON")) {
            TPascalTryExceptStmt::THandler H;
            const TPascalTokenInfo At = Cur();
            QString VarName;
            // on E: EClass do ... and on EClass do ... both read; with ":" the first name is the
            // variable.
            QString ClassName = ExpectIdentifier();
            if (AcceptSymbol(":")) {
                VarName = ClassName;
                ClassName = ExpectIdentifier();
            }
            H.Class = FindClass(ClassName);
            if (!H.Class)
                Fail(Format(QStringLiteral("Unbekannte Klasse \"%s\""), ClassName), At);
            ExpectKeyword("DO");
            // The handler's scope shares level, routine and slots with the enclosing one, so its
            // variable gets a slot in the current frame but is visible only in the handler's
            // statement.
            TScope Scope;
            Scope.Parent = FScope;
            Scope.Level = FScope->Level;
            Scope.Routine = FScope->Routine;
            Scope.Slots = FScope->Slots;
            if (!VarName.isEmpty()) {
                auto T = std::make_shared<TPascalType>();
                T->Kind = TPascalTypeKind::Object;
                T->Name = H.Class->Name();
                T->Class = H.Class;
                TSymbol Sym;
                Sym.Kind = TSymKind::Var;
                Sym.Level = FScope->Level;
                Sym.Type = T;
                Sym.Index = NewSlot(T);
                H.VarLevel = Sym.Level;
                H.VarIndex = Sym.Index;
                Scope.Symbols.emplace(VarName.toUpper(), Sym);
            }
            // FScope is set back by hand since Scope is local to this iteration, on the error path
            // as well.
            TScope* Saved = FScope;
            FScope = &Scope;
            try {
                H.Body = ParseStatement();
            } catch (...) {
                FScope = Saved;
                throw;
            }
            FScope = Saved;
            S->Handlers.push_back(std::move(H));
            if (!AcceptSymbol(";"))
                break;
        }
        if (AcceptKeyword("ELSE"))
            S->Else = ParseStatementSequence({"END"});
        ExpectKeyword("END");
        return S;
    }

    // ---- expressions

    TPascalExprPtr VarNode(const TSymbol& ASym, const TPascalTokenInfo& AAt)
    {
        // A variable node copies the symbol's level, slot, by-reference flag and type.
        auto V = NodeAt<TPascalVarExpr>(AAt);
        V->Level = ASym.Level;
        V->Index = ASym.Index;
        V->ByRef = ASym.ByRef;
        V->Type = ASym.Type;
        return V;
    }

    // A node's depth is one more than the deepest given child; null children are skipped. Only the
    // listed children count, and past PascalMaxNesting parsing fails.
    void SetDepth(TPascalExpr& AExpr, std::initializer_list<const TPascalExpr*> AChildren)
    {
        int D = 0;
        for (const TPascalExpr* C : AChildren)
            if (C)
                D = std::max(D, C->Depth);
        AExpr.Depth = D + 1;
        if (AExpr.Depth > PascalMaxNesting)
            FailAt(QStringLiteral("Der Ausdruck ist zu tief verschachtelt"), AExpr);
    }

    // A link of a chain of operators of one level (a + b + c ...): the chain is one level
    // above the deepest of its operands, however long it is. AOperands: the depth of the
    // deepest operand so far, the new right one included.
    void SetChainDepth(TPascalBinaryExpr& ALink, int& AOperands)
    {
        // With operands a, b, c, d all of depth 1, each link of a + b + c + d gets depth 2, not 2,
        // 3, 4, so long chains do not reach the depth limit.
        AOperands = std::max(AOperands, ALink.Right->Depth);
        ALink.Depth = AOperands + 1;
        if (ALink.Depth > PascalMaxNesting)
            FailAt(QStringLiteral("Der Ausdruck ist zu tief verschachtelt"), ALink);
    }

    // Computes a constant expression now; one that fails is left to fail when it runs.
    TPascalExprPtr Fold(TPascalExprPtr AExpr)
    {
        // A node that is not constant, or already a constant node, is returned as it is.
        if (!AExpr->IsConstant() || dynamic_cast<TPascalConstExpr*>(AExpr.get()))
            return AExpr;
        TPascalContext Context(FProgram, 0, 1);
        TPascalValue V;
        // The link of a chain whose left side is computed already takes over that value: a
        // long chain of texts is built in place, not copied for each piece.
        auto* Link = dynamic_cast<TPascalBinaryExpr*>(AExpr.get());
        auto* Computed = Link ? dynamic_cast<TPascalConstExpr*>(Link->Left.get()) : nullptr;
        // A left side that could not be computed fails this link as well: the chain is left
        // to run, not computed again for each further link.
        if (Link && !Computed && Link->Left->IsConstant())
            return AExpr;
        // The left value is moved out so Apply may extend a string in place instead of copying it
        // for each link.
        TPascalValue Left = Computed ? std::move(Computed->Value) : TPascalValue();
        try {
            // Apply reuses the folded left value; other nodes are evaluated whole.
            V = Computed ? Link->Apply(Context, Left) : AExpr->Eval(Context);
        } catch (const TPascalRaise&) {
            // On failure the moved value is put back so the unfolded node still runs with it
            // later. With (1 div 0) + 2 + 3 the first link stays, and each further link is skipped
            // by the check above.
            if (Computed)
                Computed->Value = std::move(Left);
            return AExpr;
        } catch (const std::exception&) {
            if (Computed)
                Computed->Value = std::move(Left);
            return AExpr;
        }
        // The constant node takes the position of the expression it replaces, which is then freed.
        auto C = std::make_unique<TPascalConstExpr>(V);
        C->Line = AExpr->Line;
        C->Column = AExpr->Column;
        return C;
    }

    // Maps the six comparison symbols to their operators; keywords and other symbols give false.
    static bool IsRelational(const TPascalTokenInfo& T, TPascalOp& AOp)
    {
        if (T.Kind != TPascalToken::Symbol)
            return false;
        static const std::pair<const char*, TPascalOp> Ops[] = {{"=", TPascalOp::Eq}, {"<>", TPascalOp::Ne},
                                                                {"<", TPascalOp::Lt}, {"<=", TPascalOp::Le},
                                                                {">", TPascalOp::Gt}, {">=", TPascalOp::Ge}};
        for (const auto& [S, Op] : Ops)
            if (T.Text == QLatin1String(S)) {
                AOp = Op;
                return true;
            }
        return false;
    }

    // The lowest precedence: comparisons, in, is and as, chained to the left. Comparisons and in
    // are folded when constant; is and as never are.
    TPascalExprPtr ParseExpression()
    {
        TNestGuard Guard(*this);
        TPascalExprPtr Left = ParseSimple();
        int Operands = Left->Depth;
        for (;;) {
            const TPascalTokenInfo At = Cur();
            TPascalOp Op;
            // a < b < c is parsed as (a < b) < c.
            if (IsRelational(Cur(), Op)) {
                Next();
                auto B = NodeAt<TPascalBinaryExpr>(At);
                B->Op = Op;
                B->Left = std::move(Left);
                B->Right = ParseSimple();
                SetChainDepth(*B, Operands);
                Left = Fold(std::move(B));
            } else if (AcceptKeyword("IN")) {
                auto E = NodeAt<TPascalInExpr>(At);
                E->Value = std::move(Left);
                if (IsSymbol("[")) {
                    Next();
                    if (!IsSymbol("]")) {
                        do {
                            TPascalInExpr::TRange Rg;
                            Rg.Low = ParseExpression();
                            if (AcceptSymbol(".."))
                                Rg.High = ParseExpression();
                            E->Ranges.push_back(std::move(Rg));
                        } while (AcceptSymbol(","));
                    }
                    ExpectSymbol("]");
                } else {
                    E->SetValue = ParseSimple();
                }
                SetDepth(*E, {E->Value.get()});
                Operands = E->Depth;
                Left = Fold(std::move(E));
            } else if (IsKeyword("IS") || IsKeyword("AS")) {
                // The class after is or as must be known when parsing.
                const bool IsAs = IsKeyword("AS");
                Next();
                auto E = NodeAt<TPascalIsExpr>(At);
                E->IsAs = IsAs;
                E->Value = std::move(Left);
                const TPascalTokenInfo ClassAt = Cur();
                const QString Name = ExpectIdentifier();
                E->Class = FindClass(Name);
                if (!E->Class)
                    Fail(Format(QStringLiteral("Unbekannte Klasse \"%s\""), Name), ClassAt);
                SetDepth(*E, {E->Value.get()});
                Operands = E->Depth;
                Left = std::move(E);
            } else {
                return Left;
            }
        }
    }

    // Adding operators (+, -, or, xor) over terms, left to right. A leading sign applies to the
    // whole first term: -2 * 3 is Neg(2 * 3), folded to -6.
    TPascalExprPtr ParseSimple()
    {
        TPascalExprPtr Left;
        const TPascalTokenInfo First = Cur();
        if (IsSymbol("-") || IsSymbol("+")) {
            const bool Neg = IsSymbol("-");
            Next();
            auto U = NodeAt<TPascalUnaryExpr>(First);
            U->Op = Neg ? TPascalOp::Neg : TPascalOp::Plus;
            U->Operand = ParseTerm();
            SetDepth(*U, {U->Operand.get()});
            Left = Fold(std::move(U));
        } else {
            Left = ParseTerm();
        }
        // Operands tracks the deepest operand of the chain for SetChainDepth.
        int Operands = Left->Depth;
        for (;;) {
            const TPascalTokenInfo At = Cur();
            TPascalOp Op;
            if (IsSymbol("+"))
                Op = TPascalOp::Add;
            else if (IsSymbol("-"))
                Op = TPascalOp::Sub;
            else if (IsKeyword("OR"))
                Op = TPascalOp::Or;
            else if (IsKeyword("XOR"))
                Op = TPascalOp::Xor;
            else
                return Left;
            Next();
            auto B = NodeAt<TPascalBinaryExpr>(At);
            B->Op = Op;
            B->Left = std::move(Left);
            B->Right = ParseTerm();
            SetChainDepth(*B, Operands);
            Left = Fold(std::move(B));
        }
    }

    // Multiplying operators (*, /, div, mod, and, shl, shr) over factors, left to right and folded
    // as each link is built.
    TPascalExprPtr ParseTerm()
    {
        TPascalExprPtr Left = ParseFactor();
        int Operands = Left->Depth;
        for (;;) {
            const TPascalTokenInfo At = Cur();
            TPascalOp Op;
            if (IsSymbol("*"))
                Op = TPascalOp::Mul;
            else if (IsSymbol("/"))
                Op = TPascalOp::Divide;
            else if (IsKeyword("DIV"))
                Op = TPascalOp::IntDiv;
            else if (IsKeyword("MOD"))
                Op = TPascalOp::Mod;
            else if (IsKeyword("AND"))
                Op = TPascalOp::And;
            else if (IsKeyword("SHL"))
                Op = TPascalOp::Shl;
            else if (IsKeyword("SHR"))
                Op = TPascalOp::Shr;
            else
                return Left;
            Next();
            auto B = NodeAt<TPascalBinaryExpr>(At);
            B->Op = Op;
            B->Left = std::move(Left);
            B->Right = ParseFactor();
            SetChainDepth(*B, Operands);
            Left = Fold(std::move(B));
        }
    }

    // Literals, not, signs, nil, array literals, parenthesized expressions and designators;
    // postfix access applies after parentheses and names.
    TPascalExprPtr ParseFactor()
    {
        TNestGuard Guard(*this);
        const TPascalTokenInfo At = Cur();
        switch (At.Kind) {
        case TPascalToken::Integer: {
            Next();
            auto C = NodeAt<TPascalConstExpr>(At);
            C->Value = R::Int(At.IntValue);
            return C;
        }
        case TPascalToken::Real: {
            Next();
            // A real constant that a Double holds exactly is a Double, any other an Extended.
            auto C = NodeAt<TPascalConstExpr>(At);
            // A literal that survives the round trip through double is a Double, otherwise an
            // Extended: 0.5 is exact. Where long double is no wider than double, every literal is
            // exact.
            const bool Exact = static_cast<long double>(static_cast<double>(At.RealValue)) == At.RealValue;
            C->Value = R::Real(At.RealValue, !Exact);
            return C;
        }
        case TPascalToken::String: {
            Next();
            auto C = NodeAt<TPascalConstExpr>(At);
            // A literal marked as a single character becomes a Char value; any other a String.
            C->Value = At.IsChar ? TPascalValue(At.Text.at(0)) : TPascalValue(At.Text);
            return C;
        }
        // Expected throws, so this case never falls through.
        case TPascalToken::End:
            Expected(QStringLiteral("Ausdruck"));
        default:
            break;
        }
        if (AcceptKeyword("NOT")) {
            auto U = NodeAt<TPascalUnaryExpr>(At);
            U->Op = TPascalOp::Not;
            U->Operand = ParseFactor();
            SetDepth(*U, {U->Operand.get()});
            return Fold(std::move(U));
        }
        if (IsSymbol("-") || IsSymbol("+")) {
            // A sign after an operator: 2 * -3.
            const bool Neg = IsSymbol("-");
            Next();
            auto U = NodeAt<TPascalUnaryExpr>(At);
            U->Op = Neg ? TPascalOp::Neg : TPascalOp::Plus;
            U->Operand = ParseFactor();
            SetDepth(*U, {U->Operand.get()});
            return Fold(std::move(U));
        }
        if (AcceptKeyword("NIL")) {
            auto C = NodeAt<TPascalConstExpr>(At);
            C->Value = TPascalValue::Nil();
            return C;
        }
        // [a, b, c] builds an open array; ranges are only valid in the set after in.
        if (IsSymbol("[")) {
            Next();
            auto A = NodeAt<TPascalArrayExpr>(At);
            if (!IsSymbol("]")) {
                do {
                    A->Items.push_back(ParseExpression());
                    if (IsSymbol(".."))
                        Fail(QStringLiteral("Bereiche sind nur in Mengen nach \"in\" erlaubt"));
                } while (AcceptSymbol(","));
            }
            ExpectSymbol("]");
            return A;
        }
        if (IsSymbol("(")) {
            // Parenthesized expression; a postfix may follow, as in (List).Count.
            TPascalExprPtr E = (Next(), ParseExpression());
            ExpectSymbol(")");
            return ParsePostfix(std::move(E));
        }
        if (IsSymbol("@") || IsSymbol("^"))
            Fail(QStringLiteral("Zeiger werden nicht unterstützt"));
        if (!IsIdentifier())
            Fail(Format(QStringLiteral("Ausdruck erwartet, aber \"%s\" gefunden"), TokenText(Cur())));
        TPascalExprPtr E = ParseDesignator(false);
        // A script call used in an expression must be a function; for calls bound later the same
        // check runs in Finish.
        if (auto* Call = dynamic_cast<TPascalCallExpr*>(E.get())) {
            Call->UsedAsValue = true;
            if (Call->Routine && !Call->Routine->IsFunction)
                FailAt(Format(QStringLiteral("Die Prozedur \"%s\" liefert keinen Wert"), Call->Name), *E);
        }
        return E;
    }

    // No "(" or an empty "()" gives no arguments.
    TPascalExprList ParseArgs()
    {
        TPascalExprList Args;
        if (!AcceptSymbol("("))
            return Args;
        if (AcceptSymbol(")"))
            return Args;
        do
            Args.push_back(ParseExpression());
        while (AcceptSymbol(","));
        ExpectSymbol(")");
        return Args;
    }

    // The count must be within MinArgs..MaxArgs. Each var parameter that was passed needs a
    // variable and not a property; var indexes beyond the given arguments are not checked.
    void CheckNativeArgs(const QString& AName, const TPascalRoutineInfo& AInfo, const TPascalExprList& AArgs,
                         const TPascalTokenInfo& AAt)
    {
        const int N = static_cast<int>(AArgs.size());
        if (N < AInfo.MinArgs || N > AInfo.MaxArgs)
            Fail(Format(QStringLiteral("Falsche Anzahl von Parametern für \"%s\""), AName), AAt);
        for (int I : AInfo.VarParams)
            if (I < N && (!AArgs[static_cast<size_t>(I)]->IsAssignable() ||
                          AArgs[static_cast<size_t>(I)]->IsProperty()))
                FailAt(Format(QStringLiteral("Für den var-Parameter %d von \"%s\" ist eine Variable nötig"),
                              I + 1, AName),
                       *AArgs[static_cast<size_t>(I)]);
    }

    // Parameters without a default are required: for (a: Integer; b: Integer = 0) one or two
    // arguments pass, zero or three fail. Every by-reference argument must be an assignable
    // non-property.
    void CheckRoutineArgs(const TPascalRoutine& ARt, const TPascalExprList& AArgs, const TPascalNode& AAt)
    {
        size_t Required = 0;
        for (const TPascalParam& P : ARt.Params)
            if (!P.HasDefault)
                ++Required;
        if (AArgs.size() < Required || AArgs.size() > ARt.Params.size())
            FailAt(Format(QStringLiteral("Falsche Anzahl von Parametern für \"%s\""), ARt.Name), AAt);
        for (size_t I = 0; I < AArgs.size(); ++I)
            if (ARt.Params[I].ByRef && (!AArgs[I]->IsAssignable() || AArgs[I]->IsProperty()))
                FailAt(Format(QStringLiteral("Für den var-Parameter %d von \"%s\" ist eine Variable nötig"),
                              static_cast<int>(I) + 1, ARt.Name),
                       *AArgs[I]);
    }

    // The routine whose result a name stands for when assigned to (F := value inside F).
    const TPascalRoutine* EnclosingFunction(const TPascalRoutine* ARt) const
    {
        // True only while parsing inside that function's own body or a routine nested in it, so "F
        // := 5" inside F sets its result.
        for (const TScope* S = FScope; S; S = S->Parent)
            if (S->Routine == ARt && ARt->IsFunction)
                return ARt;
        return nullptr;
    }

    // A name with what follows it: a.b[i](x)...
    TPascalExprPtr ParseDesignator(bool AStatement)
    {
        // The name is resolved in order: scope symbols, classes, High and Low, SizeOf, adapter
        // constants, adapter and system functions, casts to built-in types, then a call to a
        // routine declared further down.
        const TPascalTokenInfo At = Cur();
        const QString Name = Cur().Text;
        const QString U = Cur().Upper;
        Next();
        TPascalExprPtr E;
        // A visible symbol wins over everything else, so a local called Format hides the function.
        if (const TSymbol* Sym = FindSymbol(U)) {
            switch (Sym->Kind) {
            case TSymKind::Var:
                E = VarNode(*Sym, At);
                break;
            case TSymKind::Const: {
                auto C = NodeAt<TPascalConstExpr>(At);
                C->Value = Sym->Value;
                E = std::move(C);
                break;
            }
            // A type name is only allowed as a cast, T(x).
            case TSymKind::Type:
                if (!IsSymbol("("))
                    Fail(Format(QStringLiteral("Ausdruck erwartet, aber Typ \"%s\" gefunden"), Name), At);
                E = ParseCast(Sym->Type, At);
                break;
            case TSymKind::Routine: {
                TPascalRoutine* Rt = Sym->Routine;
                // Inside its own function, the function's name before ":=" is its Result slot; the
                // variable node is returned without postfix parts.
                if (IsSymbol(":=")) {
                    if (const TPascalRoutine* F = EnclosingFunction(Rt)) {
                        auto V = NodeAt<TPascalVarExpr>(At);
                        V->Level = F->Level;
                        V->Index = F->ResultSlot;
                        V->Type = F->ResultType;
                        return V;
                    }
                }
                auto Call = NodeAt<TPascalCallExpr>(At);
                Call->Name = Rt->Name;
                Call->Routine = Rt;
                Call->Args = ParseArgs();
                CheckRoutineArgs(*Rt, Call->Args, *Call);
                E = std::move(Call);
                break;
            }
            }
            return ParsePostfix(std::move(E));
        }
        // For a class, C(x) is a cast to its object type, and C.Name must name a class method.
        if (const TPascalClass* C = FindClass(Name)) {
            if (IsSymbol("(")) {
                auto T = std::make_shared<TPascalType>();
                T->Kind = TPascalTypeKind::Object;
                T->Name = C->Name();
                T->Class = C;
                return ParsePostfix(ParseCast(T, At));
            }
            // A class name not followed by "(" must be followed by "." and a class method.
            ExpectSymbol(".");
            const TPascalTokenInfo MemberAt = Cur();
            const QString Member = ExpectIdentifier();
            const auto* Entry = C->FindMethod(Member);
            if (!Entry || !Entry->ClassMethod)
                Fail(Format(QStringLiteral("Die Klasse \"%s\" hat keine Klassenmethode \"%s\""), C->Name(),
                            Member),
                     MemberAt);
            auto Call = NodeAt<TPascalClassCallExpr>(MemberAt);
            Call->Class = C;
            Call->Name = Member;
            Call->Entry = Entry;
            Call->Args = ParseArgs();
            CheckNativeArgs(C->Name() + u'.' + Member, Entry->Info, Call->Args, MemberAt);
            return ParsePostfix(std::move(Call));
        }
        // High and Low are reached only when no symbol or class of that name exists.
        if (U == QLatin1String("HIGH") || U == QLatin1String("LOW"))
            return ParsePostfix(ParseBound(U == QLatin1String("HIGH"), At));
        if (U == QLatin1String("SIZEOF"))
            return ParsePostfix(ParseSizeOf(At));
        // Adapter constants become constant nodes holding a copy of their value.
        if (const TPascalValue* V = FindConstant(Name)) {
            auto C = NodeAt<TPascalConstExpr>(At);
            C->Value = *V;
            return ParsePostfix(std::move(C));
        }
        // Pure is set only for system functions; Fold then computes the call now if the node
        // reports itself constant.
        bool System = false;
        if (const auto* F = FindFunction(Name, System)) {
            auto Call = NodeAt<TPascalNativeCallExpr>(At);
            Call->Name = Name;
            Call->Info = &F->Info;
            Call->Func = &F->Func;
            Call->Pure = System;
            Call->Args = ParseArgs();
            CheckNativeArgs(Name, F->Info, Call->Args, At);
            return ParsePostfix(Fold(std::move(Call)));
        }
        // Integer(x), Char(x) and the like are casts only when "(" follows; a bare built-in type
        // name falls through to the next case.
        auto BT = BuiltinTypes().find(U);
        if (BT != BuiltinTypes().end() && IsSymbol("("))
            return ParsePostfix(ParseCast(BT->second, At));
        // A routine declared further down (resolved when the whole text is read).
        if (!IsSymbol(":=") && !IsSymbol(".") && !IsSymbol("[")) {
            // An unknown name not followed by ":=", "." or "[" is taken as a call of a routine
            // declared later. Finish searches only global routines, so a nested routine cannot be
            // called before its declaration.
            auto Call = NodeAt<TPascalCallExpr>(At);
            Call->Name = Name;
            Call->Args = ParseArgs();
            FLateCalls.push_back(Call.get());
            return ParsePostfix(std::move(Call));
        }
        (void)AStatement;
        Fail(Format(QStringLiteral("Unbekannter Bezeichner \"%s\""), Name), At);
    }

    // Casts are folded, so Integer('A') in a constant expression becomes a constant node.
    TPascalExprPtr ParseCast(const TPascalTypeRef& AType, const TPascalTokenInfo& AAt)
    {
        ExpectSymbol("(");
        auto C = NodeAt<TPascalCastExpr>(AAt);
        C->Type = AType;
        C->Value = ParseExpression();
        ExpectSymbol(")");
        SetDepth(*C, {C->Value.get()});
        return Fold(std::move(C));
    }

    // High(T) or Low(T) on a type name is a constant now: High(Byte) = 255. On anything else, such
    // as a variable, the bound is taken when it runs.
    TPascalExprPtr ParseBound(bool AHigh, const TPascalTokenInfo& AAt)
    {
        ExpectSymbol("(");
        // The shortcut applies only to a single name directly followed by ")".
        if (IsIdentifier() && Peek().Kind == TPascalToken::Symbol && Peek().Text == QLatin1String(")")) {
            const TSymbol* S = FindSymbol(Cur().Upper);
            // A name that is a variable or constant is not tried as a type, so High(X) on a
            // variable X goes to the bound node.
            if (const TPascalTypeRef T = !S || S->Kind == TSymKind::Type ? FindType(Cur().Text) : nullptr) {
                Next();
                ExpectSymbol(")");
                auto C = NodeAt<TPascalConstExpr>(AAt);
                C->Value = TypeBound(*T, AHigh, AAt);
                return C;
            }
        }
        auto B = NodeAt<TPascalBoundExpr>(AAt);
        B->High = AHigh;
        B->Value = ParseExpression();
        ExpectSymbol(")");
        SetDepth(*B, {B->Value.get()});
        return B;
    }

    // SizeOf(type) or SizeOf(variable): the bytes the type takes on this machine.
    TPascalExprPtr ParseSizeOf(const TPascalTokenInfo& AAt)
    {
        // Only a single name in parentheses is accepted; expressions fail.
        ExpectSymbol("(");
        const TPascalTokenInfo NameAt = Cur();
        if (!IsIdentifier() || Peek().Kind != TPascalToken::Symbol || Peek().Text != QLatin1String(")"))
            Fail(QStringLiteral("SizeOf erwartet einen Typ oder eine Variable"), NameAt);
        const TSymbol* S = FindSymbol(Cur().Upper);
        TPascalTypeRef T;
        // A variable uses its declared type; one without a type counts as Variant, giving 24.
        if (S && S->Kind == TSymKind::Var)
            T = S->Type ? S->Type : BuiltinTypes().at(QStringLiteral("VARIANT"));
        else if (!S || S->Kind == TSymKind::Type)
            T = FindType(Cur().Text);
        if (!T)
            Fail(QStringLiteral("SizeOf erwartet einen Typ oder eine Variable"), NameAt);
        Next();
        ExpectSymbol(")");
        auto C = NodeAt<TPascalConstExpr>(AAt);
        C->Value = R::Int(TypeSize(*T));
        return C;
    }

    // Bytes of a type as computed here, independent of how values are held at run time.
    static int64_t TypeSize(const TPascalType& T)
    {
        constexpr int64_t Pointer = sizeof(void*);
        switch (T.Kind) {
        case TPascalTypeKind::Integer:
            // An enumeration takes 1 byte up to 255 values beyond the first, then 2, then 4: (Red,
            // Green, Blue) has High 2 and takes 1 byte.
            if (T.IsEnum)
                return T.High < 256 ? 1 : T.High < 65536 ? 2 : 4;
            return T.Bits / 8;
        case TPascalTypeKind::Boolean:
            return 1;
        case TPascalTypeKind::Char:
            return 2;
        case TPascalTypeKind::Double:
            // Extended is 10 bytes; other reals take Bits / 8, so Single is 4.
            return T.Bits == 80 ? 10 : T.Bits / 8;
        case TPascalTypeKind::Variant:
            return 24;
        case TPascalTypeKind::StaticArray:
            // A static array is its element count times its element's size: array[1..4] of Word
            // gives 4 * 2 = 8.
            return (T.High - T.Low + 1) * TypeSize(*T.Elem);
        case TPascalTypeKind::String:
        case TPascalTypeKind::Object:
        case TPascalTypeKind::DynArray:
            return Pointer;
        }
        return Pointer;
    }

    // High and Low of a type as a constant value; other kinds of type fail at AAt.
    TPascalValue TypeBound(const TPascalType& T, bool AHigh, const TPascalTokenInfo& AAt) const
    {
        switch (T.Kind) {
        case TPascalTypeKind::Integer:
            if (T.IsEnum)
                return PascalCoerce(R::Int(AHigh ? T.High : T.Low), &T);
            // All 64-bit integers give the signed 64-bit range, signed or not.
            if (T.Bits == 64)
                return R::Int(
                    AHigh ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min(), 64);
            // Signed types give -2^(Bits-1)..2^(Bits-1)-1, so SmallInt gives -32768..32767;
            // unsigned ones 0..2^Bits-1, so Cardinal gives 4294967295.
            if (T.Signed)
                return PascalCoerce(
                    R::Int(AHigh ? (int64_t(1) << (T.Bits - 1)) - 1 : -(int64_t(1) << (T.Bits - 1))), &T);
            return PascalCoerce(R::Int(AHigh ? (int64_t(1) << T.Bits) - 1 : 0), &T);
        case TPascalTypeKind::Char:
            return R::Char(AHigh ? 0xFFFF : 0);
        case TPascalTypeKind::Boolean:
            return TPascalValue(AHigh);
        case TPascalTypeKind::StaticArray:
            return R::Int(AHigh ? T.High : T.Low);
        default:
            Fail(Format(QStringLiteral("%s ist auf \"%s\" nicht anwendbar"),
                        AHigh ? QStringLiteral("High") : QStringLiteral("Low"), PascalTypeName(&T)),
                 AAt);
        }
    }

    // Repeatedly applies .Name with optional (args) and [index] groups, or [index] on the
    // expression itself, until no postfix token follows.
    TPascalExprPtr ParsePostfix(TPascalExprPtr AExpr)
    {
        for (;;) {
            const TPascalTokenInfo At = Cur();
            if (AcceptSymbol(".")) {
                auto M = NodeAt<TPascalMemberExpr>(Cur());
                M->Name = ExpectIdentifier();
                M->Base = std::move(AExpr);
                M->Args = ParseArgs();
                // Several [..] groups after a member all go into one Indexes list, so P[1][2] is
                // read like P[1, 2].
                while (IsSymbol("[")) {
                    Next();
                    do
                        M->Indexes.push_back(ParseExpression());
                    while (AcceptSymbol(","));
                    ExpectSymbol("]");
                }
                SetDepth(*M, {M->Base.get()});
                AExpr = std::move(M);
            } else if (IsSymbol("[")) {
                Next();
                // An index node takes the position of its base and is folded, so indexing a
                // constant string with a constant becomes a constant.
                auto I = std::make_unique<TPascalIndexExpr>();
                I->Line = AExpr->Line;
                I->Column = AExpr->Column;
                I->Base = std::move(AExpr);
                do
                    I->Indexes.push_back(ParseExpression());
                while (AcceptSymbol(","));
                ExpectSymbol("]");
                SetDepth(*I, {I->Base.get()});
                AExpr = Fold(std::move(I));
            } else if (IsSymbol("^")) {
                Fail(QStringLiteral("Zeiger werden nicht unterstützt"));
            } else {
                return AExpr;
            }
        }
    }

public:
    // ---- program

    void ParseUnitOrProgram()
    {
        // The heading is optional; a program or library may list parameters, which are skipped.
        const bool IsUnit = IsKeyword("UNIT");
        if (IsUnit || IsKeyword("PROGRAM") || IsKeyword("LIBRARY")) {
            Next();
            ExpectIdentifier();
            while (AcceptSymbol("."))
                ExpectIdentifier();
            if (!IsUnit && AcceptSymbol("(")) {
                do
                    ExpectIdentifier();
                while (AcceptSymbol(","));
                ExpectSymbol(")");
            }
            ExpectSymbol(";");
        }
        SkipUses();
        // Routines declared in the interface are forward; their bodies must follow after
        // implementation, which is then required.
        if (AcceptKeyword("INTERFACE")) {
            FInterface = true;
            SkipUses();
            ParseDeclarations();
            FInterface = false;
            ExpectKeyword("IMPLEMENTATION");
            SkipUses();
        }
        ParseDeclarations();
        if (AcceptKeyword("IMPLEMENTATION")) {
            SkipUses();
            ParseDeclarations();
        }
        const TPascalTokenInfo MainAt = Cur();
        // The main part is a begin block, an initialization section, or just "end". A finalization
        // section is parsed and dropped.
        if (IsKeyword("BEGIN")) {
            FProgram.Main = ParseCompound();
        } else if (AcceptKeyword("INITIALIZATION")) {
            // The initialization statements become the main block and run like a begin block.
            FProgram.Main = ParseStatementSequence({"END", "FINALIZATION"});
            if (AcceptKeyword("FINALIZATION"))
                ParseStatementSequence({"END"});
            ExpectKeyword("END");
        } else {
            ExpectKeyword("END");
        }
        // The closing "." is required; nothing after it is read.
        if (!AcceptSymbol("."))
            Expected(QStringLiteral("."));
    }

    // Runs after the whole text is read, when every global routine is known. It binds late calls,
    // rejects declared routines without a body, and builds the global slots.
    void Finish()
    {
        // Each late call must name a global routine; its arguments are checked only now, and a
        // procedure used as a value fails.
        for (TPascalCallExpr* Call : FLateCalls) {
            auto It = FProgram.GlobalRoutines.find(Call->Name.toUpper());
            if (It == FProgram.GlobalRoutines.end())
                FailAt(Format(QStringLiteral("Unbekannter Bezeichner \"%s\""), Call->Name), *Call);
            Call->Routine = It->second;
            CheckRoutineArgs(*Call->Routine, Call->Args, *Call);
            if (Call->UsedAsValue && !Call->Routine->IsFunction)
                FailAt(Format(QStringLiteral("Die Prozedur \"%s\" liefert keinen Wert"), Call->Name), *Call);
        }
        // A forward declaration never followed by its body fails at the routine's declaration.
        for (const auto& Rt : FProgram.Routines)
            if (!Rt->HasBody)
                throw EPascalSyntaxError(
                    Format(QStringLiteral("Die Routine \"%s\" ist deklariert, aber nicht implementiert"),
                           Rt->Name),
                    Rt->Line, Rt->Column);
        // One slot per global type, handler variables in the main block included, each set to the
        // type's default value.
        FProgram.Globals.Level = 0;
        FProgram.Globals.Slots.clear();
        for (const TPascalTypeRef& T : FProgram.GlobalTypes)
            FProgram.Globals.Slots.push_back(PascalDefaultValue(T));
        // Initialized globals then overwrite their default value with the constant read from their
        // declaration.
        for (auto& [Index, Value] : FGlobalInits)
            FProgram.Globals.Slots[static_cast<size_t>(Index)] = Value;
    }
};

// Finish depends on everything ParseUnitOrProgram recorded, so it must run second.
void TParser::Run()
{
    ParseUnitOrProgram();
    Finish();
}

} // namespace

// Compiles a source text into AProgram; a syntax error is thrown as EPascalSyntaxError, and
// whatever was added to AProgram before it stays there.
void PascalCompile(const QString& ASource, TPascalProgram& AProgram,
                   const std::vector<const TPascalAdapter*>& AAdapters)
{
    // The parser is a temporary that keeps a reference to AAdapters only until this statement
    // ends.
    TParser(ASource, AProgram, AAdapters).Run();
}
