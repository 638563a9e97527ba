/*
 * Implements the JSON-RPC client and server over TQxJSONFile documents. A client call starts with
 * RequestParams, which makes a fresh request document. CallMethod then adds "jsonrpc", "method"
 * and, for requests, the next id, passes the document to the subclass's SendRequest and lets
 * CheckResponse load the answer into FResponse and return its "result" or raise. Client errors are
 * offered to OnError before they are thrown. The HTTP transport posts the document, waits in a
 * local event loop bounded by a size limit and a deadline, and decodes the body. The server loads
 * one request text, answers a single object or each batch item through AnswerRequest and
 * OnCallMethod, and turns any failure into an error object.
 */
#include "UQxJSONRPC.h"

#include "UQxFormat.h"
#include "UQxResStrings.h"
#include "UQxStringUtils.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

namespace {

// Translated templates, looked up at each call so that the current translation applies; Format
// fills their %s and %d places in order.
QString SHTTPConnectFailed()
{
    return QCoreApplication::translate("UQxJSONRPC", "Die Verbindung zu \"%s\" ist fehlgeschlagen: %s");
}

QString SHTTPTimeout()
{
    return QCoreApplication::translate("UQxJSONRPC", "Der Server \"%s\" hat nicht rechtzeitig geantwortet.");
}

QString SHTTPStatus()
{
    return QCoreApplication::translate("UQxJSONRPC",
                                       "Der Server \"%s\" antwortete mit dem HTTP-Status %d (%s).");
}

QString SHTTPInvalidURL()
{
    return QCoreApplication::translate("UQxJSONRPC", "\"%s\" ist keine gültige Adresse.");
}

QString SHTTPAnswerTooLarge()
{
    return QCoreApplication::translate("UQxJSONRPC",
                                       "Die Antwort des Servers \"%s\" ist größer als %d Bytes und wurde "
                                       "nicht gelesen.");
}

// How much of an answer that is no JSON-RPC answer its error message quotes.
constexpr qsizetype kAnswerExcerptLength = 200;

// The cast is not checked: callers pass only a value they created as an object or array, or one
// that IsContainer accepted.
TQxJSONValues* ItemsOf(TQxJSONValue* AContainer)
{
    return &static_cast<TQxJSONContainer*>(AContainer)->Values();
}

// Null counts as no container, so a missing "params" and a batch item that is a scalar are told
// apart from real containers.
bool IsContainer(const TQxJSONValue* AValue)
{
    return AValue && (AValue->ValueType() == jvtObject || AValue->ValueType() == jvtArray);
}

// Appends a copy of a scalar (kind and value) or an empty container of the same kind.
void AddCopy(TQxJSONValues* AItems, const QString& AName, const TQxJSONValue* AValue)
{
    // An absent value (no "id" in a notification or a malformed request) is copied as JSON null.
    if (!AValue) {
        AItems->AddNull(AName);
        return;
    }
    AItems->Add(AValue->ValueType(), AName, AValue->Value());
}

} // namespace

// ---------------------------------------------------------------------------------------
// TQxJSONRPCBase

TQxJSONRPCBase::TQxJSONRPCBase(QObject* AOwner)
    : QObject(AOwner), FRequest(std::make_unique<TQxJSONFile>()), FResponse(std::make_unique<TQxJSONFile>())
{
}

TQxJSONRPCBase::~TQxJSONRPCBase() = default;

// Only reports; throwing is left to the caller, so a handler cannot stop the exception.
void TQxJSONRPCBase::DoError(const EQxException& AError, bool AIsRemoteError)
{
    if (OnError)
        OnError(this, AError, AIsRemoteError);
}

// The runtime class name, so errors from a derived client carry its own name rather than the
// base's.
QString TQxJSONRPCBase::Origin() const
{
    return QString::fromLatin1(metaObject()->className());
}

// ---------------------------------------------------------------------------------------
// TQxJSONRPCBaseClient

