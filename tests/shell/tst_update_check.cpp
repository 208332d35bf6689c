/*
 * Checks the tool update check against a local HTTP server. IsNewerVersionText compares version
 * texts. CheckToolUpdate posts to the update address, then decides from the reply and the local
 * version file whether to update, showing at most one warning. StartUpdater launches the updater
 * through a replaceable process starter. init gives each case a fresh program folder and server,
 * and cleanup restores the HTTP idle timeout and process starter before releasing the server and
 * then the folder.
 */
#include "PlatformStandIn.h"
#include "TestSupport.h"
#include "uMessageBox.h"
#include "uPublicFunction.h"
#include "uUpdateCheck.h"

#include <QApplication>
#include <QFile>
#include <QTcpServer>
#include <QTest>

using StandIn::HttpResponse;

class TestUpdateCheck : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void versionTextComparison_data();
    void versionTextComparison();
    void checkAgainstReplies_data();
    void checkAgainstReplies();
    void unreachableServer();
    void requestIsAnEmptyForm();
    void updaterStartedDetached();

private:
    void writeLocalVersion(const QByteArray &version);

    std::unique_ptr<TestProgramFolder> m_folder;
    std::unique_ptr<StandIn::PlatformStandIn> m_standIn;
};

void TestUpdateCheck::init()
{
    m_folder = std::make_unique<TestProgramFolder>();
    m_standIn = StartStandIn();
    // A server that fails to start ends the case here, before any request is made.
    QVERIFY(m_standIn);
}

void TestUpdateCheck::cleanup()
{
    // Cases shorten the idle timeout and replace the process starter, so both are put back to keep
    // them from reaching later cases.
    SetHttpIdleTimeoutMs(DefaultHttpIdleTimeoutMs);
    SetProcessStarter(nullptr);
    m_standIn.reset();
    m_folder.reset();
}

void TestUpdateCheck::writeLocalVersion(const QByteArray &version)
{
    QFile f(LocalVersionFilePath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The version text lies inside binary content: 4 header bytes and 64 zero bytes come first,
    // then the VYNVERSION: marker, the version, and 8 zero bytes after it.
    f.write(QByteArray("\x7f" "ELF", 4) + QByteArray(64, '\0') + "VYNVERSION:" + version + QByteArray(8, '\0'));
}

void TestUpdateCheck::versionTextComparison_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("local");
    QTest::addColumn<bool>("newer");
    QTest::newRow("last part higher") << "1.0.9.1" << "1.0.9.0" << true;
    QTest::newRow("10 sorts before 9") << "1.0.10.0" << "1.0.9.0" << false;
    QTest::newRow("equal") << "1.0.9.0" << "1.0.9.0" << false;
    QTest::newRow("older") << "1.0.8.9" << "1.0.9.0" << false;
    QTest::newRow("beginning is smaller") << "1.0.9" << "1.0.9.0" << false;
    QTest::newRow("longer is greater") << "1.0.9.0.1" << "1.0.9.0" << true;
    QTest::newRow("2 after 10") << "2.0.0.0" << "10.0.0.0" << true;
    QTest::newRow("letters by code") << "1.0.9.0a" << "1.0.9.0" << true;
}

void TestUpdateCheck::versionTextComparison()
{
    QFETCH(QString, server);
    QFETCH(QString, local);
    QFETCH(bool, newer);
    QCOMPARE(IsNewerVersionText(server, local), newer);
}

