#include "HostileServer.h"
#include "HttpServer.h"
#include "MultipartParser.h"
#include "TestSupport.h"
#include "uErrors.h"
#include "uMessageBox.h"
#include "uMultipart.h"
#include "uNetQuarnService.h"
#include "uPublicFunction.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>
#include <QTest>

using namespace StandIn;

class TestHttp : public QObject
{
    Q_OBJECT
private slots:
    // Runs after each test function call, so a shortened limit never leaks into the next test.
    void cleanup()
    {
        SetHttpIdleTimeoutMs(DefaultHttpIdleTimeoutMs);
        SetHttpDeadlineMs(DefaultHttpDeadlineMs);
    }

    void multipartOnTheWire();
    void quotedPrintable_data();
    void quotedPrintable();
    void urlEncoding_data();
    void urlEncoding();
    void unreachableHost();
    void emptyUrlAbortsSilently();
    void hangingServerTimesOut();
    void errorStatusFails();
    void tricklingServerMeetsTheDeadline_data();
    void tricklingServerMeetsTheDeadline();
    void replySizeLimit_data();
    void replySizeLimit();
    void answeredOrNot_data();
    void answeredOrNot();
    void requestWhileTheApplicationEnds_data();
    void requestWhileTheApplicationEnds();
};

void TestHttp::multipartOnTheWire()
{
    HttpServer server;
    QVERIFY(server.listen());
    server.route("/echo", [](const HttpRequest &) { return HttpResponse::json(R"({"success":true})"); });

    // A fixed boundary lets the expected body be written out byte for byte.
    TMultipartForm form("Boundary-42");
    form.AddUtf8Field("operator", QStringLiteral("张三"));
    form.AddPlainField("password", "a=b c");
    QByteArray response;
    QString error;
    QVERIFY(PostMultipartForm(server.baseUrl() + "/echo", form, response, error));
    QCOMPARE(error, QString());
    QCOMPARE(response, QByteArray(R"({"success":true})"));

    QCOMPARE(server.received().size(), 1);
    const HttpRequest r = server.received().first();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.header("Content-Type"), QByteArray("multipart/form-data; boundary=Boundary-42"));
    // The UTF-8 field goes as raw 8bit bytes with its charset; the plain field goes as
    // quoted-printable without one, so "=" becomes "=3D" while the blank stays as it is.
    const QByteArray expected = "--Boundary-42\r\n"
                                "Content-Disposition: form-data; name=\"operator\"\r\n"
                                "Content-Type: text/plain; charset=UTF-8\r\n"
                                "Content-Transfer-Encoding: 8bit\r\n\r\n"
                                + QStringLiteral("张三").toUtf8()
                                + "\r\n--Boundary-42\r\n"
                                  "Content-Disposition: form-data; name=\"password\"\r\n"
                                  "Content-Type: text/plain\r\n"
                                  "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                                  "a=3Db c\r\n"
                                  "--Boundary-42--\r\n";
    QCOMPARE(r.body, expected);
    const auto fields = ParseMultipart(r.header("Content-Type"), r.body);
    QCOMPARE(FieldValue(fields, "password"), QByteArray("a=b c"));

    // a default form picks a boundary that needs no quoting
    TMultipartForm plain;
    // Letters, digits and hyphens only, 20 to 70 of them, so the boundary can stand in the header
    // without quotes.
    QVERIFY(QRegularExpression("^[A-Za-z0-9-]{20,70}$").match(QString::fromLatin1(plain.boundary())).hasMatch());
    // Two default forms differ, so the boundary is not a fixed string.
    QVERIFY(plain.boundary() != TMultipartForm().boundary());
}

void TestHttp::quotedPrintable_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("plain") << "abc123" << QByteArray("abc123");
    QTest::newRow("equals") << "x=y" << QByteArray("x=3Dy");
    QTest::newRow("latin-1 one byte") << QStringLiteral("é") << QByteArray("=E9");
    QTest::newRow("code 256 and above becomes ?") << QStringLiteral("密码A") << QByteArray("??A");
    QTest::newRow("trailing blank") << "ab " << QByteArray("ab=20");
    QTest::newRow("line break bytes") << "a\r\nb" << QByteArray("a=0D=0Ab");
    // 80 characters: 75 are kept on the first line, a soft break "=\r\n" ends it, and the
    // remaining 5 follow.
    QTest::newRow("long line soft break") << QString(80, 'x') << QByteArray(75, 'x') + "=\r\n" + QByteArray(5, 'x');
}

