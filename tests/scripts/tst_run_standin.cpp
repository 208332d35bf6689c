// scripts/run starts the local platform stand-in before the program. These cases drive the
// same shell function with the real stand-in, with its usual ports taken by this test.
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <memory>

namespace
{

constexpr quint16 PlatformPort = 18413;
constexpr quint16 NotifyPort = 9413;
// Catches a hang only: the stand-in starts in well under a second on a quiet machine.
constexpr int StartBudgetMs = 60000;

QString standInBinary()
{
    // The path is fixed at compile time from VYN_BINARY_DIR.
    return QStringLiteral(VYN_BINARY_DIR "/standin/VynPlatformStandIn");
}

// Holds a port on 127.0.0.1 as another program would. Already held by someone else is as good.
std::unique_ptr<QTcpServer> holdPort(quint16 port)
{
    // The result of listen is ignored: either this server or some other program then holds the
    // port, and the port stays taken for as long as the returned pointer lives.
    auto server = std::make_unique<QTcpServer>();
    server->listen(QHostAddress::LocalHost, port);
    return server;
}

bool portIsFree(quint16 port)
{
    // The probe closes when it goes out of scope, so a free port is released again right after
    // this check.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

struct Started {
    QString url;
    quint16 notifyPort = 0;
};

} // namespace

class TestRunStandIn : public QObject
{
    Q_OBJECT
private slots:
    void takesFreePortsWhenItsOwnAreTaken_data();
    void takesFreePortsWhenItsOwnAreTaken();
    void aStandInThatDoesNotStartStopsTheScript();
    void standInRefusesToRunWithoutItsChannel();
};

void TestRunStandIn::takesFreePortsWhenItsOwnAreTaken_data()
{
    QTest::addColumn<bool>("holdPlatform");
    QTest::addColumn<bool>("holdNotify");
    QTest::newRow("platform port taken") << true << false;
    QTest::newRow("notification port taken") << false << true;
    QTest::newRow("both taken") << true << true;
}

void TestRunStandIn::takesFreePortsWhenItsOwnAreTaken()
{
    QFETCH(bool, holdPlatform);
    QFETCH(bool, holdNotify);
    // The holders live until the test function returns, so the ports stay taken until after the
    // shell has ended.
    std::unique_ptr<QTcpServer> platformHolder, notifyHolder;
    if (holdPlatform)
        platformHolder = holdPort(PlatformPort);
    if (holdNotify)
        notifyHolder = holdPort(NotifyPort);
    // A port held by an unknown program is neither held here nor free, and the checks below then
    // make no claim about it.
    const bool platformFree = !holdPlatform && portIsFree(PlatformPort);
    const bool notifyFree = !holdNotify && portIsFree(NotifyPort);

    // The shell keeps the stand-in running until the test closes its input.
    QProcess shell;
    shell.setProgram(QStringLiteral("bash"));
    // $0 is the sourced library and $1 the binary; the trap kills standin_pid if it is set, the
    // echoes report what the function exported, and read blocks until the test closes the shell's
    // input.
    shell.setArguments({QStringLiteral("-c"),
                        QStringLiteral("set -euo pipefail; . \"$0\"; standin_pid=''; "
                                       "trap '[ -z \"$standin_pid\" ] || { kill \"$standin_pid\"; wait "
                                       "\"$standin_pid\" || true; } 2>/dev/null' EXIT; "
                                       "start_standin \"$1\"; "
                                       "echo \"URL=$VYN_PLATFORM_URL\"; echo \"NOTIFY=$VYN_NOTIFY_PORT\"; "
                                       "read -r _ || true; rm -f \"$standin_log\""),
                        QStringLiteral(VYN_SOURCE_DIR "/scripts/lib/standin.sh"), standInBinary()});
    shell.start();
    QVERIFY(shell.waitForStarted());
    // Whatever fails below, the shell is let end by itself so that it stops the stand-in.
    const auto stop = qScopeGuard([&shell] {
        shell.closeWriteChannel();
        shell.waitForFinished(StartBudgetMs);
    });
    QByteArray out;
    // Output is gathered until the NOTIFY line is complete, or until the shell has ended early.
    QTRY_VERIFY_WITH_TIMEOUT(((out += shell.readAllStandardOutput()).contains("NOTIFY=") && out.endsWith('\n')) ||
                                 shell.state() == QProcess::NotRunning,
                             StartBudgetMs);
    const QString text = QString::fromUtf8(out);
    const QString errors = QString::fromUtf8(shell.readAllStandardError());
    // If the shell has ended, its output and errors are printed as the failure message.
    QVERIFY2(shell.state() == QProcess::Running, qPrintable(text + errors));

    // MultilineOption lets ^ and $ match each line on its own; the URL must name 127.0.0.1.
    const QRegularExpressionMatch url =
        QRegularExpression(QStringLiteral("^URL=http://127\\.0\\.0\\.1:(\\d+)$"), QRegularExpression::MultilineOption)
            .match(text);
    const QRegularExpressionMatch notify =
        QRegularExpression(QStringLiteral("^NOTIFY=(\\d+)$"), QRegularExpression::MultilineOption).match(text);
    QVERIFY2(url.hasMatch() && notify.hasMatch(), qPrintable(text));
    // A capture that does not convert gives 0, which the next check refuses.
    const quint16 platformPort = quint16(url.captured(1).toUInt());
    const quint16 notifyPort = quint16(notify.captured(1).toUInt());
    QVERIFY(platformPort != 0 && notifyPort != 0);
    if (holdPlatform)
        QVERIFY(platformPort != PlatformPort);
    else if (platformFree)
        QCOMPARE(platformPort, PlatformPort);
    if (holdNotify) {
        QVERIFY(notifyPort != NotifyPort);
        // start_standin must say on stderr which default port it found taken.
        QVERIFY2(errors.contains(QStringLiteral("Port 9413 on 127.0.0.1 is taken")), qPrintable(errors));
    } else if (notifyFree) {
        QCOMPARE(notifyPort, NotifyPort);
    }
    if (holdPlatform)
        QVERIFY2(errors.contains(QStringLiteral("Port 18413 on 127.0.0.1 is taken")), qPrintable(errors));

    // The ports handed to the program are the stand-in's own: the platform answers HTTP and the
    // channel accepts a websocket.
    QTcpSocket http;
    http.connectToHost(QHostAddress::LocalHost, platformPort);
    QVERIFY(http.waitForConnected(StartBudgetMs));
    http.write("GET /standin/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(http.bytesAvailable() > 0 || http.state() != QAbstractSocket::ConnectedState,
                             StartBudgetMs);
    // Any HTTP response counts, even one that refuses the unknown path; only that something
    // answers HTTP is checked.
    QVERIFY(http.readAll().startsWith("HTTP/1.1 "));
    QWebSocket channel;
    QSignalSpy connected(&channel, &QWebSocket::connected);
    // The notify port must accept a websocket at /webSocket.
    channel.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/webSocket").arg(notifyPort)));
    QTRY_VERIFY_WITH_TIMEOUT(connected.count() == 1, StartBudgetMs);
    channel.close();

    shell.closeWriteChannel();
    QVERIFY(shell.waitForFinished(StartBudgetMs));
    // Exit code 0 means that the trap and the rm both finished without error under set -e.
    QCOMPARE(shell.exitCode(), 0);
}

void TestRunStandIn::aStandInThatDoesNotStartStopsTheScript()
{
    // A stand-in that ends at once for a reason other than a taken port: the function must say
    // so and fail, so scripts/run never reaches the program.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fake = dir.filePath(QStringLiteral("standin"));
    QFile script(fake);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The fake exits 3 at once after printing to stderr, which is a failure that has nothing to do
    // with ports.
    script.write("#!/bin/sh\necho 'no platform today' >&2\nexit 3\n");
    script.close();
    // The owner execute bit is needed so that the fake can be started as a program.
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    QProcess shell;
    shell.start(QStringLiteral("bash"),
                {QStringLiteral("-c"),
                 QStringLiteral("set -euo pipefail; . \"$0\"; start_standin \"$1\" || exit 7; echo STARTED"),
                 QStringLiteral(VYN_SOURCE_DIR "/scripts/lib/standin.sh"), fake});
    QVERIFY(shell.waitForFinished(StartBudgetMs));
    QCOMPARE(shell.exitCode(), 7);
    QVERIFY(!shell.readAllStandardOutput().contains("STARTED"));
    const QString errors = QString::fromUtf8(shell.readAllStandardError());
    QVERIFY2(errors.contains(QStringLiteral("no platform today")), qPrintable(errors));
    // Both the fake's own message and the function's "did not start" must reach stderr.
    QVERIFY2(errors.contains(QStringLiteral("did not start")), qPrintable(errors));
}

void TestRunStandIn::standInRefusesToRunWithoutItsChannel()
{
    QTcpServer holder;
    // Port 0 makes the system pick a free port, which the holder then keeps taken.
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    QProcess standIn;
    // --port 0 lets the platform side take any port, so only the taken notify port can stop the
    // binary.
    standIn.start(standInBinary(), {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--notify-port"),
                                    QString::number(holder.serverPort())});
    QVERIFY(standIn.waitForFinished(StartBudgetMs));
    QCOMPARE(standIn.exitCode(), 1);
    // The comparison is exact, so the error line must be the only thing written to stderr.
    QCOMPARE(QString::fromUtf8(standIn.readAllStandardError()),
             QStringLiteral("cannot listen on 127.0.0.1:%1\n").arg(holder.serverPort()));
    // The notification channel must not be reported as open when its port could not be taken.
    QVERIFY(!standIn.readAllStandardOutput().contains("notification channel on port"));
}

QTEST_GUILESS_MAIN(TestRunStandIn)
#include "tst_run_standin.moc"