void TestUpdateCheck::checkAgainstReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("hang");
    QTest::addColumn<QByteArray>("localVersion"); // empty: no local file
    QTest::addColumn<bool>("mustUpdate");
    QTest::addColumn<QString>("message"); // empty: nothing shown

    // Failures explained by the reply show this text alone. An HTTP 500, a hang past the idle
    // timeout or a refused connection add \n\r to it.
    const QString failed = QStringLiteral("检测更新失败！");
    const QByteArray newer = R"({"success":true,"msg":"","data":{"result":"1","version":"1.0.9.1"}})";
    // An update needs result 1 (string or number) and success true (boolean or the string true).
    // It also needs a local version and a server version that is newer as text.
    QTest::newRow("newer version") << 200 << newer << false << QByteArray("1.0.9.0") << true << "";
    QTest::newRow("result as number") << 200 << QByteArray(R"({"success":true,"data":{"result":1,"version":"1.0.9.1"}})")
                                      << false << QByteArray("1.0.9.0") << true << "";
    QTest::newRow("success as string true") << 200
                                            << QByteArray(R"({"success":"true","data":{"result":"1","version":"1.0.9.1"}})")
                                            << false << QByteArray("1.0.9.0") << true << "";
    QTest::newRow("10 is not newer than 9")
        << 200 << QByteArray(R"({"success":true,"data":{"result":"1","version":"1.0.10.0"}})") << false
        << QByteArray("1.0.9.0") << false << "";
    QTest::newRow("same version") << 200 << newer << false << QByteArray("1.0.9.1") << false << "";
    QTest::newRow("up to date") << 200 << QByteArray(R"({"success":true,"data":{"result":"0","version":"9.9.9.9"}})")
                                << false << QByteArray("1.0.9.0") << false << "";
    QTest::newRow("result 2") << 200 << QByteArray(R"({"success":true,"data":{"result":"2"}})") << false
                              << QByteArray() << false << "";
    // A missing local file, or a missing, empty or null server version, shows its own warning
    // instead of the general failure.
    QTest::newRow("no local version file") << 200 << newer << false << QByteArray() << false
                                           << "无法获取本地程序版本号，本次不能更新！";
    QTest::newRow("empty server version")
        << 200 << QByteArray(R"({"success":true,"data":{"result":"1","version":""}})") << false
        << QByteArray("1.0.9.0") << false << "无法获取服务器版本状态，本次不能更新！";
    QTest::newRow("missing server version") << 200 << QByteArray(R"({"success":true,"data":{"result":"1"}})")
                                            << false << QByteArray("1.0.9.0") << false
                                            << "无法获取服务器版本状态，本次不能更新！";
    QTest::newRow("no data") << 200 << QByteArray(R"({"success":true})") << false << QByteArray("1.0.9.0") << false
                             << failed;
    QTest::newRow("no result") << 200 << QByteArray(R"({"success":true,"data":{"version":"2"}})") << false
                               << QByteArray("1.0.9.0") << false << failed;
    // A refusal shows the server's msg when it is a non-empty string. An empty or null msg falls
    // back to the general failure.
    QTest::newRow("refused with msg") << 200 << QByteArray(R"({"success":false,"msg":"服务维护中"})") << false
                                      << QByteArray("1.0.9.0") << false << "服务维护中";
    QTest::newRow("refused without msg") << 200 << QByteArray(R"({"success":false,"msg":""})") << false
                                         << QByteArray("1.0.9.0") << false << failed;
    QTest::newRow("success as string false") << 200 << QByteArray(R"({"success":"false"})") << false
                                             << QByteArray("1.0.9.0") << false << failed;
    QTest::newRow("no success member") << 200 << QByteArray(R"({"data":{"result":"1","version":"9"}})") << false
                                       << QByteArray("1.0.9.0") << false << failed;
    QTest::newRow("success null") << 200 << QByteArray(R"({"success":null,"msg":null})") << false
                                  << QByteArray("1.0.9.0") << false << failed;
    QTest::newRow("result null") << 200 << QByteArray(R"({"success":true,"data":{"result":null,"version":"9"}})")
                                 << false << QByteArray("1.0.9.0") << false << failed;
    QTest::newRow("version null") << 200 << QByteArray(R"({"success":true,"data":{"result":"1","version":null}})")
                                  << false << QByteArray("1.0.9.0") << false << "无法获取服务器版本状态，本次不能更新！";
    QTest::newRow("refused, msg null") << 200 << QByteArray(R"({"success":false,"msg":null})") << false
                                       << QByteArray("1.0.9.0") << false << failed;
    QTest::newRow("not json") << 200 << QByteArray("<html>busy</html>") << false << QByteArray("1.0.9.0") << false
                              << failed;
    // A reply that is not a JSON object, such as an array or HTML, counts as a failure.
    QTest::newRow("array") << 200 << QByteArray("[true]") << false << QByteArray("1.0.9.0") << false << failed;
    QTest::newRow("http error") << 500 << QByteArray("oops") << false << QByteArray("1.0.9.0") << false
                                << failed + "\n\r";
    QTest::newRow("server hangs") << 200 << QByteArray() << true << QByteArray("1.0.9.0") << false
                                  << failed + "\n\r";
}