TQxJSONRPCBaseClient::TQxJSONRPCBaseClient(QObject* AOwner) : TQxJSONRPCBase(AOwner) {}

void TQxJSONRPCBaseClient::RaiseError(const QString& AMsg)
{
    // Reported with AIsRemoteError false. Called inside CallMethod, the error is caught there,
    // wrapped and reported a second time.
    EQxJSONRPCError error(AMsg, Origin());
    DoError(error, false);
    throw error;
}

TQxJSONValues* TQxJSONRPCBaseClient::RequestParams(TQxJSONRPCParameterType AType)
{
    // New discards the previous request document, including any params filled in for an earlier
    // call.
    FRequest->New(jvtObject);
    TQxJSONValues* items = ItemsOf(FRequest->Root());
    switch (AType) {
    case rptPositional:
        return ItemsOf(items->AddArray(QStringLiteral("params")));
    case rptNamed:
        return ItemsOf(items->AddObject(QStringLiteral("params")));
    case rptNone:
        break;
    }
    return nullptr;
}

// AddOrSet keeps each member single even when CallMethod is called twice on the same document
// without RequestParams.
TQxJSONValue* TQxJSONRPCBaseClient::CallMethod(const QString& AMethod, TQxJSONRPCRequestType AType)
{
    try {
        TQxJSONValues* items = ItemsOf(FRequest->Root());
        items->AddOrSetString(QStringLiteral("jsonrpc"), ProtocolVersion());
        items->AddOrSetString(QStringLiteral("method"), AMethod);
        if (AType == rrtRequest) {
            // The counter advances before sending, so the first request carries id 1;
            // notifications carry no id and leave the counter unchanged.
            ++FRequestCounter;
            items->AddOrSetInteger(QStringLiteral("id"), FRequestCounter);
        }
        // For a notification the transport is still called; its text is ignored and no answer is
        // checked.
        const QString response = SendRequest();
        if (AType == rrtNotification)
            return nullptr;
        return CheckResponse(response);
    } catch (const EQxRemoteException&) {
        throw;
    } catch (...) {
        EQxJSONRPCError error(Format(SQxRPCCallFailed(), AMethod), std::current_exception(), Origin());
        DoError(error, false);
        throw error;
    }
}

TQxJSONValue* TQxJSONRPCBaseClient::CallMethod(const QString& AMethod,
                                               std::initializer_list<TQxJSONRPCParam> AParams,
                                               TQxJSONRPCRequestType AType)
{
    // Every argument is checked before anything is built or sent.
    for (const TQxJSONRPCParam& param : AParams)
        if (param.GetKind() == TQxJSONRPCParam::Kind::Unsupported)
            RaiseError(SQxRPCParamTypeNotSupported());
    // Only reached when every argument passed the check above, so a refused argument leaves the
    // previous request document untouched.
    TQxJSONValues* params = RequestParams(rptPositional);
    for (const TQxJSONRPCParam& param : AParams) {
        switch (param.GetKind()) {
        case TQxJSONRPCParam::Kind::Number:
            params->Add(jvtNumber, QString(), param.Value());
            break;
        case TQxJSONRPCParam::Kind::Boolean:
            params->Add(jvtBoolean, QString(), param.Value());
            break;
        case TQxJSONRPCParam::Kind::Text:
            params->Add(jvtString, QString(), param.Value());
            break;
        case TQxJSONRPCParam::Kind::Null:
        // Unsupported cannot arrive here after the check; the case only completes the switch.
        case TQxJSONRPCParam::Kind::Unsupported:
            params->AddNull(QString());
            break;
        }
    }
    return CallMethod(AMethod, AType);
}

TQxJSONValue* TQxJSONRPCBaseClient::CallParamlessMethod(const QString& AMethod, TQxJSONRPCRequestType AType)
{
    // rptNone gives a fresh object without a "params" member.
    RequestParams(rptNone);
    return CallMethod(AMethod, AType);
}

