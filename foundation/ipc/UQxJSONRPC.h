// JSON-RPC 2.0: a client that builds a request document, hands it to a transport and
// turns the answer into the "result" value or an exception; a transport by callback and
// one by HTTP(S) POST; and a server that answers one request text (a single request or
// a batch) through the application's method handler.
#pragma once

#include "UQxExceptions.h"
#include "UQxJSON.h"
#include "UQxSystem.h" // EQxRemoteException

#include <QObject>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

class QNetworkAccessManager;

QX_DECLARE_EXCEPTION(EQxJSONRPCError, EQxException)
// A failure of the HTTP transport (connection, status, time-out, TLS).
QX_DECLARE_EXCEPTION(EQxHTTPError, EQxException)

// An error the server answers with its JSON-RPC code.
class EQxJSONRPCServerError : public EQxJSONRPCError
{
public:
    EQxJSONRPCServerError(const QString& AMsg, int32_t ACode, const QString& AOrigin)
        : EQxJSONRPCError(AMsg, AOrigin), FCode(ACode)
    {
    }
    int32_t Code() const { return FCode; }
    const char* ClassName() const override { return "EQxJSONRPCServerError"; }

private:
    int32_t FCode;
};

enum TQxJSONRPCParameterType
{
    rptNone,
    rptPositional,
    rptNamed
};

enum TQxJSONRPCRequestType
{
    rrtRequest,
    rrtNotification
};

class TQxJSONRPCBase;

using TQxJSONRPCErrorEvent =
    std::function<void(TQxJSONRPCBase* ASender, const EQxException& AError, bool AIsRemoteError)>;
using TQxJSONRPCSendRequestEvent = std::function<QString(TQxJSONRPCBase* ASender, TQxJSONFile* ARequest)>;

class TQxJSONRPCBase : public QObject
{
    Q_OBJECT

public:
    explicit TQxJSONRPCBase(QObject* AOwner = nullptr);
    ~TQxJSONRPCBase() override;

    static QString ProtocolVersion() { return QStringLiteral("2.0"); }

    TQxJSONFile* Request() const { return FRequest.get(); }
    TQxJSONFile* Response() const { return FResponse.get(); }

    TQxJSONRPCErrorEvent OnError;

protected:
    // Offers an error to OnError.
    void DoError(const EQxException& AError, bool AIsRemoteError);
    QString Origin() const;

    std::unique_ptr<TQxJSONFile> FRequest;
    std::unique_ptr<TQxJSONFile> FResponse;
};

// One argument of a positional call. Numbers, Booleans, texts and nullptr can be sent;
// any other argument (a pointer, an object, a variant) is refused before anything is
// sent.
class TQxJSONRPCParam
{
public:
    enum class Kind
    {
        Number,
        Boolean,
        Text,
        Null,
        Unsupported
    };

    TQxJSONRPCParam(int AValue) : FKind(Kind::Number), FValue(AValue) {}
    TQxJSONRPCParam(unsigned AValue) : FKind(Kind::Number), FValue(AValue) {}
    TQxJSONRPCParam(long AValue) : FKind(Kind::Number), FValue(AValue) {}
    TQxJSONRPCParam(long long AValue) : FKind(Kind::Number), FValue(AValue) {}
    TQxJSONRPCParam(unsigned long AValue) : TQxJSONRPCParam(static_cast<unsigned long long>(AValue)) {}
    TQxJSONRPCParam(unsigned long long AValue)
        : FKind(Kind::Number),
          FValue(AValue <= 0x7FFFFFFFFFFFFFFFull ? TQxVariant(static_cast<long long>(AValue))
                                                 : TQxVariant(static_cast<double>(AValue)))
    {
    }
    TQxJSONRPCParam(double AValue) : FKind(Kind::Number), FValue(AValue) {}
    TQxJSONRPCParam(bool AValue) : FKind(Kind::Boolean), FValue(AValue) {}
    TQxJSONRPCParam(const QString& AValue) : FKind(Kind::Text), FValue(AValue) {}
    TQxJSONRPCParam(const char* AValue)
        : FKind(AValue ? Kind::Text : Kind::Null), FValue(AValue ? TQxVariant(AValue) : TQxVariant::Null())
    {
    }
    TQxJSONRPCParam(QChar AValue) : FKind(Kind::Text), FValue(QString(AValue)) {}
    TQxJSONRPCParam(char AValue) : FKind(Kind::Text), FValue(QString(QLatin1Char(AValue))) {}
    TQxJSONRPCParam(std::nullptr_t) : FKind(Kind::Null), FValue(TQxVariant::Null()) {}
    TQxJSONRPCParam(const void* AValue)
        : FKind(AValue ? Kind::Unsupported : Kind::Null), FValue(TQxVariant::Null())
    {
    }
    TQxJSONRPCParam(const QVariant&) : FKind(Kind::Unsupported) {}

    Kind GetKind() const { return FKind; }
    const TQxVariant& Value() const { return FValue; }

private:
    Kind FKind;
    TQxVariant FValue;
};

class TQxJSONRPCBaseClient : public TQxJSONRPCBase
{
    Q_OBJECT

public:
    explicit TQxJSONRPCBaseClient(QObject* AOwner = nullptr);

