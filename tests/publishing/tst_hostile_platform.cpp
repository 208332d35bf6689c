#include "HostileServer.h"
#include "TestSupport.h"
#include "uBatchUpload.h"
#include "uCallbackBrowser.h"
#include "uLogin.h"
#include "uMessageBox.h"
#include "uPublicFunction.h"
#include "uUpLoadProgress.h"
#include "uUpdateCheck.h"
#include "uWebSocketChannel.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// A platform that answers every request of the program alike: with nesting deep enough to
// break a recursive reader, with nulls, with a trickle, with 50 MB. Every reader ends with
// its own failure, in bounded time, and nothing counts as published.
namespace
{

const QString UpdateFailed = QStringLiteral("检测更新失败！");
const QByteArray LongMsg = QString(5000, QChar(0x9519)).toUtf8();
const QString LongMsgShown = QString(1000, QChar(0x9519)) + QChar(0x2026);

enum class Reader { Update, Login, Upload, Progress };

// The nulls each reader meets where it expects values.
QByteArray nullsFor(Reader reader)
{
    switch (reader) {
    case Reader::Update:
        return R"({"success":null,"msg":null,"data":null})";
    case Reader::Login:
        return R"({"success":true,"msg":null,"data":{"shopno":null,"custno":null,"custname":null,"applyshopstate":null}})";
    case Reader::Upload:
        return R"({"success":true,"msg":null,"data":{"result":null,"keyno":null,"resultPartsInfoList":null}})";
    case Reader::Progress:
        return R"({"success":true,"msg":null,"data":{"resultcode":null,"execcountok":null,"execcountfail":null,"strlist":null}})";
    }
    return {};
}

// The 50 MB reply meets the reply cap, unless carrying its first 16 MB takes the reader longer
// than the deadline (a sanitizer build on a busy machine): then the request has timed out. Either
// is the reader's failure, shown as such; what `lead` would say of an unusable reply, or `lead`
// with the timeout's own text, and nothing else.
bool cappedOrTimedOut(const QString &shown, const QString &lead)
{
    return shown == lead || shown == lead + QStringLiteral("\nRequest timed out.") ||
           shown == lead + QStringLiteral("\nRead timed out.");
}

void setUp(HostileServer &server, const QString &kind, Reader reader)
{
    if (kind == "deep")
        server.answer(QByteArray(32700, '['));
    else if (kind == "deep data")
        server.answer("{\"success\":true,\"data\":" + QByteArray(600, '[') + QByteArray(600, ']') + "}");
    else if (kind == "nulls")
        server.answer(nullsFor(reader));
    else if (kind == "long msg")
        server.answer("{\"success\":false,\"msg\":\"" + LongMsg + "\"}");
    else if (kind == "50 MB msg")
        server.flood(R"({"success":false,"msg":")", qint64(50) * 1024 * 1024, 'x', "\"}", false);
    else if (kind == "trickle")
        server.trickle(R"({"success":false,"msg":")" + QByteArray(300, 'x') + "\"}", 40);
}

} // namespace

class TestHostilePlatform : public QObject
{
    Q_OBJECT

    std::unique_ptr<HostileServer> m_server;
    std::unique_ptr<TestProgramFolder> m_folder;
    QElapsedTimer m_clock;

private slots:
    void init()
    {
        m_folder = std::make_unique<TestProgramFolder>();
        m_server = std::make_unique<HostileServer>();
        QVERIFY(m_server->listen());
        qputenv("VYN_PLATFORM_URL", m_server->baseUrl().toUtf8());
        SetHttpIdleTimeoutMs(500);
        SetHttpDeadlineMs(1500);
        TFrmUpLoadProgress::SetUploadPollInterval(20);
        GlobalUserName = QStringLiteral("demo");
        GlobalShopNo = QStringLiteral("S1");
        m_clock.start();
    }
    void cleanup()
    {
        // however the platform answered, no reader waited past the deadline by much
        QVERIFY2(m_clock.elapsed() < 6000, qPrintable(QString::number(m_clock.elapsed())));
        SetHttpIdleTimeoutMs(DefaultHttpIdleTimeoutMs);
        SetHttpDeadlineMs(DefaultHttpDeadlineMs);
        TFrmUpLoadProgress::SetUploadPollInterval(TFrmUpLoadProgress::DefaultUploadPollInterval);
        ClearSignInValues();
        m_server.reset();
        m_folder.reset();
    }

