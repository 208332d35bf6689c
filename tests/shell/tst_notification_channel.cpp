/*
 * Exercises the notification channel. It covers the subscription frame built from the customer
 * number and a clock, and the rule deciding which pushed texts sound. It also covers the port and
 * host settings and a global WebSocket client that ConnectMessageWebSocket links to a local server
 * recording frames and pushing texts. Sound stays silent but recording, so Beeps and PlayedFiles
 * count what would have been heard. init sets customer C12, a fixed clock and a zero sound gap
 * before each case. cleanup frees the global client and puts back the port, clock, reconnect
 * delay, ping interval, gap and sign-in values, so every case starts from the same shared state.
 */
#include "NotificationServer.h"
#include "TestSupport.h"
#include "uErrors.h"
#include "uMessageBox.h"
#include "uPublicFunction.h"
#include "uSound.h"
#include "uWebSocketChannel.h"

#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

class TestNotificationChannel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void subscriptionFrame_data();
    void subscriptionFrame();
    void textDecision_data();
    void textDecision();
    void defaultsAndOverride();
    void subscribesOnEveryConnectOnOneConnection();
    void pushedTextsSound_data();
    void pushedTextsSound();
    void unreachableServerRaises();
    void reconnectsWithoutSubscribingAgain();
    void oversizedTextIsNotRead();
    void silentServerTimesOut();
    void pingsKeepTheConnection();
    void realSoundReturnsAtOnce_data();
    void realSoundReturnsAtOnce();
    void floodSoundsRarelyAndKeepsNoRecord();

private:
    // Gives a local time on the given day of January 1970. The subscription's userid then follows
    // directly from the hour, minute, second and milliseconds passed.
    static QDateTime at(int hour, int minute, int second, int ms, int day = 1)
    {
        return QDateTime(QDate(1970, 1, day), QTime(hour, minute, second, ms));
    }
};

void TestNotificationChannel::initTestCase()
{
    // The platform address points at port 1 of the loopback host for the whole run.
    qputenv("VYN_PLATFORM_URL", "http://127.0.0.1:1");
    Sound::SetSilent(true);
}

void TestNotificationChannel::init()
{
    Sound::SetRecording(true);
    Sound::ClearRecorded();
    // every text pushed here is to be heard; the gap has a test of its own
    NotificationSoundGapMs = 0;
    GlobalCustNo = QStringLiteral("C12");
    // The fixed clock reads 8:00:01.500 on day 1, which the subscription frame turns into userid
    // 1500.
    SetSubscriptionClock([] { return at(8, 0, 1, 500); });
}

void TestNotificationChannel::cleanup()
{
    // The global client is freed before the port it used is reset to 0. The static delays return
    // to 5000 and 10000 ms and the sound gap to 1000 ms.
    FreeGlobalWebSocket();
    SetNotificationPort(0);
    SetSubscriptionClock({});
    TWebSocketClient::ReconnectDelayMs = 5000;
    TWebSocketClient::PingIntervalMs = 10000;
    NotificationSoundGapMs = 1000;
    ClearSignInValues();
}

void TestNotificationChannel::subscriptionFrame_data()
{
    QTest::addColumn<QString>("custNo");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("frame");
    // The userid is the distance in ms from 8:00:00.000 on day 1, taken without sign. 8:00:01.500
    // gives 1500, 7:59:59.000 lies 1000 ms before and also gives 1000, and 8:00 on day 2 gives
    // 86400000.
    QTest::newRow("C12 at 1.5 s") << "C12" << at(8, 0, 1, 500)
                                  << R"({"listcode":"M0001","userid":"1500","custno":"C12"})";
    QTest::newRow("before the base counts absolute") << "C12" << at(7, 59, 59, 0)
                                                     << R"({"listcode":"M0001","userid":"1000","custno":"C12"})";
    QTest::newRow("a day later") << "C1" << at(8, 0, 0, 0, 2)
                                 << R"({"listcode":"M0001","userid":"86400000","custno":"C1"})";
    // Only the double quote gets a backslash. The backslash, slash and non-ASCII character pass
    // through as they are.
    QTest::newRow("only double quotes escaped") << "a\"b\\c/中" << at(8, 0, 0, 7)
                                                << "{\"listcode\":\"M0001\",\"userid\":\"7\",\"custno\":\"a\\\"b\\c/中\"}";
    QTest::newRow("empty customer") << "" << at(8, 0, 0, 0)
                                    << R"({"listcode":"M0001","userid":"0","custno":""})";
}

void TestNotificationChannel::subscriptionFrame()
{
    QFETCH(QString, custNo);
    QFETCH(QDateTime, now);
    QFETCH(QString, frame);
    QCOMPARE(BuildSubscriptionFrame(custNo, now), frame);
}

