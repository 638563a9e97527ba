/*
 * Tests TQxJSONRPCClient with a scripted transport that records each request and returns a fixed
 * answer. It also tests TQxJSONRPCClientHTTP against a Python test server, and TQxJSONRPCServer
 * through HandleRequest. Failures are flattened by Raised into class name, message and inner
 * message, so expected errors can be listed in tables of cases. Clients report each error to
 * OnError, marked remote or local, and also throw.
 */
#include "UQxJSONRPC.h"
#include "TestScriptServer.h"
#include "TestSupport.h"
#include "UQxResStrings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include <vector>

namespace {

// The JSON-RPC test server (python3), on a port of its own.
class TRPCServer : public TTestScriptServer
{
public:
    // The base class runs the script on its own port; URL builds addresses on it.
    TRPCServer() : TTestScriptServer(TestDataDir() + "/rpc/rpc_server.py") {}
};

// Text that is not a JSON object gives an empty QJsonObject, so field lookups then return empty
// values.
QJsonObject ParseObject(const QString& AText)
{
    return QJsonDocument::fromJson(AText.toUtf8()).object();
}

// What a call raised: class, message and the inner exception's message.
struct TRaised
{
    QString ClassName;
    QString Message;
    QString Inner;
};

// When ACall throws nothing, every field is empty, so a test expecting a class name fails with an
// empty name.
template <class F> TRaised Raised(F&& ACall)
{
    try {
        ACall();
    } catch (...) {
        const std::exception_ptr e = std::current_exception();
        return {QxExceptionClassName(e), QxExceptionMessage(e), QxExceptionMessage(QxInnerException(e))};
    }
    return {};
}

// A client whose transport answers with a fixed text and records the request.
class TScriptedClient : public TQxJSONRPCClient
{
public:
    TScriptedClient()
    {
        // Records the request text and answers with Answer, with $ID replaced by the current
        // RequestCounter. The default answer therefore always carries the ID of the request being
        // sent; cases with a fixed ID such as 99 provoke a mismatch.
        OnSendRequest = [this](TQxJSONRPCBase*, TQxJSONFile* ARequest) {
            Requests << ARequest->SaveToString();
            QString answer = Answer;
            answer.replace("$ID", QString::number(RequestCounter()));
            return answer;
        };
        // Each error is recorded with its origin, "remote: " or "local: ", ahead of its message.
        OnError = [this](TQxJSONRPCBase*, const EQxException& AError, bool ARemote) {
            Errors << (ARemote ? "remote: " : "local: ") + AError.Message();
        };
    }
    QString Answer = R"({"jsonrpc":"2.0","id":$ID,"result":"ok"})";
    QStringList Requests;
    QStringList Errors;
};

} // namespace

// Requests get IDs 1, 2, 3, 4. The notification gets no ID and does not advance the counter.
// Parameters set through RequestParams are kept for later calls: "second" carries an empty list
// and "named" the named values. In the serialised text, "params" comes first.
TEST(TQxJSONRPCClient, RequestsCarryIncreasingIdsAndNotificationsNone)
{
    TScriptedClient client;
    EXPECT_EQ(client.CallParamlessMethod("first")->AsString(), "ok");
    EXPECT_EQ(client.CallParamlessMethod("note", rrtNotification), nullptr);
    client.RequestParams(rptPositional);
    client.CallMethod("second");
    client.CallMethod("move", {QString("/tmp/a b.tmp"), "/opt/x/\"q\".dsx"});
    TQxJSONValues* named = client.RequestParams(rptNamed);
    named->AddString("name", "Wert");
    named->AddNumber("count", 3);
    client.CallMethod("named");
    const QStringList expected = {
        R"({"jsonrpc":"2.0","method":"first","id":1})",
        R"({"jsonrpc":"2.0","method":"note"})",
        R"({"params":[],"jsonrpc":"2.0","method":"second","id":2})",
        R"({"params":["/tmp/a b.tmp","/opt/x/\"q\".dsx"],"jsonrpc":"2.0","method":"move","id":3})",
        R"({"params":{"name":"Wert","count":3},"jsonrpc":"2.0","method":"named","id":4})",
    };
    EXPECT_EQ(client.Requests, expected);
    EXPECT_TRUE(client.Errors.isEmpty());
}