void TestHttp::quotedPrintable()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, wire);
    const QByteArray encoded = QuotedPrintableEncode(OneBytePerChar(value));
    QCOMPARE(encoded, wire);
    // Decoding gives back the one-byte form, not the original text, since characters above 255 are
    // lost.
    QCOMPARE(QuotedPrintableDecode(encoded), OneBytePerChar(value));
}

void TestHttp::urlEncoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The blank becomes '+', a literal '+' is escaped as %2B, and 汽 becomes its three UTF-8 bytes.
    QTest::newRow("blank plus chinese") << QStringLiteral("a b+汽") << "a+b%2B%E6%B1%BD";
    QTest::newRow("kept characters") << "Az09!$'()*-._@" << "Az09!$'()*-._@";
    QTest::newRow("others") << "%&=/?~#" << "%25%26%3D%2F%3F%7E%23";
}

void TestHttp::urlEncoding()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(UrlEncodeUtf8(text), expected);
}

void TestHttp::unreachableHost()
{
    const quint16 port = ClosedLocalPort();

    // The "stale" start shows that a failure clears the response.
    QByteArray response = "stale";
    QString error;
    TMultipartForm form;
    form.AddUtf8Field("data", "[]");
    QVERIFY(!PostMultipartForm(QStringLiteral("http://127.0.0.1:%1/x").arg(port), form, response, error));
    QVERIFY2(!error.isEmpty(), "the connection error's text");
    QVERIFY(response.isEmpty());
}

void TestHttp::emptyUrlAbortsSilently()
{
    TestProgramFolder folder; // records message boxes
    HttpServer server;
    QVERIFY(server.listen());
    QByteArray response = "stale";
    QString error;
    bool afterCall = false;
    // afterCall stays false: an empty URL ends the handler from inside PostMultipartForm instead
    // of returning, yet it fills error, shows no message box and sends nothing.
    RunHandler([&] {
        PostMultipartForm(QString(), TMultipartForm(), response, error);
        afterCall = true;
    });
    QVERIFY(!afterCall);
    QCOMPARE(error, QStringLiteral("请求地址不能为空！"));
    QVERIFY(response.isEmpty());
    QVERIFY(Msg::ShownMessages().isEmpty());
    QVERIFY(server.received().isEmpty());
}

void TestHttp::hangingServerTimesOut()
{
    HttpServer server;
    QVERIFY(server.listen());
    server.setFixedReply("/slow", HttpResponse::hanging());
    // With a 300 ms idle time-out the lower bound of 250 ms leaves room for timer slack, and 5 s
    // is only an outer limit.
    SetHttpIdleTimeoutMs(300);
    QElapsedTimer timer;
    timer.start();
    QByteArray response;
    QString error;
    QVERIFY(!PostMultipartForm(server.baseUrl() + "/slow", TMultipartForm(), response, error));
    QVERIFY(timer.elapsed() < 5000);
    QVERIFY(timer.elapsed() >= 250);
    QCOMPARE(error, QString("Read timed out."));
    QCOMPARE(server.received("/slow").size(), 1);
}

void TestHttp::errorStatusFails()
{
    HttpServer server;
    QVERIFY(server.listen());
    server.setFixedReply("/boom", {500, "text/plain", "server broke", false});
    QByteArray response;
    QString error;
    QVERIFY(!PostMultipartForm(server.baseUrl() + "/boom", TMultipartForm(), response, error));
    QVERIFY(!error.isEmpty());
    // A path with no route fails as well.
    QVERIFY(!PostMultipartForm(server.baseUrl() + "/nowhere", TMultipartForm(), response, error));
    QVERIFY(!error.isEmpty());
}

void TestHttp::tricklingServerMeetsTheDeadline_data()
{
    QTest::addColumn<bool>("declareLength");
    QTest::newRow("with length") << true;
    QTest::newRow("until the connection ends") << false;
}