void TestNotificationChannel::textDecision_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("sounds");
    // A text sounds only when it parses as a JSON object whose listcode is present, not null and
    // not an empty string. A number counts as present.
    QTest::newRow("list code with other members") << R"({"a":1,"listcode":"M0001","b":[1,2]})" << true;
    // ASCII blanks and control characters around the object are ignored, but the full-width blank
    // is not, so that row stays silent.
    QTest::newRow("blanks and line breaks around") << " \r\n\t{\"listcode\":\"M0001\"}\n  " << true;
    QTest::newRow("control characters around") << "\x01\x1F{\"listcode\":\"M0001\"}\x0B" << true;
    QTest::newRow("full-width blank before") << QStringLiteral("\u3000{\"listcode\":\"M0001\"}") << false;
    QTest::newRow("number list code") << R"({"listcode":7})" << true;
    QTest::newRow("empty list code") << R"({"listcode":""})" << false;
    QTest::newRow("no list code") << R"({"custno":"C12"})" << false;
    QTest::newRow("plain text") << "new order" << false;
    QTest::newRow("empty text") << "" << false;
    QTest::newRow("array") << R"([{"listcode":"M0001"}])" << false;
    QTest::newRow("string") << R"("M0001")" << false;
    QTest::newRow("broken object") << R"({"listcode":"M0001")" << false;
    QTest::newRow("list code null") << R"({"listcode":null})" << false;
    // Nesting that is too deep makes the whole text silent even with a valid listcode: 32700 open
    // brackets, or a member 513 deep. 500 deep still reads.
    QTest::newRow("32700 open brackets") << QString(32700, '[') << false;
    QTest::newRow("too deep beside the list code")
        << "{\"listcode\":\"M0001\",\"x\":" + QString(513, '[') + QString(513, ']') + "}" << false;
    QTest::newRow("deep but readable") << "{\"listcode\":\"M0001\",\"x\":" + QString(500, '[') + QString(500, ']') + "}"
                                       << true;
}

void TestNotificationChannel::textDecision()
{
    QFETCH(QString, text);
    QFETCH(bool, sounds);
    QCOMPARE(NotificationSounds(text), sounds);
}

void TestNotificationChannel::defaultsAndOverride()
{
    // The port starts at 9413, VYN_NOTIFY_PORT replaces it, and SetNotificationPort wins even
    // while the variable is still set. The variable is unset afterwards so it cannot reach later
    // cases.
    qunsetenv("VYN_NOTIFY_PORT");
    QCOMPARE(NotificationPort(), quint16(9413));
    qputenv("VYN_NOTIFY_PORT", "12345");
    QCOMPARE(NotificationPort(), quint16(12345));
    SetNotificationPort(2222);
    QCOMPARE(NotificationPort(), quint16(2222));
    qunsetenv("VYN_NOTIFY_PORT");
    QCOMPARE(NotificationHost(), QStringLiteral("127.0.0.1"));
    TWebSocketClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(9413);
    client.setResourceName(NotificationResourceName);
    // The resource name supplies the /webSocket path of the ws URL built from host and port.
    QCOMPARE(client.url().toString(), QStringLiteral("ws://127.0.0.1:9413/webSocket"));
}

void TestNotificationChannel::subscribesOnEveryConnectOnOneConnection()
{
    StandIn::NotificationServer server;
    QVERIFY(server.listen());
    SetNotificationPort(server.port());

    const QString expected = R"({"listcode":"M0001","userid":"1500","custno":"C12"})";
    // Each of three calls sends the same frame because the clock is fixed. The server still
    // accepts only one connection, so later calls reuse the open socket and only subscribe again.
    for (int i = 1; i <= 3; ++i) {
        ConnectMessageWebSocket();
        QTRY_COMPARE(server.receivedFrames().size(), i);
        QCOMPARE(server.receivedFrames().last(), expected);
    }
    QCOMPARE(server.connectionsAccepted(), 1);
}

void TestNotificationChannel::pushedTextsSound_data()
{
    // The pushed-text rows reuse the decision rows, so texts arriving over the socket are judged
    // exactly as NotificationSounds judges them.
    textDecision_data();
}