// The checks run in this order: parse, version, error object, id. For
// {"jsonrpc":"2.0","id":3,"result":7}, with the counter at 3, the value 7 is returned.
TQxJSONValue* TQxJSONRPCBaseClient::CheckResponse(const QString& AResponse)
{
    try {
        FResponse->LoadFromString(AResponse);
    } catch (...) {
        // The message quotes at most 200 characters of the text that failed to parse.
        RaiseError(Format(SQxRPCInvalidAnswer(), QxStringUtils::Excerpt(AResponse, kAnswerExcerptLength)));
    }
    // An empty answer fails here with the document's error.
    TQxJSONValues* root = ItemsOf(FResponse->Root());
    const TQxJSONValue* version = root->FindByName(QStringLiteral("jsonrpc"), 1);
    const QString versionText = version ? version->AsString() : QString();
    // The version must be a JSON string equal to "2.0"; when it is missing, the message shows an
    // empty version.
    if (!version || version->ValueType() != jvtString || versionText != ProtocolVersion())
        RaiseError(Format(SQxUnsupportedVersion(), versionText));

    if (TQxJSONValue* error = root->FindByName(QStringLiteral("error"), 1)) {
        if (error->ValueType() != jvtObject)
            RaiseError(Format(SQxRPCInvalidAnswer(), QxStringUtils::Excerpt(AResponse, kAnswerExcerptLength)));
        TQxJSONValues* items = ItemsOf(error);
        const int64_t code = items->IntegerValue(QStringLiteral("code"), 0);
        const QString message = items->StringValue(QStringLiteral("message"), QString());
        // Codes in the reserved range get the formatted text with code and message, e.g. -32601
        // "Method not found."; any other code, e.g. 5 "busy", shows only the server's message
        // "busy".
        const QString text =
            code >= -32700 && code <= -32000 ? Format(SQxRPCExternalError(), code, message) : message;
        EQxRemoteException remote(text, nullptr, Origin());
        remote.SetInnerException(nullptr);
        // Thrown directly rather than through RaiseError, so OnError sees it flagged as remote and
        // CallMethod lets it pass unwrapped.
        DoError(remote, true);
        throw remote;
    }

    // A missing id reads as 0, so it never matches a counter of 1 or more.
    if (root->IntegerValue(QStringLiteral("id"), 0) != static_cast<int64_t>(FRequestCounter))
        RaiseError(SQxRPCIdMismatch());
    // The returned value lives in FResponse and is replaced when the next answer is loaded.
    return root->GetByName(QStringLiteral("result"), 1);
}

// ---------------------------------------------------------------------------------------
// TQxJSONRPCClient

TQxJSONRPCClient::TQxJSONRPCClient(QObject* AOwner) : TQxJSONRPCBaseClient(AOwner) {}

QString TQxJSONRPCClient::SendRequest()
{
    // Without a transport callback nothing can be sent; the error is reported here, and again once
    // CallMethod wraps it.
    if (!OnSendRequest) {
        EQxJSONRPCError error(SQxRPCNoSendEvent(), Origin());
        DoError(error, false);
        throw error;
    }
    return OnSendRequest(this, FRequest.get());
}

// ---------------------------------------------------------------------------------------
// TQxJSONRPCClientHTTP

TQxJSONRPCClientHTTP::TQxJSONRPCClientHTTP(QObject* AOwner) : TQxJSONRPCBaseClient(AOwner) {}

TQxJSONRPCClientHTTP::~TQxJSONRPCClientHTTP() = default;

// Unlike the client's RaiseError this does not call DoError; CallMethod's wrapper reports the
// error.
void TQxJSONRPCClientHTTP::RaiseHTTPError(const QString& AMsg)
{
    throw EQxHTTPError(AMsg, Origin());
}