TEST(TQxJSONRPCClient, ArgumentsBecomeJSONValuesOrAreRefused)
{
    TScriptedClient client;
    // Int, long long, double, bool, text, QChar and nullptr each become their JSON equivalent;
    // nullptr becomes null.
    client.CallMethod("kinds", {1, -7LL, 2.5, true, false, "text", QChar(u'ß'), nullptr});
    ASSERT_EQ(client.Requests.size(), 1);
    EXPECT_TRUE(client.Requests[0].startsWith(R"({"params":[1,-7,2.5,true,false,"text","ß",null],)"))
        << client.Requests[0].toStdString();

    int value = 0;
    const void* pointer = &value;
    // A raw pointer and a QVariant are refused with SQxRPCParamTypeNotSupported before anything is
    // sent.
    EXPECT_QX_THROW_MSG(client.CallMethod("p", {1, pointer}), EQxJSONRPCError, SQxRPCParamTypeNotSupported());
    EXPECT_QX_THROW_MSG(client.CallMethod("v", {QVariant(5)}), EQxJSONRPCError,
                        SQxRPCParamTypeNotSupported());
    EXPECT_EQ(client.Requests.size(), 1); // nothing more was sent
}

TEST(TQxJSONRPCClient, AnswersAreCheckedInOrder)
{
    const QString failed = Format(SQxRPCCallFailed(), "m");
    struct Case
    {
        QString answer;
        TRaised raised;
        QStringList errors;
    };
    // A remote error with code -32601 gets the standard text, another code keeps the server's
    // message, and an empty error object gives an empty message. A version other than 2.0, or
    // none, is a local error quoting the version (empty when missing). An answer that is not JSON
    // is quoted up to 200 characters plus an ellipsis.
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":$ID,"error":{"code":-32601,"message":"Method not found."}})",
         {"EQxRemoteException", "Externer RPC-Fehler (Code -32601): Method not found.", ""},
         {"remote: Externer RPC-Fehler (Code -32601): Method not found."}},
        {R"({"jsonrpc":"2.0","id":$ID,"error":{"code":5,"message":"Kein Platz"}})",
         {"EQxRemoteException", "Kein Platz", ""},
         {"remote: Kein Platz"}},
        {R"({"jsonrpc":"2.0","id":$ID,"error":{}})", {"EQxRemoteException", "", ""}, {"remote: "}},
        {R"({"jsonrpc":"1.0","id":$ID,"result":1})",
         {"EQxJSONRPCError", failed, "Die Version 1.0 wird nicht unterstützt."},
         {"local: Die Version 1.0 wird nicht unterstützt.", "local: " + failed}},
        {R"({"id":$ID,"result":1})",
         {"EQxJSONRPCError", failed, "Die Version  wird nicht unterstützt."},
         {"local: Die Version  wird nicht unterstützt.", "local: " + failed}},
        {"", {"EQxJSONRPCError", failed, SQxJSONNoData()}, {"local: " + failed}},
        {"<html>Fehler</html>",
         {"EQxJSONRPCError", failed, "Die Antwort ist ungültig: <html>Fehler</html>"},
         {"local: Die Antwort ist ungültig: <html>Fehler</html>", "local: " + failed}},
        // A long answer that is no JSON is quoted by its beginning only.
        {QString(10000, 'x'),
         {"EQxJSONRPCError", failed, "Die Antwort ist ungültig: " + QString(200, 'x') + QChar(0x2026)},
         {"local: Die Antwort ist ungültig: " + QString(200, 'x') + QChar(0x2026), "local: " + failed}},
        {R"({"jsonrpc":"2.0","id":99,"result":1})",
         {"EQxJSONRPCError", failed, SQxRPCIdMismatch()},
         {"local: " + SQxRPCIdMismatch(), "local: " + failed}},
        {R"({"jsonrpc":"2.0","id":$ID})",
         {"EQxJSONRPCError", failed, Format(SQxElementNotFound(), "result")},
         {"local: " + failed}},
        {R"({"jsonrpc":"2.0","id":$ID,"error":"kaputt"})", {"EQxJSONRPCError", failed, ""}, {}},
    };
    // Each case uses a fresh client, so $ID stands for 1. An empty Inner or an empty errors list
    // means that part is not compared, not that it must be empty.
    for (const Case& c : cases) {
        TScriptedClient client;
        client.Answer = c.answer;
        const TRaised raised = Raised([&] { client.CallParamlessMethod("m"); });
        EXPECT_EQ(raised.ClassName, c.raised.ClassName) << c.answer.toStdString();
        EXPECT_EQ(raised.Message, c.raised.Message) << c.answer.toStdString();
        if (!c.raised.Inner.isEmpty()) {
            EXPECT_EQ(raised.Inner, c.raised.Inner) << c.answer.toStdString();
        }
        if (!c.errors.isEmpty()) {
            EXPECT_EQ(client.Errors, c.errors) << c.answer.toStdString();
        }
    }
}