void TestNotificationChannel::pushedTextsSound()
{
    QFETCH(QString, text);
    QFETCH(bool, sounds);
    TestProgramFolder folder;
    StandIn::NotificationServer server;
    QVERIFY(server.listen());
    SetNotificationPort(server.port());
    ConnectMessageWebSocket();
    QTRY_COMPARE(server.receivedFrames().size(), 1);

    server.push(text);
    // a marker pushed after the text shows that the text has been handled
    server.push(QStringLiteral("{\"listcode\":\"END\"}"));
    // The END marker has a non-empty listcode and sounds too. A sounding text therefore gives 2
    // beeps and a silent one 1. With a zero gap, each beep plays NewOrderTip.wav from the program
    // folder.
    QTRY_COMPARE(Sound::Beeps(), sounds ? 2 : 1);
    const QString wav = QDir(folder.path()).filePath(QStringLiteral("NewOrderTip.wav"));
    QCOMPARE(Sound::PlayedFiles(), QStringList(sounds ? 2 : 1, wav));
}

void TestNotificationChannel::unreachableServerRaises()
{
    TestProgramFolder folder;
    // A closed local port makes the connect fail. RunHandler turns the thrown error into one
    // standard-error message, and this must all happen within 5000 ms.
    SetNotificationPort(ClosedLocalPort());
    QElapsedTimer timer;
    timer.start();
    RunHandler([] { ConnectMessageWebSocket(); });
    QVERIFY(timer.elapsed() < 5000);
    const auto shown = Msg::ShownMessages();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().kind, Msg::Kind::StandardError);
    QVERIFY(!shown.first().text.isEmpty());
    // The global client exists after the failure but is not connected, and the next
    // ConnectMessageWebSocket call retries with the new port.
    QVERIFY(!GlobalWebSocketClient()->IsConnected());

    // the next showing tries again and succeeds once the server is there
    StandIn::NotificationServer server;
    QVERIFY(server.listen());
    SetNotificationPort(server.port());
    ConnectMessageWebSocket();
    QTRY_COMPARE(server.receivedFrames().size(), 1);
}

// A text frame above the reply limit is refused unread: the channel drops the connection and
// comes back, and nothing sounds.
void TestNotificationChannel::oversizedTextIsNotRead()
{
    TestProgramFolder folder;
    // A 200 ms reconnect delay keeps the drop-and-return well inside the waits below.
    TWebSocketClient::ReconnectDelayMs = 200;
    StandIn::NotificationServer server;
    QVERIFY(server.listen());
    SetNotificationPort(server.port());
    ConnectMessageWebSocket();
    QTRY_COMPARE(server.receivedFrames().size(), 1);

    // The x run alone equals HttpMaxReplyBytes, so the JSON around it pushes the frame over the
    // limit.
    server.push("{\"listcode\":\"M0001\",\"x\":\"" + QString(int(HttpMaxReplyBytes), 'x') + "\"}");
    QTRY_COMPARE_WITH_TIMEOUT(server.connectionsAccepted(), 2, 15000);
    // One client means the old connection is gone. A small push afterwards must sound once, so the
    // channel works again.
    QTRY_COMPARE(server.clientCount(), 1);
    QCOMPARE(Sound::Beeps(), 0);
    server.push(QStringLiteral("{\"listcode\":\"M0001\"}"));
    QTRY_COMPARE(Sound::Beeps(), 1);
}

void TestNotificationChannel::reconnectsWithoutSubscribingAgain()
{
    TestProgramFolder folder;
    TWebSocketClient::ReconnectDelayMs = 200;
    StandIn::NotificationServer server;
    QVERIFY(server.listen());
    SetNotificationPort(server.port());
    ConnectMessageWebSocket();
    QTRY_COMPARE(server.receivedFrames().size(), 1);

    // After dropClients the client returns once, signalled by reconnected. Waiting 300 ms more
    // confirms that no second subscription frame follows, yet a push still sounds.
    QSignalSpy reconnected(GlobalWebSocketClient(), &TWebSocketClient::reconnected);
    server.dropClients();
    QTRY_COMPARE(server.connectionsAccepted(), 2);
    QTRY_COMPARE(reconnected.size(), 1);
    QTRY_COMPARE(server.clientCount(), 1);
    QTest::qWait(300);
    QCOMPARE(server.receivedFrames().size(), 1);

    server.push(QStringLiteral("{\"listcode\":\"M0001\"}"));
    QTRY_COMPARE(Sound::Beeps(), 1);
}

void TestNotificationChannel::silentServerTimesOut()
{
    TestProgramFolder folder;
    QTcpServer silent; // accepts the connection, never answers the handshake
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    SetNotificationPort(silent.serverPort());
    // The 300 ms timeout turns the unanswered handshake into an ActionError, caught here directly.
    // It is put back to 2000 ms before any check, so a failing check cannot leave it short.
    TWebSocketClient::ConnectTimeoutMs = 300;
    QString error;
    try {
        ConnectMessageWebSocket();
    } catch (const ActionError &e) {
        error = e.message();
    }
    TWebSocketClient::ConnectTimeoutMs = 2000;
    QCOMPARE(error, QStringLiteral("Connect timed out."));
    QVERIFY(!GlobalWebSocketClient()->IsConnected());
}