QString TQxJSONRPCClientHTTP::SendRequest()
{
    // StrictMode refuses malformed text, and only http and https pass, so other schemes fail
    // before any connection is tried.
    const QUrl url(FRequestURL, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        RaiseHTTPError(Format(SHTTPInvalidURL(), FRequestURL));

    QByteArray body;
    {
        // The buffer writes straight into body and is closed at the end of this block, before body
        // is posted.
        QBuffer buffer(&body);
        buffer.open(QIODevice::WriteOnly);
        FRequest->SaveToStream(&buffer);
    }

    // The manager belongs to the calling thread, so a worker thread may call as well.
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json-rpc"));
    // With 0 no transfer timeout is set, and only the deadline bounds the wait.
    if (FReadTimeout > 0)
        request.setTransferTimeout(FReadTimeout);
    // A redirect is not followed: the request would be posted again to whatever host it
    // names, and that host's answer trusted. A 3xx answer is an HTTP error below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = manager.post(request, body);
    // Declared after the manager, so the reply is deleted first on every exit, including each
    // error raised below.
    const std::unique_ptr<QNetworkReply> owner(reply);
    // An answer that announces or brings more than the limit is dropped unread, and the
    // deadline ends a request however steadily a server trickles its answer.
    bool tooLarge = false;
    // Aborts at most once, when the announced Content-Length or the buffered bytes exceed the
    // limit. With the default 1048576 and a Content-Length of 2000000, the reply is aborted as its
    // headers arrive, before any of the body is read.
    const auto checkSize = [&] {
        if (!tooLarge && (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > FMaxResponseSize ||
                          reply->bytesAvailable() > FMaxResponseSize)) {
            tooLarge = true;
            reply->abort();
        }
    };
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, checkSize);
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, checkSize);
    // An abort also ends in finished, so size, deadline and network failures all leave the loop
    // here.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    // A deadline abort surfaces as OperationCanceledError and is reported below as a time-out.
    QObject::connect(&deadline, &QTimer::timeout, &loop, [reply] { reply->abort(); });
    if (FDeadline > 0)
        deadline.start(FDeadline);
    // The loop is entered only when the reply has not finished yet, since no later finished signal
    // would end it otherwise.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    deadline.stop();
    // Checks once more for data that arrived with the final signal. The size error is raised
    // before the cancel check because the size abort also yields OperationCanceledError, which
    // would otherwise read as a time-out.
    checkSize();
    if (tooLarge)
        RaiseHTTPError(Format(SHTTPAnswerTooLarge(), FRequestURL, static_cast<long long>(FMaxResponseSize)));

    // The status is 0 when no HTTP answer arrived.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::OperationCanceledError ||
        reply->error() == QNetworkReply::TimeoutError)
        RaiseHTTPError(Format(SHTTPTimeout(), FRequestURL));
    // The status check comes before the generic error check, so 4xx and 5xx answers report status
    // and reason, and a 302 is reported as a status. A status of 0 with no error means an answer
    // without an HTTP status.
    if (status >= 300 || (status == 0 && reply->error() == QNetworkReply::NoError))
        RaiseHTTPError(Format(SHTTPStatus(), FRequestURL, status,
                              reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
    if (reply->error() != QNetworkReply::NoError)
        RaiseHTTPError(Format(SHTTPConnectFailed(), FRequestURL, reply->errorString()));

    // The body is read only after every check has passed.
    const QByteArray data = reply->readAll();
    // The body's character set as the server names it; UTF-8 otherwise.
    QString charset;
    const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    // A later charset part overrides an earlier one. For application/json; charset="ISO-8859-1",
    // mid(8) skips "charset=" and the quotes are removed, giving ISO-8859-1.
    for (const QString& part : contentType.split(QLatin1Char(';'))) {
        const QString trimmed = part.trimmed();
        if (trimmed.startsWith(QLatin1String("charset="), Qt::CaseInsensitive))
            charset = trimmed.mid(8).remove(QLatin1Char('"'));
    }
    const QByteArray charsetName = charset.isEmpty() ? QByteArrayLiteral("UTF-8") : charset.toLatin1();
    QStringDecoder decoder(charsetName.constData(), QStringDecoder::Flag::Stateless);
    // An unknown charset name falls back to UTF-8 instead of failing.
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    QString text = decoder.decode(data);
    // A leading byte order mark is dropped, so the parser sees the document's first character.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// ---------------------------------------------------------------------------------------
// TQxJSONRPCResult

TQxJSONRPCResult::TQxJSONRPCResult(TQxJSONValues* AResponse) : FResponse(AResponse)
{
    // The answer starts with "result": null, which is what is sent when the handler sets nothing.
    Clear();
}

void TQxJSONRPCResult::Clear()
{
    GetValue(jvtNull);
}

// A result of the same kind is returned with its content kept. One of another kind is deleted, and
// a fresh value is appended at the end of the answer.
TQxJSONValue* TQxJSONRPCResult::GetValue(TQxJSONValueType AType)
{
    const QString name = QStringLiteral("result");
    if (TQxJSONValue* existing = FResponse->FindByName(name, 1)) {
        if (existing->ValueType() == AType)
            return existing;
        FResponse->Delete(existing->Index());
    }
    return FResponse->Add(AType, name);
}

// ---------------------------------------------------------------------------------------
// TQxJSONRPCBaseServer

TQxJSONRPCBaseServer::TQxJSONRPCBaseServer(QObject* AOwner) : TQxJSONRPCBase(AOwner) {}

void TQxJSONRPCBaseServer::ThrowServerError(int32_t ACode, const QString& AMsg)
{
    // The origin is fixed, whatever server class raises the error.
    throw EQxJSONRPCServerError(AMsg, ACode, QStringLiteral("TQxJSONRPCServer"));
}

void TQxJSONRPCBaseServer::ThrowServerError(int32_t ACode)
{
    ThrowServerError(ACode, ErrorText(ACode));
}

// For example, -32050 gives "Server error.", -32000 has its own text, and -1 gives "Unknown
// error.".
QString TQxJSONRPCBaseServer::ErrorText(int32_t ACode)
{
    switch (ACode) {
    case -32700:
        return QStringLiteral("Parse error.");
    case -32600:
        return QStringLiteral("Invalid request.");
    case -32601:
        return QStringLiteral("Method not found.");
    case -32602:
        return QStringLiteral("Invalid params.");
    case -32603:
        return QStringLiteral("Internal error.");
    case -32000:
        return QStringLiteral("No data.");
    default:
        break;
    }
    if (ACode >= -32099 && ACode <= -32001)
        return QStringLiteral("Server error.");
    return QStringLiteral("Unknown error.");
}

void TQxJSONRPCBaseServer::DoCallMethod(const QString& AMethod, TQxJSONValues* AParams,
                                        TQxJSONValues* AResponse)
{
    // Without a handler, every request is answered with -32601.
    if (!OnCallMethod)
        ThrowServerError(-32601);
    TQxJSONRPCResult result(AResponse);
    OnCallMethod(this, AMethod, AParams, result);
}

// The id is held outside the try, so an error answer can still echo it. A request that fails
// validation before its id is read is answered with a null id rather than treated as a
// notification.
bool TQxJSONRPCBaseServer::AnswerRequest(TQxJSONValues* ARequest, TQxJSONValues* AAnswer)
{
    const TQxJSONValue* id = nullptr;
    bool notification = false;
    try {
        const TQxJSONValue* method = ARequest->FindByName(QStringLiteral("method"), 1);
        const TQxJSONValue* version = ARequest->FindByName(QStringLiteral("jsonrpc"), 1);
        if (!method || !version || version->ValueType() != jvtString ||
            version->AsString() != ProtocolVersion())
            ThrowServerError(-32600);
        id = ARequest->FindByName(QStringLiteral("id"), 1);
        notification = id == nullptr;
        TQxJSONValue* params = ARequest->FindByName(QStringLiteral("params"), 1);
        // A scalar "params" is an invalid request; a missing one reaches the handler as nullptr.
        if (params && !IsContainer(params))
            ThrowServerError(-32600);
        TQxJSONValues* paramItems = params ? ItemsOf(params) : nullptr;
        // The answer gets "jsonrpc" and "id" before the handler runs, so "result" follows them.
        AAnswer->Clear();
        AAnswer->AddString(QStringLiteral("jsonrpc"), ProtocolVersion());
        AddCopy(AAnswer, QStringLiteral("id"), id);
        DoCallMethod(method->AsString(), paramItems, AAnswer);
    } catch (...) {
        // Failures are caught per request, so one failing item of a batch does not stop the
        // others.
        ErrorAnswer(AAnswer, id, std::current_exception());
    }
    return notification;
}

void TQxJSONRPCBaseServer::ErrorAnswer(TQxJSONValues* AAnswer, const TQxJSONValue* AID,
                                       const std::exception_ptr& AError)
{
    // The default is -32603 "Internal error."; only EQxJSONRPCServerError supplies its own code
    // and message.
    int32_t code = -32603;
    QString message = ErrorText(code);
    try {
        std::rethrow_exception(AError);
    } catch (const EQxJSONRPCServerError& e) {
        code = e.Code();
        message = e.Message();
    } catch (...) {
        // Other failures are not described to the caller.
    }
    // The id is copied before the answer is cleared: it may belong to the answer.
    const TQxJSONValueType idType = AID ? AID->ValueType() : jvtNull;
    const TQxVariant idValue = AID ? AID->Value() : TQxVariant::Null();
    AAnswer->Clear();
    AAnswer->AddString(QStringLiteral("jsonrpc"), ProtocolVersion());
    AAnswer->Add(idType, QStringLiteral("id"), idValue);
    TQxJSONValues* error = ItemsOf(AAnswer->AddObject(QStringLiteral("error")));
    error->AddNumber(QStringLiteral("code"), code);
    error->AddString(QStringLiteral("message"), message);
}

// Text that fails to parse raises -32700 to the outer catch, which answers with a single error
// object and a null id.
TQxJSONFile* TQxJSONRPCBaseServer::HandleRequest(const QString& ARequest)
{
    try {
        try {
            FRequest->LoadFromString(ARequest);
        } catch (...) {
            ThrowServerError(-32700);
        }
        TQxJSONValue* root = FRequest->Root();
        if (root->ValueType() == jvtObject) {
            FResponse->New(jvtObject);
            TQxJSONValues* answer = ItemsOf(FResponse->Root());
            // A single notification's answer is emptied, so the final check returns nullptr.
            if (AnswerRequest(ItemsOf(root), answer))
                answer->Clear();
        } else {
            FResponse->New(jvtArray);
            TQxJSONValues* answers = ItemsOf(FResponse->Root());
            TQxJSONValues* requests = ItemsOf(root);
            for (int i = 0; i < requests->Count(); ++i) {
                TQxJSONValue* request = requests->Items(i);
                // Scalar batch items get no answer at all.
                if (!IsContainer(request))
                    continue;
                TQxJSONValue* answer = answers->AddObject(QString());
                // A notification's answer object is removed again. A batch of only notifications,
                // or an empty batch, leaves no items and returns nullptr.
                if (AnswerRequest(ItemsOf(request), ItemsOf(answer)))
                    answers->Delete(answer->Index());
            }
        }
    } catch (...) {
        FResponse->New(jvtObject);
        ErrorAnswer(ItemsOf(FResponse->Root()), nullptr, std::current_exception());
    }
    // When nothing is to be answered, nullptr is returned rather than an empty document.
    if (FResponse->IsEmpty() || ItemsOf(FResponse->Root())->Count() == 0)
        return nullptr;
    return FResponse.get();
}

TQxJSONRPCServer::TQxJSONRPCServer(QObject* AOwner) : TQxJSONRPCBaseServer(AOwner) {}

// The same behaviour as the base, with HandleRequest made public here.
TQxJSONFile* TQxJSONRPCServer::HandleRequest(const QString& ARequest)
{
    return TQxJSONRPCBaseServer::HandleRequest(ARequest);
}
