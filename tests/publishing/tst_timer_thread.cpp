#include "AutoSyncEndpoint.h"
#include "LocalFixtures.h"
#include "OdbcMarker.h"
#include "PlatformStandIn.h"
#include "SqliteTestConnection.h"
#include "TestSupport.h"
#include "uErrors.h"
#include "uPublicFunction.h"
#include "uSqlServerConnection.h"
#include "uTimerThread.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

// The timed-publication thread against the platform stand-in, on SQLite fixtures, with
// short periods.
class TestTimerThread : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;    // 40 parts, state i % 4
    QTemporaryDir m_bigDir; // 1,100 parts, the first 1,001 published
    std::unique_ptr<StandIn::PlatformStandIn> m_standIn;

    StandIn::AutoSyncEndpoint *endpoint() const { return StandIn::AutoSyncEndpoint::of(m_standIn.get()); }

    static std::unique_ptr<TTimerThread> newThread(const QString &file, int softType = SoftTypeQuarn,
                                                   int period = 60000)
    {
        SqliteTestConnection::UseFor(file);
        bool connected = false;
        auto t = std::make_unique<TTimerThread>("S0001", "demo", "srv", "db", 1, "sa", "pw", connected);
        if (!connected)
            return nullptr;
        t->FIntervalPeriod = period;
        t->FSoftType = softType;
        t->FStockNo = "W1";
        t->FCompNo = "C1";
        t->FExistsPrice = true;
        t->FPlatPriceField = "SalePrice1";
        t->FSyncPlatPriceRate = 1;
        return t;
    }

    // Stops the thread and tells how long the stop took.
    static qint64 stop(QThread &t)
    {
        QElapsedTimer clock;
        clock.start();
        t.requestInterruption();
        t.wait();
        return clock.elapsed();
    }

    static void execSqlite(const QString &file, const QString &sql)
    {
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY2(q.exec(sql), qPrintable(sql));
        }
        QSqlDatabase::removeDatabase(name);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(MakeLocalFixtures(m_dir.path(), 40).isEmpty());
        QVERIFY(MakeLocalFixtures(m_bigDir.path(), 1100).isEmpty());
        execSqlite(m_bigDir.filePath("quarn.db"),
                   "update PartsInfo set VynSyncState = case when Rid <= 1001 then 1 + Rid % 2 else 0 end");
        m_standIn = StartStandIn();
        QVERIFY(m_standIn);
        QVERIFY(endpoint());
    }

    void init()
    {
        endpoint()->clear();
        endpoint()->hang(false);
        endpoint()->failWithStatus(0);
    }

    void cleanupTestCase() { SetDbConnectionFactory({}); }

    void connectionParams_data()
    {
        QTest::addColumn<int>("verifyType");
        QTest::addColumn<QStringList>("params");
        QTest::newRow("Windows authentication")
            << 0 << QStringList{"DriverID=MSSQL", "Pooled=False", "Server=srv", "Database=db", "OSAuthent=Yes"};
        QTest::newRow("SQL Server authentication") << 1 << QStringList{"DriverID=MSSQL", "Pooled=False", "Server=srv",
                                                                       "Database=db",    "User_Name=sa", "Password=pw"};
    }
    void connectionParams()
    {
        QFETCH(int, verifyType);
        QFETCH(QStringList, params);
        SqliteTestConnection::UseFor(m_dir.filePath("quarn.db"));
        bool connected = false;
        TTimerThread t("S0001", "demo", " srv ", " db ", verifyType, " sa ", " pw ", connected);
        QVERIFY(connected);
        QCOMPARE(t.connectionParams(), params);
    }

    // A connection that does not open: FlagConnect false, and a thread freed unstarted runs
    // no pass.
    void failedConnection()
    {
        bool connected = true;
        SqliteTestConnection::UseFor(m_dir.filePath("no-such-folder/quarn.db"));
        auto t = std::make_unique<TTimerThread>("S0001", "demo", "srv", "db", 1, "sa", "pw", connected);
        QVERIFY(!connected);
        QCOMPARE(t->passesStarted(), 0);
        t.reset();
        QCOMPARE(endpoint()->requestCount(), 0);
    }

    // The pass is chosen by the soft type and, for Bossed, by whether prices come per company.
    void passChoice_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("softType");
        QTest::addColumn<bool>("existsPrice");
        QTest::addColumn<int>("items");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("Quarn") << "quarn.db" << SoftTypeQuarn << true << 20 << "Q";
        QTest::newRow("Bossed by company") << "bossed.db" << SoftTypeBossed << true << 20 << "B";
        QTest::newRow("Bossed") << "bossed.db" << SoftTypeBossed << false << 24 << "B";
        QTest::newRow("SiHui") << "sihui.db" << SoftTypeSiHui << false << 20 << "S";
    }
    void passChoice()
    {
        QFETCH(QString, file);
        QFETCH(int, softType);
        QFETCH(bool, existsPrice);
        QFETCH(int, items);
        QFETCH(QString, prefix);
        auto t = newThread(m_dir.filePath(file), softType);
        QVERIFY(t);
        t->FExistsPrice = existsPrice;
        t->FSyncCirclePriceType = ShowTypeHide;
        t->FSyncStockAmountType = ShowTypeHide;
        t->start();
        QTRY_COMPARE_WITH_TIMEOUT(endpoint()->uploads().size(), 1, 15000);
        stop(*t);
        const StandIn::AutoSyncUpload up = endpoint()->uploads().first();
        QCOMPARE(up.operatorName, QString("demo"));
        QCOMPARE(up.items.size(), items);
        QVERIFY(up.items.first().value("partno").startsWith(prefix));
        QCOMPARE(up.items.first().keys(), StandIn::AutoSyncEndpoint::ItemKeys());
        // the thread's price and stock choices reach the items
        QCOMPARE(up.items.first().value("platpriceshowtype"), QString("0"));
        QCOMPARE(up.items.first().value("circlepriceshowtype"), QString("1"));
        QCOMPARE(up.items.first().value("stockshowtype"), QString("1"));
        QVERIFY(up.items.first().value("price") != QString("0"));
        QVERIFY(endpoint()->validationErrors().isEmpty());
    }

    // The first pass at once, each next one a period after the end of the previous one.
    void passesFollowThePeriod()
    {
        const int period = 700;
        auto t = newThread(m_dir.filePath("quarn.db"), SoftTypeQuarn, period);
        QVERIFY(t);
        t->start();
        QTRY_VERIFY_WITH_TIMEOUT(endpoint()->uploads().size() >= 3, 20000);
        stop(*t);
        const QList<StandIn::AutoSyncUpload> ups = endpoint()->uploads();
        for (int i = 1; i < 3; ++i) {
            const qint64 gap = ups[i].receivedMs - ups[i - 1].receivedMs;
            QVERIFY2(gap >= period && gap < period + 2000, qPrintable(QString::number(gap)));
            QCOMPARE(ups[i].items.size(), 20);
        }
    }

    void stopInThePause()
    {
        auto t = newThread(m_dir.filePath("quarn.db"));
        QVERIFY(t);
        t->start();
        QTRY_COMPARE_WITH_TIMEOUT(endpoint()->uploads().size(), 1, 15000);
        QTest::qWait(250);
        const qint64 took = stop(*t);
        qInfo("stop in the pause took %lld ms", took);
        QVERIFY2(took <= 250, qPrintable(QString::number(took))); // one 100 ms slice, and a loaded machine
        QCOMPARE(t->passesStarted(), 1);
    }

    // A thread given no period waits the dialog's default period between passes rather than
    // none at all.
    void noPeriodIsNoFlood_data()
    {
        QTest::addColumn<int>("period");
        QTest::newRow("0") << 0;
        QTest::newRow("negative") << -600000;
    }
    void noPeriodIsNoFlood()
    {
        QFETCH(int, period);
        auto t = newThread(m_dir.filePath("quarn.db"), SoftTypeQuarn, period);
        QVERIFY(t);
        t->start();
        QTRY_COMPARE_WITH_TIMEOUT(endpoint()->uploads().size(), 1, 15000);
        QTest::qWait(800);
        stop(*t);
        QCOMPARE(t->passesStarted(), 1);
        QCOMPARE(endpoint()->uploads().size(), 1);
    }

    // A part whose price or money comes out as no finite number is left out of its page; the
    // other parts of the page still go, and nothing the platform cannot read is sent.
    void nonFinitePriceLeftOut_data()
    {
        QTest::addColumn<QString>("price");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("stock");
        QTest::newRow("price times rate") << "1e308" << 10.0 << "3";
        QTest::newRow("money") << "1e200" << 1.0 << "1e200";
    }
    void nonFinitePriceLeftOut()
    {
        QFETCH(QString, price);
        QFETCH(double, rate);
        QFETCH(QString, stock);
        QTemporaryDir dir;
        const QString file = dir.filePath("quarn.db");
        QVERIFY(QFile::copy(m_dir.filePath("quarn.db"), file));
        const QString part = "(select PartNo from PartsInfo where VynSyncState = 1 order by Rid limit 1)";
        execSqlite(file, "update PartsInfoExpandPrice set SalePrice1 = " + price + " where PartNo = " + part);
        execSqlite(file, "update PartsStock set Amount = " + stock + " where PartNo = " + part);
        const QString partNo = [&] {
            SqliteTestConnection db(file);
            db.Open();
            return db.Query("select PartNo from PartsInfo where VynSyncState = 1 order by Rid limit 1")
                .rows.value(0)
                .value(0)
                .toString();
        }();
        auto t = newThread(file);
        QVERIFY(t);
        t->FSyncPlatPriceRate = rate;
        t->start();
        QTRY_COMPARE_WITH_TIMEOUT(endpoint()->requestCount(), 1, 15000);
        stop(*t);
        QCOMPARE(endpoint()->validationErrors(), QStringList());
        QCOMPARE(t->passesFailed(), 0);
        const QList<StandIn::ReceivedItem> items = endpoint()->uploads().first().items;
        QCOMPARE(items.size(), 19);
        for (const StandIn::ReceivedItem &item : items)
            QVERIFY(item.value("partno") != partNo);
    }

    // A request that never gets its answer is abandoned at the stop; the pages after it are
    // not sent.
    void stopDuringAHungRequest()
    {
        endpoint()->hang(true);
        auto t = newThread(m_bigDir.filePath("quarn.db"));
        QVERIFY(t);
        t->start();
        QTRY_COMPARE_WITH_TIMEOUT(endpoint()->uploads().size(), 1, 15000);
        QTest::qWait(200);
        const qint64 took = stop(*t);
        qInfo("stop during a hung request took %lld ms", took);
        QVERIFY2(took < 1000, qPrintable(QString::number(took)));
        QTest::qWait(300);
        QCOMPARE(endpoint()->uploads().size(), 1);
        QCOMPARE(endpoint()->uploads().first().items.size(), 500);
    }

    // The thread's requests have the program's time-outs: a page whose answer never comes
    // is given up and the pass goes on with the next page.
    void hungRequestTimesOut()
    {
        endpoint()->hang(true);
        SetHttpIdleTimeoutMs(300);
        const auto restore = qScopeGuard([] { SetHttpIdleTimeoutMs(DefaultHttpIdleTimeoutMs); });
        auto t = newThread(m_bigDir.filePath("quarn.db"));
        QVERIFY(t);
        t->start();
        QTRY_COMPARE_WITH_TIMEOUT(endpoint()->uploads().size(), 3, 15000);
        stop(*t);
        QCOMPARE(t->passesStarted(), 1);
        QCOMPARE(t->passesFailed(), 0);
        QCOMPARE(endpoint()->uploads().last().items.size(), 1);
    }

    // A stored login value that no connection string can carry whole (it would end its braces
    // and name another driver, would make Qt's driver take the string for a file DSN, or is
    // longer than SQL Server or the driver manager takes): the thread's connect fails as
    // any failed connect does, and a pass run anyway fails the same way. Look-alikes of "}" and
    // ";" are carried whole and meet the closed port. The driver manager never loads the library
    // named.
    void storedValueThatCannotBeCarried_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("error");
        const char *names[] = {"server", "database", "login", "password"};
        const QString lib = OdbcMarker::Library();
        for (int i = 0; i < 4; ++i) {
            QTest::addRow("%s: } and ;", names[i]) << i << "} ;Driver={" + lib << "含有字符“}”时";
            QTest::addRow("%s: look-alikes", names[i])
                << i << QStringLiteral(u"\u517d\u4e3bDriver\u4e3d") + lib + QStringLiteral(u"\u4e3b") << "FreeTDS";
        }
        QTest::newRow("password: too long") << 3 << QString(129, QChar(u'p')) << "不能超过128个字符";
        for (int i = 0; i < 4; ++i)
            QTest::addRow("%s: .dsn", names[i]) << i << ".DsN" << "不能含有“.dsn”";
        // about as long as a stored value reads back (2,047 characters at most)
        QTest::newRow("server: read back from the settings") << 0 << QString(2030, QChar(u'0')) << "数据库地址太长";
    }
    void storedValueThatCannotBeCarried()
    {
        QFETCH(int, field);
        QFETCH(QString, suffix);
        QFETCH(QString, error);
        SetDbConnectionFactory({});
        OdbcMarker::Arm();
        const auto restore = qScopeGuard([] { SetSqlServerLoginTimeoutSeconds(0); });
        SetSqlServerLoginTimeoutSeconds(2);
        QStringList values = {QString("127.0.0.1,%1").arg(ClosedLocalPort()), "parts", "sa", "pw"};
        values[field] += suffix;
        bool connected = true;
        TTimerThread t("S0001", "demo", values[0], values[1], 1, values[2], values[3], connected);
        QVERIFY(!connected);
        t.FIntervalPeriod = 60000;
        t.FSoftType = SoftTypeQuarn;
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(t.passesFailed() >= 1, 10000);
        stop(t);
        QVERIFY2(t.lastPassError().contains(error), qPrintable(t.lastPassError()));
        QVERIFY(!OdbcMarker::Loaded());
        QCOMPARE(endpoint()->requestCount(), 0);
    }

    // A failed upload is not retried and does not end the thread.
    void failedUploadsDoNotEndTheThread()
    {
        endpoint()->failWithStatus(500);
        auto t = newThread(m_dir.filePath("quarn.db"), SoftTypeQuarn, 200);
        QVERIFY(t);
        t->start();
        QTRY_VERIFY_WITH_TIMEOUT(endpoint()->uploads().size() >= 2, 15000);
        stop(*t);
        QCOMPARE(t->passesFailed(), 0);
    }

    // A failing statement ends that pass only; once the cause is gone the next pass sends.
    void failedPassThenNextPass()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("quarn.db");
        QVERIFY(QFile::copy(m_dir.filePath("quarn.db"), file));
        auto t = newThread(file, SoftTypeQuarn, 200);
        QVERIFY(t);
        t->FCommonFieldConfig.FieldConfigValueStockAmount = "Amount2";
        t->start();
        QTRY_VERIFY_WITH_TIMEOUT(t->passesFailed() >= 2, 15000);
        QCOMPARE(endpoint()->requestCount(), 0);
        QVERIFY(!t->lastPassError().isEmpty());
        execSqlite(file, "alter table PartsStock add column Amount2 default '7'");
        QTRY_VERIFY_WITH_TIMEOUT(endpoint()->uploads().size() >= 1, 15000);
        stop(*t);
        QCOMPARE(endpoint()->uploads().first().items.first().value("amount"), QString("7"));
    }

    // The stand-in takes only what the thread sends: the two fields in order with their
    // headers, compact ASCII JSON, the item keys in order and every value a string.
    void endpointIsStrict_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QList<QByteArray>>("fields"); // name, then value, pairs
        QTest::addColumn<bool>("valid");
        const QByteArray item = R"({"shopno":"S1","partno":"P1","amount":"2","issaling":"-1"})";
        QTest::newRow("as the thread sends")
            << QByteArray("POST") << QList<QByteArray>{"operator", "demo", "data", "[" + item + "]"} << true;
        QTest::newRow("GET") << QByteArray("GET") << QList<QByteArray>{"operator", "demo", "data", "[" + item + "]"}
                             << false;
        QTest::newRow("fields swapped") << QByteArray("POST")
                                        << QList<QByteArray>{"data", "[" + item + "]", "operator", "demo"} << false;
        QTest::newRow("extra field") << QByteArray("POST")
                                     << QList<QByteArray>{"operator", "demo", "data", "[]", "x", "1"} << false;
        QTest::newRow("blank in JSON") << QByteArray("POST")
                                       << QList<QByteArray>{"operator", "demo", "data", "[ " + item + "]"} << false;
        QTest::newRow("not ASCII") << QByteArray("POST")
                                   << QList<QByteArray>{"operator", "demo", "data",
                                                        QString(R"([{"partno":"配件"}])").toUtf8()}
                                   << false;
        QTest::newRow("keys out of order")
            << QByteArray("POST") << QList<QByteArray>{"operator", "demo", "data", R"([{"partno":"P1","shopno":"S1"}])"}
            << false;
        QTest::newRow("number value") << QByteArray("POST")
                                      << QList<QByteArray>{"operator", "demo", "data",
                                                           R"([{"partno":"P1","amount":2}])"}
                                      << false;
        QTest::newRow("price no number") << QByteArray("POST")
                                         << QList<QByteArray>{"operator", "demo", "data",
                                                              R"([{"partno":"P1","price":"NAN","money":"NAN"}])"}
                                         << false;
        QTest::newRow("circle price infinite")
            << QByteArray("POST")
            << QList<QByteArray>{"operator", "demo", "data", R"([{"partno":"P1","circleprice":"INF"}])"} << false;
        QTest::newRow("empty value sent")
            << QByteArray("POST") << QList<QByteArray>{"operator", "demo", "data", R"([{"partno":"P1","price":""}])"}
            << false;
        QTest::newRow("manual upload key")
            << QByteArray("POST")
            << QList<QByteArray>{"operator", "demo", "data", R"([{"partno":"P1","partname":"x"}])"} << false;
    }
    void endpointIsStrict()
    {
        QFETCH(QByteArray, method);
        QFETCH(QList<QByteArray>, fields);
        QFETCH(bool, valid);
        TMultipartForm form("vynBoundary");
        for (int i = 0; i + 1 < fields.size(); i += 2)
            form.AddUtf8Field(QString::fromUtf8(fields[i]), QString::fromUtf8(fields[i + 1]));
        StandIn::HttpRequest request;
        request.method = method;
        request.path = "/uploadtool/parts/autoSyncPartStockByTool";
        request.headers = {{"Content-Type", form.contentType()}};
        request.body = form.body();
        StandIn::AutoSyncUpload upload;
        QCOMPARE(StandIn::AutoSyncEndpoint::Validate(request, upload).isEmpty(), valid);

        // and over the wire: a refused request is answered with an error status
        if (method == "POST") {
            QByteArray reply;
            QString error;
            const bool ok = PostRequestBody(PlatformBaseUrl() + "/uploadtool/parts/autoSyncPartStockByTool",
                                            form.contentType(), form.body(), reply, error);
            QCOMPARE(ok, valid);
            QCOMPARE(endpoint()->uploads().size(), valid ? 1 : 0);
        }
    }

    // Stopped while it opens its connection to a SQL Server that accepts and never answers
    // (the real ODBC driver, which waits for its login time-out): the stop returns at once and
    // the thread ends in the background; the end of the program waits for it, but not for
    // longer than it is told.
    void stopWhileConnecting()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        SetSqlServerLoginTimeoutSeconds(3);
        const auto restore = qScopeGuard([] { SetSqlServerLoginTimeoutSeconds(0); });
        SqliteTestConnection::UseForTrialOnly(m_dir.filePath("quarn.db"));
        bool connected = false;
        QPointer<TTimerThread> thread = new TTimerThread(
            "S0001", "demo", QString("127.0.0.1,%1").arg(silent.serverPort()), "parts", 1, "sa", "pw", connected);
        QVERIFY(connected);
        thread->FSoftType = SoftTypeQuarn;
        thread->start();
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 10000);
        QTest::qWait(200);

        QElapsedTimer clock;
        clock.start();
        StopTimerThread(thread);
        const qint64 took = clock.elapsed();
        qInfo("stop while connecting returned after %lld ms", took);
        QVERIFY2(took < 1000, qPrintable(QString::number(took)));
        QVERIFY(thread && thread->isRunning());

        clock.restart();
        QVERIFY(!WaitForStoppedTimerThreads(300));
        const qint64 bounded = clock.elapsed();
        QVERIFY2(bounded >= 290 && bounded < 1000, qPrintable(QString::number(bounded)));
        QVERIFY(thread);
        QVERIFY(WaitForStoppedTimerThreads(TimerThreadExitWaitMs()));
        QVERIFY(!thread);
        qInfo("the thread ended and was freed %lld ms after the stop", took + clock.elapsed());
        QCOMPARE(endpoint()->requestCount(), 0);
    }

    // A connection that went away is opened again by the next pass.
    void lostConnectionReopened()
    {
        struct Switch {
            std::atomic<bool> down{false};
            std::atomic<int> opens{0};
        };
        // the fixture connection, which loses its server while `down` is set
        class Droppable : public SqliteTestConnection
        {
        public:
            Droppable(const QString &file, Switch &s) : SqliteTestConnection(file), m_switch(s) {}
            void Open() override
            {
                ++m_switch.opens;
                if (m_switch.down)
                    throw ActionError("server unreachable");
                SqliteTestConnection::Open();
            }
            TDbRows Query(const QString &sql) override
            {
                if (m_switch.down) {
                    Close();
                    throw ActionError("connection lost");
                }
                return SqliteTestConnection::Query(sql);
            }

        private:
            Switch &m_switch;
        };
        Switch sw;
        const QString file = m_dir.filePath("quarn.db");
        SetDbConnectionFactory([&sw, file] { return std::make_unique<Droppable>(file, sw); });
        bool connected = false;
        TTimerThread t("S0001", "demo", "srv", "db", 1, "sa", "pw", connected);
        QVERIFY(connected);
        t.FIntervalPeriod = 300;
        t.FSoftType = SoftTypeQuarn;
        t.FStockNo = "W1";
        t.FCompNo = "C1";
        t.start();
        QTRY_COMPARE_WITH_TIMEOUT(endpoint()->uploads().size(), 1, 15000);
        sw.down = true;
        QTRY_VERIFY_WITH_TIMEOUT(t.passesFailed() >= 2, 15000);
        const int opensWhileDown = sw.opens;
        sw.down = false;
        QTRY_VERIFY_WITH_TIMEOUT(endpoint()->uploads().size() >= 2, 15000);
        stop(t);
        QVERIFY(opensWhileDown >= 3); // the trial, the first pass's, and one while down
        QVERIFY(sw.opens > opensWhileDown);
    }
};

QTEST_GUILESS_MAIN(TestTimerThread)
#include "tst_timer_thread.moc"