// One byte every 50 ms never trips the idle time-out; the overall deadline still ends it.
void TestHttp::tricklingServerMeetsTheDeadline()
{
    QFETCH(bool, declareLength);
    HostileServer server;
    QVERIFY(server.listen());
    // The body is 225 bytes, so at 50 ms a byte it would take over 11 s, far past the 1 s
    // deadline, while each byte comes well inside the 400 ms idle time-out.
    server.trickle(R"({"success":true,"msg":")" + QByteArray(200, 'x') + "\"}", 50, declareLength);
    SetHttpIdleTimeoutMs(400);
    SetHttpDeadlineMs(1000);
    QElapsedTimer timer;
    timer.start();
    QByteArray response;
    QString error;
    QVERIFY(!PostRequestBody(server.baseUrl() + "/x", "text/plain", "ping", response, error));
    QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
    // At least 900 ms shows the deadline ended it, not the idle time-out.
    QVERIFY(timer.elapsed() >= 900);
    QCOMPARE(error, QString("Request timed out."));
    QVERIFY(response.isEmpty());
    // Fewer bytes sent than the body holds shows the client dropped the connection.
    QVERIFY(server.bodyBytesSent() < server.bodySize());
}

void TestHttp::replySizeLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("declareLength");
    QTest::addColumn<bool>("kept");
    // A reply of exactly HttpMaxReplyBytes is kept; one byte more is not.
    QTest::newRow("just below, with length") << HttpMaxReplyBytes << true << true;
    QTest::newRow("one byte over, with length") << HttpMaxReplyBytes + 1 << true << false;
    QTest::newRow("one byte over, no length") << HttpMaxReplyBytes + 1 << false << false;
    QTest::newRow("50 MB, no length") << qint64(50) * 1024 * 1024 << false << false;
    QTest::newRow("50 MB, with length") << qint64(50) * 1024 * 1024 << true << false;
}

// A reply above the limit completes as an empty, unusable body, and is not read to its end.
void TestHttp::replySizeLimit()
{
    QFETCH(qint64, size);
    QFETCH(bool, declareLength);
    QFETCH(bool, kept);
    HostileServer server;
    QVERIFY(server.listen());
    server.flood(R"({"success":false,"msg":")", size, 'x', "\"}", declareLength);
    QByteArray response;
    QString error;
    // The call itself succeeds even for an oversized reply; the empty response and the error text
    // are what mark it unusable.
    QVERIFY(PostRequestBody(server.baseUrl() + "/x", "text/plain", "ping", response, error));
    if (kept) {
        QCOMPARE(response.size(), size);
        QCOMPARE(error, QString());
    } else {
        QVERIFY(response.isEmpty());
        QVERIFY(!error.isEmpty());
        // Up to 4 MiB past the limit may already be in transit; only well above that must the
        // server see the client leave, and QTRY_VERIFY waits for it to notice.
        if (size > HttpMaxReplyBytes + 4 * 1024 * 1024)
            QTRY_VERIFY(server.clientLeftEarly());
        QVERIFY2(server.bodyBytesSent() < HttpMaxReplyBytes + 4 * 1024 * 1024,
                 qPrintable(QString::number(server.bodyBytesSent())));
    }
}

QTEST_GUILESS_MAIN(TestHttp)
#include "tst_http.moc"

// A failed request tells an answer that refused (an error status) from no answer at all.
void TestHttp::answeredOrNot_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("answered");
    QTest::newRow("200") << "200" << true << true;
    QTest::newRow("500") << "500" << false << true;
    QTest::newRow("404") << "404" << false << true;
    QTest::newRow("302") << "302" << false << true;
    // an error status is an answer whatever became of its body; a success status is not, when
    // its body broke off
    QTest::newRow("500, body above the limit") << "500 flood" << false << true;
    QTest::newRow("500, body cut short") << "500 cut" << false << true;
    QTest::newRow("200, body cut short") << "200 cut" << false << false;
    QTest::newRow("silence") << "silence" << false << false;
    QTest::newRow("closed without an answer") << "hang up" << false << false;
    QTest::newRow("refused") << "refused" << false << false;
    QTest::newRow("trickle past the deadline") << "trickle" << false << false;
}