TEST(TQxJSONRPCClient, MissingTransportOrRequest)
{
    TQxJSONRPCClient client;
    // A plain client has no OnSendRequest, so the call fails with SQxRPCNoSendEvent as its inner
    // exception.
    const TRaised noEvent = Raised([&] { client.CallParamlessMethod("m"); });
    EXPECT_EQ(noEvent.Message, Format(SQxRPCCallFailed(), "m"));
    EXPECT_EQ(noEvent.Inner, SQxRPCNoSendEvent());

    TScriptedClient fresh;
    // CallMethod without arguments needs parameters set through RequestParams. Without them the
    // call fails before any request is recorded.
    const TRaised noRequest = Raised([&] { fresh.CallMethod("m"); });
    EXPECT_EQ(noRequest.ClassName, "EQxJSONRPCError");
    EXPECT_EQ(noRequest.Message, Format(SQxRPCCallFailed(), "m"));
    EXPECT_TRUE(fresh.Requests.isEmpty());
}

TEST(TQxJSONRPCClientHTTP, TalksToAServer)
{
    TRPCServer server;
    ASSERT_TRUE(server.IsRunning());
    TQxJSONRPCClientHTTP client;
    client.SetRequestURL(server.URL("/echo"));
    // The echo path returns the request and its content type, so the test checks the exact request
    // that went over HTTP, including non-ASCII text.
    TQxJSONValue* result = client.CallMethod("find_update", {QString("Grüße ✓"), 42});
    ASSERT_NE(result, nullptr);
    const QJsonObject echoed = ParseObject(result->ToString());
    EXPECT_EQ(echoed["content_type"].toString(), "application/json-rpc");
    const QJsonObject request = echoed["request"].toObject();
    EXPECT_EQ(request["method"].toString(), "find_update");
    EXPECT_EQ(request["jsonrpc"].toString(), "2.0");
    EXPECT_EQ(request["id"].toInt(), 1);
    EXPECT_EQ(request["params"].toArray().at(0).toString(), "Grüße ✓");
    EXPECT_EQ(request["params"].toArray().at(1).toInt(), 42);
}

