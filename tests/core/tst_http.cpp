#include "HttpServer.h"
#include "MultipartParser.h"
#include "TestSupport.h"
#include "uErrors.h"
#include "uMessageBox.h"
#include "uMultipart.h"
#include "uPublicFunction.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

using namespace StandIn;

class TestHttp : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { SetHttpIdleTimeoutMs(DefaultHttpIdleTimeoutMs); }

    void multipartOnTheWire();
    void quotedPrintable_data();
    void quotedPrintable();
    void urlEncoding_data();
    void urlEncoding();
    void unreachableHost();
    void emptyUrlAbortsSilently();
    void hangingServerTimesOut();
    void errorStatusFails();
};

void TestHttp::multipartOnTheWire()
{
    HttpServer server;
    QVERIFY(server.listen());
    server.route("/echo", [](const HttpRequest &) { return HttpResponse::json(R"({"success":true})"); });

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
    QVERIFY(QRegularExpression("^[A-Za-z0-9-]{20,70}$").match(QString::fromLatin1(plain.boundary())).hasMatch());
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
    QTest::newRow("long line soft break") << QString(80, 'x') << QByteArray(75, 'x') + "=\r\n" + QByteArray(5, 'x');
}

void TestHttp::quotedPrintable()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, wire);
    const QByteArray encoded = QuotedPrintableEncode(OneBytePerChar(value));
    QCOMPARE(encoded, wire);
    QCOMPARE(QuotedPrintableDecode(encoded), OneBytePerChar(value));
}

void TestHttp::urlEncoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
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
    QVERIFY(!PostMultipartForm(server.baseUrl() + "/nowhere", TMultipartForm(), response, error));
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TestHttp)
#include "tst_http.moc"