void TestHttp::answeredOrNot()
{
    QFETCH(QString, kind);
    QFETCH(bool, ok);
    QFETCH(bool, answered);
    HttpServer server;
    QVERIFY(server.listen());
    HostileServer hostile;
    QVERIFY(hostile.listen());
    QString url = server.baseUrl() + "/x";
    if (kind == "silence") {
        server.route("/x", [](const HttpRequest &) { return HttpResponse::hanging(); });
    } else if (kind == "hang up") {
        hostile.hangUp();
        url = hostile.baseUrl() + "/x";
    } else if (kind == "trickle") {
        hostile.trickle(R"({"success":true})", 100);
        url = hostile.baseUrl() + "/x";
    } else if (kind.contains(' ')) {
        // Rows with a blank send a raw reply: either a Content-Length one byte over the limit
        // followed by that many bytes, or a Content-Length of 100 followed by only the 11 bytes of
        // {"success":, so the body breaks off.
        const QByteArray statusLine =
            kind.startsWith("500") ? "HTTP/1.1 500 Internal Server Error\r\n" : "HTTP/1.1 200 OK\r\n";
        if (kind.endsWith("flood"))
            hostile.raw(statusLine + "Content-Length: " + QByteArray::number(HttpMaxReplyBytes + 1) + "\r\n\r\n" +
                        QByteArray(HttpMaxReplyBytes + 1, 'x'));
        else
            hostile.raw(statusLine + "Content-Length: 100\r\n\r\n{\"success\":");
        url = hostile.baseUrl() + "/x";
    } else if (kind == "refused") {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        url = QString("http://127.0.0.1:%1/x").arg(closed.serverPort());
    } else {
        const int status = kind.toInt();
        server.route("/x", [status](const HttpRequest &) { return HttpResponse{status, "text/plain", "x", false}; });
    }
    // Short limits keep the silent and trickling rows under a second each.
    SetHttpIdleTimeoutMs(300);
    SetHttpDeadlineMs(800);
    QByteArray response;
    QString error;
    // wasAnswered starts at the opposite of the expected value, so the comparison proves the call
    // wrote it.
    bool wasAnswered = !answered;
    QCOMPARE(PostMultipartForm(url, TMultipartForm(), response, error, &wasAnswered), ok);
    QCOMPARE(wasAnswered, answered);
}

void TestHttp::requestWhileTheApplicationEnds_data()
{
    QTest::addColumn<bool>("multipart");
    QTest::newRow("PostMultipartForm") << true;
    QTest::newRow("PostRequestBody") << false;
}

// Once the application has been told to end, a request's wait returns at once, before any
// answer: the request has failed unanswered, and a write-back does not take it for one that the
// service took.
void TestHttp::requestWhileTheApplicationEnds()
{
    QFETCH(bool, multipart);
    HttpServer server;
    QVERIFY(server.listen());
    server.setFixedReply("/x", HttpResponse::json(R"({"success":true})"));
    const QString url = server.baseUrl() + "/x";
    // One lambda, so both rows run exactly the same steps against the same URL.
    auto post = [&](QByteArray &response, QString &error, bool &answered) {
        return multipart ? PostMultipartForm(url, TMultipartForm(), response, error, &answered)
                         : PostRequestBody(url, "text/plain", "ping", response, error, {}, &answered);
    };

    bool ran = false;
    bool ok = true;
    bool answered = true;
    QByteArray response = "before";
    QString error;
    // exit(0) comes before the post in the same pass of the loop, so the request starts with the
    // loop already told to end.
    QTimer::singleShot(0, QCoreApplication::instance(), [&] {
        QCoreApplication::exit(0);
        ran = true;
        ok = post(response, error, answered);
    });
    QTimer guard;
    guard.setSingleShot(true);
    // Should the post block, the guard ends exec() with 7 after 20 s, failing the comparison with
    // 0 instead of hanging the test.
    QObject::connect(&guard, &QTimer::timeout, QCoreApplication::instance(), [] { QCoreApplication::exit(7); });
    guard.start(20000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(ran);
    QVERIFY(!ok);
    QVERIFY(!answered);
    QVERIFY(response.isEmpty());
    QVERIFY(!error.isEmpty());
    // A failed, unanswered request with an empty body counts as Unreachable, not as a write-back
    // the service took.
    QCOMPARE(DecideStateWriteBack(ok, answered, response), TStateWriteBack::Unreachable);

    // with the application running again the same request is answered
    QVERIFY2(post(response, error, answered), qPrintable(error));
    QVERIFY(answered);
    QCOMPARE(response, QByteArray(R"({"success":true})"));
}