TEST(TQxJSONRPCClientHTTP, FailuresOfServerAndTransport)
{
    TRPCServer server;
    ASSERT_TRUE(server.IsRunning());
    QTcpServer unused;
    ASSERT_TRUE(unused.listen(QHostAddress::LocalHost));
    // The port was free when it was picked and has no listener after close, which gives the
    // "closed" case a refused connection.
    const QString closedURL = QStringLiteral("http://127.0.0.1:%1/").arg(unused.serverPort());
    unused.close();

    const QString failed = Format(SQxRPCCallFailed(), "m");
    struct Case
    {
        QString path;
        QString className;
        QString message;
        QString inner;
        int timeout;
    };
    // The same checks as the scripted table, now over HTTP. An HTTP 500 must mention its status;
    // the slow case must end through its 200 ms read timeout.
    const Case cases[] = {
        {"/wrong-id", "EQxJSONRPCError", failed, SQxRPCIdMismatch(), 0},
        {"/version?v=1.0", "EQxJSONRPCError", failed, "Die Version 1.0 wird nicht unterstützt.", 0},
        {"/error?code=-32601&message=Method%20not%20found.", "EQxRemoteException",
         "Externer RPC-Fehler (Code -32601): Method not found.", "", 0},
        {"/error?code=7&message=Eigener%20Fehler", "EQxRemoteException", "Eigener Fehler", "", 0},
        {"/empty", "EQxJSONRPCError", failed, SQxJSONNoData(), 0},
        {"/html?status=200", "EQxJSONRPCError", failed,
         "Die Antwort ist ungültig: <html><body><h1>Fehler</h1></body></html>", 0},
        {"/html?status=500", "EQxJSONRPCError", failed, "", 0},
        {"/slow?ms=30000", "EQxJSONRPCError", failed, "", 200},
        {"/no-result", "EQxJSONRPCError", failed, Format(SQxElementNotFound(), "result"), 0},
        {"closed", "EQxJSONRPCError", failed, "", 0},
    };
    for (const Case& c : cases) {
        TQxJSONRPCClientHTTP client;
        client.SetRequestURL(c.path == "closed" ? closedURL : server.URL(c.path));
        if (c.timeout > 0)
            client.SetReadTimeout(c.timeout);
        QElapsedTimer timer;
        timer.start();
        const TRaised raised = Raised([&] { client.CallParamlessMethod("m"); });
        EXPECT_EQ(raised.ClassName, c.className) << c.path.toStdString();
        EXPECT_EQ(raised.Message, c.message) << c.path.toStdString();
        if (!c.inner.isEmpty()) {
            EXPECT_EQ(raised.Inner, c.inner) << c.path.toStdString();
        }
        if (c.path == "/html?status=500") {
            EXPECT_TRUE(raised.Inner.contains("500")) << raised.Inner.toStdString();
        }
        if (c.timeout > 0) {
            // Well below the 30 s the server would wait, so the read timeout, not the answer,
            // ended the call.
            EXPECT_LT(timer.elapsed(), 20000) << "the slow answer was awaited";
            EXPECT_TRUE(raised.Inner.contains("nicht rechtzeitig")) << raised.Inner.toStdString();
        }
    }
}

TEST(TQxJSONRPCClientHTTP, AnswersAreBoundedInSizeAndTime)
{
    // An answer beyond the size limit is not read, whether it announces its length or not,
    // and a server that trickles its answer is given up at the request's deadline.
    TRPCServer server;
    ASSERT_TRUE(server.IsRunning());
    // MaxResponseSize is 1048576 bytes, and each 2 MiB answer exceeds it. The trickle case is
    // ended by SetDeadline at 1000 ms, while the read timeout of 20000 ms is never reached.
    const QString tooLarge = QStringLiteral("Die Antwort des Servers \"%1\" ist größer als 1048576 Bytes und "
                                            "wurde nicht gelesen.");
    struct Case
    {
        QString path;
        int deadline;
        QString inner;
    };
    const Case cases[] = {
        {"/large?bytes=2097152", 12000, tooLarge},
        {"/large?bytes=2097152&length=0", 12000, tooLarge},
        {"/trickle?ms=100", 1000, QStringLiteral("Der Server \"%1\" hat nicht rechtzeitig geantwortet.")},
    };
    for (const Case& c : cases) {
        TQxJSONRPCClientHTTP client;
        const QString url = server.URL(c.path);
        client.SetRequestURL(url);
        client.SetReadTimeout(20000);
        client.SetDeadline(c.deadline);
        EXPECT_EQ(client.MaxResponseSize(), 1048576);
        QElapsedTimer timer;
        timer.start();
        const TRaised raised = Raised([&] { client.CallParamlessMethod("find_update"); });
        EXPECT_EQ(raised.Message, Format(SQxRPCCallFailed(), "find_update")) << c.path.toStdString();
        // Each inner message names the request URL.
        EXPECT_EQ(raised.Inner, c.inner.arg(url)) << c.path.toStdString();
        // The trickled answer would take 25 s.
        EXPECT_LT(timer.elapsed(), 15000) << c.path.toStdString();
    }
}