void TestUpdateCheck::checkAgainstReplies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(bool, hang);
    QFETCH(QByteArray, localVersion);
    QFETCH(bool, mustUpdate);
    QFETCH(QString, message);

    if (!localVersion.isEmpty())
        writeLocalVersion(localVersion);
    // A hanging reply never answers, so the idle timeout, cut to 400 ms, ends the check quickly.
    HttpResponse response = hang ? HttpResponse::hanging() : HttpResponse::json(reply);
    response.status = status;
    m_standIn->http().setFixedReply("/baselist/checkVynShareUpdateVersion", response);
    SetHttpIdleTimeoutMs(400);

    bool hourglassWhileAsking = false;
    // The cursor is sampled when the request arrives, so the hourglass must already be set while
    // the server is asked. It must be gone again once CheckToolUpdate returns.
    connect(&m_standIn->http(), &StandIn::HttpServer::requestReceived, this, [&] {
        hourglassWhileAsking = QApplication::overrideCursor()
                               && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    });

    QCOMPARE(CheckToolUpdate(), mustUpdate);
    QVERIFY(hourglassWhileAsking);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    const QStringList expected = message.isEmpty() ? QStringList() : QStringList{message};
    QCOMPARE(Msg::ShownTexts(), expected);
    // Every message shown, in any row, carries the hint caption and the warning icon.
    for (const Msg::Shown &shown : Msg::ShownMessages()) {
        QCOMPARE(shown.caption, QStringLiteral("提示"));
        QCOMPARE(shown.icon, Msg::Icon::Warning);
    }
}

void TestUpdateCheck::unreachableServer()
{
    // Listening and then closing leaves a port nothing answers on. VYN_PLATFORM_URL points the
    // check there, and the refused connection ends like a transport failure.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    qputenv("VYN_PLATFORM_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(port));
    QCOMPARE(CheckToolUpdate(), false);
    QCOMPARE(Msg::ShownTexts(), QStringList{QStringLiteral("检测更新失败！\n\r")});
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestUpdateCheck::requestIsAnEmptyForm()
{
    // The result is ignored here; only the request the server received is checked.
    CheckToolUpdate();
    const auto received = m_standIn->http().received("/baselist/checkVynShareUpdateVersion");
    QCOMPARE(received.size(), 1);
    const StandIn::HttpRequest &r = received.first();
    QCOMPARE(r.method, QByteArray("POST"));
    // The update type travels in the query string, and the POST is still sent as a form with an
    // empty body and Content-Length 0.
    QCOMPARE(r.target, QByteArray("/baselist/checkVynShareUpdateVersion?updatetype=toolVersion"));
    QCOMPARE(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(r.body, QByteArray());
    QCOMPARE(r.header("Content-Length"), QByteArray("0"));
}

void TestUpdateCheck::updaterStartedDetached()
{
    QString program;
    QStringList arguments;
    // The replacement starter records program and arguments instead of launching anything. The
    // updater must be VynShareToolUpdate in the program folder, with the single argument update.
    SetProcessStarter([&](const QString &p, const QStringList &a) {
        program = p;
        arguments = a;
    });
    StartUpdater();
    QCOMPARE(program, m_folder->filePath("VynShareToolUpdate"));
    QCOMPARE(arguments, QStringList{"update"});
}

QTEST_MAIN(TestUpdateCheck)
#include "tst_update_check.moc"