    // Starts a new request and returns the items of its "params" (an empty array or
    // object), or nullptr for rptNone.
    TQxJSONValues* RequestParams(TQxJSONRPCParameterType AType);
    // Completes and sends the request started by RequestParams; for rrtRequest returns
    // the answer's "result" (which lives in Response until the next call), for
    // rrtNotification nullptr.
    TQxJSONValue* CallMethod(const QString& AMethod, TQxJSONRPCRequestType AType = rrtRequest);
    TQxJSONValue* CallMethod(const QString& AMethod, std::initializer_list<TQxJSONRPCParam> AParams,
                             TQxJSONRPCRequestType AType = rrtRequest);
    TQxJSONValue* CallParamlessMethod(const QString& AMethod, TQxJSONRPCRequestType AType = rrtRequest);

    // The id of the last request (0 before the first).
    uint32_t RequestCounter() const { return FRequestCounter; }

protected:
    // Transmits the request document and returns the response text.
    virtual QString SendRequest() = 0;

private:
    TQxJSONValue* CheckResponse(const QString& AResponse);
    [[noreturn]] void RaiseError(const QString& AMsg);

    uint32_t FRequestCounter = 0;
};

// Transport by callback.
class TQxJSONRPCClient : public TQxJSONRPCBaseClient
{
    Q_OBJECT

public:
    explicit TQxJSONRPCClient(QObject* AOwner = nullptr);

    TQxJSONRPCSendRequestEvent OnSendRequest;

protected:
    QString SendRequest() override;
};

// Transport by HTTP or HTTPS POST; certificates are always verified, no redirect is
// followed, and redirect and error statuses (300 and above) are errors. The call blocks
// the calling thread (user input is held back) until the answer has arrived, no data came
// for ReadTimeout milliseconds, or the request's Deadline has passed. An answer larger
// than MaxResponseSize bytes is not read.
class TQxJSONRPCClientHTTP : public TQxJSONRPCBaseClient
{
    Q_OBJECT

public:
    explicit TQxJSONRPCClientHTTP(QObject* AOwner = nullptr);
    ~TQxJSONRPCClientHTTP() override;

    const QString& RequestURL() const { return FRequestURL; }
    void SetRequestURL(const QString& AValue) { FRequestURL = AValue; }
    // Milliseconds without data after which the server counts as not answering (0: no
    // limit).
    int ReadTimeout() const { return FReadTimeout; }
    void SetReadTimeout(int AValue) { FReadTimeout = AValue; }
    // Milliseconds a whole request may take, however steadily data arrives (0: no limit).
    int Deadline() const { return FDeadline; }
    void SetDeadline(int AValue) { FDeadline = AValue; }
    // The largest answer body accepted, in bytes.
    int64_t MaxResponseSize() const { return FMaxResponseSize; }
    void SetMaxResponseSize(int64_t AValue) { FMaxResponseSize = AValue; }

protected:
    QString SendRequest() override;

private:
    [[noreturn]] void RaiseHTTPError(const QString& AMsg);

    QString FRequestURL;
    int FReadTimeout = 30000;
    int FDeadline = 60000;
    int64_t FMaxResponseSize = 1024 * 1024;
};

// ---------------------------------------------------------------------------------------
// Server

// The "result" of one answer.
class TQxJSONRPCResult
{
public:
    explicit TQxJSONRPCResult(TQxJSONValues* AResponse);
    // Sets "result" to null.
    void Clear();
    // The answer's "result" of kind AType, replacing one of another kind.
    TQxJSONValue* GetValue(TQxJSONValueType AType);

private:
    TQxJSONValues* FResponse;
};

using TQxJSONRPCCallMethodEvent = std::function<void(TQxJSONRPCBase* ASender, const QString& AMethod,
                                                     TQxJSONValues* AParams, TQxJSONRPCResult& AResult)>;

class TQxJSONRPCBaseServer : public TQxJSONRPCBase
{
    Q_OBJECT

public:
    explicit TQxJSONRPCBaseServer(QObject* AOwner = nullptr);

    TQxJSONRPCCallMethodEvent OnCallMethod;

    // Raises EQxJSONRPCServerError with the code and the message (the code's own text
    // when none is given); a method handler raises it to answer with that error.
    [[noreturn]] static void ThrowServerError(int32_t ACode, const QString& AMsg);
    [[noreturn]] static void ThrowServerError(int32_t ACode);
    // The text of an error code.
    static QString ErrorText(int32_t ACode);

protected:
    virtual void DoCallMethod(const QString& AMethod, TQxJSONValues* AParams, TQxJSONValues* AResponse);
    // The answer to a request text, or nullptr when nothing is to be answered (a
    // notification, a batch of notifications, an empty batch). The document belongs to
    // the server and is replaced by the next call. Nothing is raised.
    virtual TQxJSONFile* HandleRequest(const QString& ARequest);

private:
    // Answers one request into AAnswer; true when it is a notification.
    bool AnswerRequest(TQxJSONValues* ARequest, TQxJSONValues* AAnswer);
    void ErrorAnswer(TQxJSONValues* AAnswer, const TQxJSONValue* AID, const std::exception_ptr& AError);
};

class TQxJSONRPCServer : public TQxJSONRPCBaseServer
{
    Q_OBJECT

public:
    explicit TQxJSONRPCServer(QObject* AOwner = nullptr);
    TQxJSONFile* HandleRequest(const QString& ARequest) override;
};