TEST(TQxJSONRPCClientHTTP, RedirectsAreNotFollowed)
{
    // The request is not posted again to wherever a redirect points: every 3xx answer is
    // an HTTP error.
    TRPCServer server;
    ASSERT_TRUE(server.IsRunning());
    struct Case
    {
        int status;
        QString reason;
    };
    const Case cases[] = {{301, "Moved Permanently"},
                          {302, "Found"},
                          {303, "See Other"},
                          {307, "Temporary Redirect"},
                          {308, "Permanent Redirect"}};
    for (const Case& c : cases) {
        TQxJSONRPCClientHTTP client;
        const QString url = server.URL(QString("/redirect?status=%1").arg(c.status));
        client.SetRequestURL(url);
        const TRaised raised = Raised([&] { client.CallMethod("send_report", {QString("Verlauf")}); });
        EXPECT_EQ(raised.ClassName, "EQxJSONRPCError") << c.status;
        EXPECT_EQ(raised.Message, Format(SQxRPCCallFailed(), "send_report")) << c.status;
        // Each 3xx status is reported with its number and reason phrase.
        EXPECT_EQ(raised.Inner, QString("Der Server \"%1\" antwortete mit dem HTTP-Status %2 (%3).")
                                    .arg(url)
                                    .arg(c.status)
                                    .arg(c.reason));
    }
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(server.URL("/echo-count"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 60000));
    // The test expects the server's count to read 0, so no redirect led to another request
    // reaching it.
    EXPECT_EQ(reply->readAll(), "0");
    delete reply;
}

// ---------------------------------------------------------------------------------------
// Server

namespace {

class TTestServer : public TQxJSONRPCServer
{
public:
    // The answer as text, or "nil" when there is none.
    QString Answer(const QString& ARequest)
    {
        // HandleRequest returns null when nothing is to be answered, as for notifications; Answer
        // then gives "nil".
        TQxJSONFile* answer = HandleRequest(ARequest);
        return answer ? answer->SaveToString() : QStringLiteral("nil");
    }
};

} // namespace