void TestNotificationChannel::pingsKeepTheConnection()
{
    // With a 100 ms interval, at least two pongs must arrive while the server still counts one
    // accepted connection.
    TWebSocketClient::PingIntervalMs = 100;
    StandIn::NotificationServer server;
    QVERIFY(server.listen());
    SetNotificationPort(server.port());
    ConnectMessageWebSocket();
    QSignalSpy pongs(GlobalWebSocketClient(), &TWebSocketClient::pongReceived);
    QTRY_VERIFY(pongs.size() >= 2);
    TWebSocketClient::PingIntervalMs = 10000;
    QCOMPARE(server.connectionsAccepted(), 1);
}

void TestNotificationChannel::realSoundReturnsAtOnce_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("shipped sound") << QStringLiteral(VYN_SOURCE_DIR "/resources/NewOrderTip.wav");
    QTest::newRow("missing file") << QStringLiteral("/nonexistent/NewOrderTip.wav");
}

void TestNotificationChannel::realSoundReturnsAtOnce()
{
    QFETCH(QString, file);
    // Real playback is on only in this case. PlayFileAsync plus Beep must return in under 300 ms
    // even for a missing file, which is still recorded as played.
    Sound::SetSilent(false);
    QElapsedTimer timer;
    timer.start();
    Sound::PlayFileAsync(file);
    Sound::Beep();
    const qint64 elapsed = timer.elapsed();
    QTest::qWait(300);
    Sound::SetSilent(true);
    QVERIFY(elapsed < 300); // the shipped sound alone lasts 600 ms
    QCOMPARE(Sound::PlayedFiles(), QStringList{file});
    QCOMPARE(Sound::Beeps(), 1);
}

// A server that pushes notifications without pause: the dealer hears one sound per gap, and the
// running program, which records nothing, holds no more memory after the flood than before.
void TestNotificationChannel::floodSoundsRarelyAndKeepsNoRecord()
{
    TestProgramFolder folder;
    // The gap is back at 1000 ms so floods are rate-limited, and pings every 300 ms give pongs
    // that mark where a flood ends.
    NotificationSoundGapMs = 1000;
    TWebSocketClient::PingIntervalMs = 300;
    StandIn::NotificationServer server;
    QVERIFY(server.listen());
    SetNotificationPort(server.port());
    ConnectMessageWebSocket();
    QTRY_COMPARE(server.receivedFrames().size(), 1);
    QSignalSpy pongs(GlobalWebSocketClient(), &TWebSocketClient::pongReceived);

    const int frames = 5000;
    auto flood = [&] {
        QTest::qWait(NotificationSoundGapMs); // the flood's first text sounds
        // Right after a pong the next ping is a whole interval away, so it leaves after the flood
        // and its pong arrives behind every frame of it.
        pongs.clear();
        // A wait that runs out makes the flood return -1, which both callers reject.
        if (!QTest::qWaitFor([&] { return !pongs.isEmpty(); }, 10000))
            return qint64(-1);
        QElapsedTimer elapsed;
        elapsed.start();
        // The time runs from the first push to the pong that trails all 5000 frames, measuring how
        // long the flood took to be handled.
        for (int i = 0; i < frames; ++i)
            server.push(QStringLiteral("{\"listcode\":\"M0001\",\"n\":%1}").arg(i));
        pongs.clear();
        if (!QTest::qWaitFor([&] { return !pongs.isEmpty(); }, 30000))
            return qint64(-1);
        return elapsed.elapsed();
    };

    const qint64 took = flood();
    QVERIFY(took >= 0);
    // One beep per whole gap plus the first: a flood handled in 2500 ms allows int(2500 / 1000) +
    // 1 = 3 beeps.
    const int bound = int(took / NotificationSoundGapMs) + 1;
    QVERIFY2(Sound::Beeps() >= 1 && Sound::Beeps() <= bound,
             qPrintable(QStringLiteral("%1 beeps in %2 ms").arg(Sound::Beeps()).arg(took)));
    QCOMPARE(Sound::PlayedFiles().size(), Sound::Beeps());

    // With recording off, the second flood must leave both lists empty. The single client shows
    // the connection survived it.
    Sound::SetRecording(false);
    Sound::ClearRecorded();
    QVERIFY(flood() >= 0);
    QCOMPARE(Sound::PlayedFiles(), QStringList());
    QCOMPARE(Sound::Beeps(), 0);
    QCOMPARE(server.clientCount(), 1);
}

QTEST_MAIN(TestNotificationChannel)
#include "tst_notification_channel.moc"