    void replies_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("update");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("upload");
        const QString uploadError = UploadErrorText;
        QTest::newRow("deep") << "deep" << UpdateFailed << "登录失败！" << uploadError;
        QTest::newRow("deep data") << "deep data" << UpdateFailed << "登录失败！" << uploadError;
        QTest::newRow("nulls") << "nulls" << UpdateFailed << "获取登录信息失败！" << uploadError;
        QTest::newRow("long msg") << "long msg" << LongMsgShown << LongMsgShown << LongMsgShown;
        QTest::newRow("50 MB msg") << "50 MB msg" << UpdateFailed << "登录失败！" << uploadError;
        QTest::newRow("trickle") << "trickle" << UpdateFailed + "\n\r"
                                 << "登录失败！\n"
                                 << uploadError + "\n";
    }

    void updateCheck_data() { replies_data(); }
    void updateCheck()
    {
        QFETCH(QString, kind);
        QFETCH(QString, update);
        setUp(*m_server, kind, Reader::Update);
        QVERIFY(!CheckToolUpdate());
        const QStringList shown = Msg::ShownTexts();
        if (kind == "50 MB msg") { // the update check's box names no cause of a failed request
            QCOMPARE(shown.size(), 1);
            QVERIFY2(shown[0] == update || shown[0] == update + "\n\r", qPrintable(shown[0]));
        } else {
            QCOMPARE(shown, QStringList{update});
        }
        QCOMPARE(m_server->requestCount(), 1);
    }

    void signIn_data() { replies_data(); }
    void signIn()
    {
        QFETCH(QString, kind);
        QFETCH(QString, login);
        setUp(*m_server, kind, Reader::Login);
        TFrmLogin window;
        window.rzEditUserName->setText("demo");
        window.rzEditPassWord->setText("demo123");
        ClearSignInValues();
        window.rzBmpButtonLoginClick();
        const QStringList shown = Msg::ShownTexts();
        QCOMPARE(shown.size(), 1);
        if (login.endsWith('\n')) // a failed request: its own error text follows
            QVERIFY2(shown[0].startsWith(login) && shown[0].size() > login.size(), qPrintable(shown[0]));
        else if (kind == "50 MB msg")
            QVERIFY2(cappedOrTimedOut(shown[0], login), qPrintable(shown[0]));
        else
            QCOMPARE(shown[0], login);
        QCOMPARE(window.result(), int(QDialog::Rejected));
        QVERIFY(!window.ProgramEndRequested());
        QCOMPARE(GlobalShopNo, QString());
        QCOMPARE(GlobalCustNo, QString());
        QCOMPARE(GlobalCustName, QString());
    }

    void upload_data() { replies_data(); }
    void upload()
    {
        QFETCH(QString, kind);
        QFETCH(QString, upload);
        setUp(*m_server, kind, Reader::Upload);
        TPartRow row;
        row.PartNo = "A1";
        row.StockAmount = "1";
        int written = 0;
        whenModal<TFrmDataSyncConfig>([](TFrmDataSyncConfig *) { return true; },
                                      [](TFrmDataSyncConfig *d) { d->rzBmpBtnOk->click(); });
        BatchSyncExecute(nullptr, {{0, row}}, TWriteBackTable(), nullptr,
                         [&](int, int, const QString &) { ++written; });
        const QStringList shown = Msg::ShownTexts();
        if (upload.endsWith('\n')) { // a failed request: its own error text follows
            QCOMPARE(shown.size(), 1);
            QVERIFY2(shown[0].startsWith(upload) && shown[0].size() > upload.size(), qPrintable(shown[0]));
        } else if (kind == "50 MB msg") {
            QCOMPARE(shown.size(), 1);
            QVERIFY2(cappedOrTimedOut(shown[0], upload), qPrintable(shown[0]));
        } else {
            QCOMPARE(shown, upload.isEmpty() ? QStringList() : QStringList{upload});
        }
        QCOMPARE(written, 0);
        QCOMPARE(m_server->requestCount(), 1);
    }

    void progress_data() { replies_data(); }
    void progress()
    {
        QFETCH(QString, kind);
        setUp(*m_server, kind, Reader::Progress);
        whenModal<TFrmUpLoadProgress>(
            [](TFrmUpLoadProgress *d) { return d->state() == TFrmUpLoadProgress::State::Stopped; },
            [](TFrmUpLoadProgress *d) { d->rzBtnClose->click(); });
        JsonValue failures;
        QVERIFY(!AfterUploadPartSearchResult("K1", 3, failures));
        QVERIFY(!failures.isDefined());
        // one poll, and no removal of a record that was never reported finished
        QCOMPARE(m_server->requestCount(), 1);
        for (const Msg::Shown &shown : Msg::ShownMessages())
            QCOMPARE(shown.kind, Msg::Kind::StandardError);
    }

    // Texts that arrive without a request: a notification frame and a page's callback alert.
    void pushedTexts_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("32700 open brackets") << QByteArray(32700, '[');
        QTest::newRow("a million open braces") << QByteArray("{\"a\":").repeated(200000);
        QTest::newRow("deep beside the right members")
            << "{\"listcode\":\"M0001\",\"UserName\":\"u\",\"PassWord\":\"p\",\"x\":" + QByteArray(513, '[') +
                   QByteArray(513, ']') + "}";
        QTest::newRow("nulls") << QByteArray(R"({"listcode":null,"UserName":null,"PassWord":null})");
    }
    void pushedTexts()
    {
        QFETCH(QByteArray, json);
        QVERIFY(!NotificationSounds(QString::fromUtf8(json)));
        QString user = "before", password = "before";
        QVERIFY(!ParseRegisterCallback("CallBackDelphi:" + QString::fromUtf8(json), user, password));
    }
};

QTEST_MAIN(TestHostilePlatform)
#include "tst_hostile_platform.moc"