TEST(TQxJSONRPCServer, AnswersRequestsAndErrors)
{
    TTestServer server;
    struct Case
    {
        QString request;
        QString answer;
    };
    // Without a handler, unparsable text gives -32700 and empty text -32603. A missing "jsonrpc"
    // or params that are neither array nor object give -32600; the id is kept if it was read and
    // is null otherwise. A known request then fails with -32601.
    const Case withoutHandler[] = {
        {"kein json", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error."}})"},
        {"", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"Internal error."}})"},
        {R"({"method":"m","id":1})",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request."}})"},
        {R"({"jsonrpc":"2.0","method":"m","id":7,"params":5})",
         R"({"jsonrpc":"2.0","id":7,"error":{"code":-32600,"message":"Invalid request."}})"},
        {R"({"jsonrpc":"2.0","method":"m","id":"a"})",
         R"({"jsonrpc":"2.0","id":"a","error":{"code":-32601,"message":"Method not found."}})"},
        // A notification that fails after its id was looked for gets no answer; one that
        // fails before is answered.
        {R"({"jsonrpc":"2.0","method":"m"})", "nil"},
        {R"({"jsonrpc":"1.0","method":"m"})",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request."}})"},
        {"[1]", "nil"},
        {"[]", "nil"},
    };
    for (const Case& c : withoutHandler)
        EXPECT_EQ(server.Answer(c.request), c.answer) << c.request.toStdString();

    // "nothing" leaves the result unset, which answers null. "text" returns the first parameter or
    // "none". "custom" raises a chosen server error code. Any other method throws, and the client
    // sees only -32603 without the exception's text.
    server.OnCallMethod = [](TQxJSONRPCBase*, const QString& AMethod, TQxJSONValues* AParams,
                             TQxJSONRPCResult& AResult) {
        if (AMethod == "nothing")
            return;
        if (AMethod == "text")
            AResult.GetValue(jvtString)->SetAsString(AParams ? AParams->Items(0)->AsString() : "none");
        else if (AMethod == "object")
            static_cast<TQxJSONContainer*>(AResult.GetValue(jvtObject))->Values().AddBoolean("done", true);
        else if (AMethod == "custom")
            TQxJSONRPCBaseServer::ThrowServerError(-32050, "Belegt");
        else
            throw EConvertError("geheim");
    };
    // In a batch, each answer keeps its request's order. Notifications and the entry 5 produce no
    // answer, and a batch of notifications alone gives "nil". Named params {"a":"b"} make Items(0)
    // return "b".
    const Case withHandler[] = {
        {R"({"jsonrpc":"2.0","method":"nothing","id":1})", R"({"jsonrpc":"2.0","id":1,"result":null})"},
        {R"({"jsonrpc":"2.0","method":"text","id":"x","params":["a"]})",
         R"({"jsonrpc":"2.0","id":"x","result":"a"})"},
        {R"({"jsonrpc":"2.0","method":"object","id":2})",
         R"({"jsonrpc":"2.0","id":2,"result":{"done":true}})"},
        {R"({"jsonrpc":"2.0","method":"custom","id":3})",
         R"({"jsonrpc":"2.0","id":3,"error":{"code":-32050,"message":"Belegt"}})"},
        {R"({"jsonrpc":"2.0","method":"other","id":4})",
         R"({"jsonrpc":"2.0","id":4,"error":{"code":-32603,"message":"Internal error."}})"},
        {R"([{"jsonrpc":"2.0","method":"text","id":1,"params":{"a":"b"}},{"jsonrpc":"2.0","method":"nothing"},)"
         R"(5,{"jsonrpc":"2.0","method":"nothing","id":2}])",
         R"([{"jsonrpc":"2.0","id":1,"result":"b"},{"jsonrpc":"2.0","id":2,"result":null}])"},
        {R"([{"jsonrpc":"2.0","method":"nothing"}])", "nil"},
    };
    for (const Case& c : withHandler)
        EXPECT_EQ(server.Answer(c.request), c.answer) << c.request.toStdString();
}

TEST(TQxJSONRPC, ClientAndServerTalkThroughTheCallback)
{
    TTestServer server;
    server.OnCallMethod = [](TQxJSONRPCBase*, const QString& AMethod, TQxJSONValues* AParams,
                             TQxJSONRPCResult& AResult) {
        if (AMethod != "add")
            TQxJSONRPCBaseServer::ThrowServerError(-32601);
        AResult.GetValue(jvtNumber)->SetAsInteger(AParams->Items(0)->AsInteger() +
                                                  AParams->Items(1)->AsInteger());
    };
    TQxJSONRPCClient client;
    // The transport hands the request text straight to the server and returns its answer, with no
    // network in between.
    client.OnSendRequest = [&](TQxJSONRPCBase*, TQxJSONFile* ARequest) {
        return server.Answer(ARequest->SaveToString());
    };
    EXPECT_EQ(client.CallMethod("add", {2, 40})->AsInteger(), 42);
    EXPECT_EQ(Raised([&] {
                  // The server's -32601 reaches the client, which adds the standard text for that
                  // code.
                  client.CallMethod("sub", {1, 1});
              }).Message,
              "Externer RPC-Fehler (Code -32601): Method not found.");
    EXPECT_EQ(client.CallMethod("add", {1, 1}, rrtNotification), nullptr);
    // Two requests carried IDs, including the failed one; the notification did not advance the
    // counter.
    EXPECT_EQ(client.RequestCounter(), 2u);
}
