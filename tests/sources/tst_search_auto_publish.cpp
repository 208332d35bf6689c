#include "AutoSyncEndpoint.h"
#include "LocalFixtures.h"
#include "PlatformStandIn.h"
#include "SqliteTestConnection.h"
#include "TestSupport.h"
#include "uDataModule.h"
#include "uMessageBox.h"
#include "uPublicFunction.h"
#include "uPublishConfig.h"
#include "uSearchTargetDataForBossedOther.h"
#include "uSearchTargetDataForBossedWD.h"
#include "uSearchTargetDataForQuarn.h"
#include "uSearchTargetDataForSiHui.h"
#include "uSqlServerConnection.h"
#include "uTimerThread.h"
#include "uVynShareTool.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>

// Timed publication from the search windows, end to end on the fixtures: the command, the
// dialog, the thread sending to the stand-in, both indicators, and the two stop commands.
class TestSearchAutoPublish : public QObject
{
    Q_OBJECT

    QTemporaryDir m_fixtures;
    std::unique_ptr<TestProgramFolder> m_folder;
    std::unique_ptr<StandIn::PlatformStandIn> m_standIn;
    std::unique_ptr<TDataModule1> m_module;
    // A QPointer, so that code running after cleanup or after the "end" stop row deleted the main
    // window can see it is gone.
    QPointer<TFrmVynShareTool> m_main;

    StandIn::AutoSyncEndpoint *endpoint() const { return StandIn::AutoSyncEndpoint::of(m_standIn.get()); }
    // The main window's indicator, checked alongside the window's own panel.
    QFrame *mainIndicator() const { return m_main->findChild<QFrame *>("rzPanelMainAutoPublish"); }

    // Products 0 and 3 have their own sections, while 1, 2 and any other value share the last one.
    static QString sectionOf(int product)
    {
        return product == 0   ? "MSSQL_Pool_Local_Quarn"
               : product == 3 ? "MSSQL_Pool_Local_SiHui"
                              : "MSSQL_Pool_Local_Bossed";
    }

    // withLogin false writes no user or password, which storedConnection uses for the
    // missing-login refusal.
    static void storeConnection(int product, const QString &verifyType, bool withLogin)
    {
        const QString section = sectionOf(product);
        WriteConfigString(section, "Server", "127.0.0.1");
        WriteConfigString(section, "Database", "parts");
        WriteConfigString(section, "VerifyType", verifyType);
        if (withLogin) {
            WriteConfigString(section, "User_Name", "sa");
            WriteConfigString(section, "Password", "secret");
        }
    }

    std::unique_ptr<TFrmBaseSearchTargetData> openWindow(int product)
    {
        // The fixture file is chosen before the data module is built, because its connection is
        // opened straight after.
        SqliteTestConnection::UseFor(m_fixtures.filePath(FixtureFileOf(product)));
        m_module = std::make_unique<TDataModule1>();
        m_module->fDConnectionCommon->Open();
        std::unique_ptr<TFrmBaseSearchTargetData> w;
        // 0 to 3 picks the window class; any other value gets the class for 3.
        switch (product) {
        case 0:
            w = std::make_unique<TFrmSearchTargetDataForQuarn>(nullptr);
            break;
        case 1:
            w = std::make_unique<TFrmSearchTargetDataForBossedWD>(nullptr);
            break;
        case 2:
            w = std::make_unique<TFrmSearchTargetDataForBossedOther>(nullptr);
            break;
        default:
            w = std::make_unique<TFrmSearchTargetDataForSiHui>(nullptr);
            break;
        }
        w->show();
        return w;
    }

    // Runs the window's command; `inDialog` acts in the shown dialog.
    static void runCommand(TFrmBaseSearchTargetData &w, std::function<void(TFrmPublishConfig *)> inDialog)
    {
        whenModal<TFrmPublishConfig>([](TFrmPublishConfig *) { return true; },
                                     [inDialog](TFrmPublishConfig *d) {
                                         inDialog(d);
                                         // A refused start leaves the dialog open, and reject()
                                         // closes it so that trigger() can return.
                                         if (d->isVisible()) // a refusal left it open: the test goes on
                                             d->reject();
                                     });
        w.findChild<QAction *>("actPublishConfig")->trigger();
    }

    static void startWithPeriod(TFrmPublishConfig *d, const char *radio)
    {
        // A real mouse click, so the radio's click handling runs as it would for a user.
        QTest::mouseClick(d->findChild<QRadioButton *>(radio), Qt::LeftButton);
        Msg::SetNextAnswer(true);
        d->rzBmpBtnOk->click();
    }

private slots:
    // An empty list of errors means every fixture file was built.
    void initTestCase() { QVERIFY(MakeLocalFixtures(m_fixtures.path(), 40).isEmpty()); }

    void init()
    {
        m_folder = std::make_unique<TestProgramFolder>();
        m_standIn = StartStandIn();
        QVERIFY(m_standIn);
        GlobalShopNo = "S0001";
        GlobalUserName = "demo";
        m_main = new TFrmVynShareTool;
        // Building the main window registers it as MainFormHandle.
        QCOMPARE(MainFormHandle.data(), m_main.data());
    }

    void cleanup()
    {
        // Deleting the main window stops any running thread, so GlobalTimerThread must be null
        // afterwards.
        delete m_main.data(); // the end of the program stops what still runs
        QVERIFY(!GlobalTimerThread);
        m_module.reset();
        m_standIn.reset();
        m_folder.reset();
        SetDbConnectionFactory({});
        ClearSignInValues();
    }

    void startAndStopFromEachProduct_data()
    {
        QTest::addColumn<int>("product");
        QTest::addColumn<bool>("priceList");
        QTest::addColumn<int>("items");
        QTest::newRow("Quarn") << 0 << true << 20;
        QTest::newRow("BossedWD") << 1 << true << 20;
        // Product 2 has no price list and uploads 24 items rather than 20.
        QTest::newRow("BossedOther") << 2 << false << 24;
        QTest::newRow("SiHui") << 3 << true << 20;
    }
    void startAndStopFromEachProduct()
    {
        QFETCH(int, product);
        QFETCH(bool, priceList);
        QFETCH(int, items);
        storeConnection(product, "1", true);
        auto w = openWindow(product);
        auto *stockFrom = w->findChild<QComboBox *>("rzCmbStockFrom");
        QVERIFY(stockFrom->count() >= 2);
        // Index 0 is the all-warehouse entry, which is why FStockNo is empty below.
        stockFrom->setCurrentIndex(0); // all warehouses

        QStringList shownStockItems;
        bool priceShown = false;
        runCommand(*w, [&](TFrmPublishConfig *d) {
            for (int i = 0; i < d->rzCmbStockFromConfig->count(); ++i)
                shownStockItems << d->rzCmbStockFromConfig->itemText(i);
            priceShown = !d->rzCmbPriceFromConfig->isHidden();
            startWithPeriod(d, "rzRdBtnTenMinute");
        });
        QCOMPARE(priceShown, priceList);
        QCOMPARE(shownStockItems.size(), stockFrom->count());
        QCOMPARE(shownStockItems.value(1), stockFrom->itemText(1));
        QVERIFY(w->TimerThread);
        QCOMPARE(GlobalTimerThread.data(), static_cast<QThread *>(w->TimerThread.data()));
        QCOMPARE(w->TimerThread->FExistsPrice, priceList);
        // 600000 ms, the ten-minute radio chosen above.
        QCOMPARE(w->TimerThread->FIntervalPeriod, 600000);
        QCOMPARE(w->TimerThread->FStockNo, QString());
        // the first company, whose code holds a quote, where the product has companies
        QCOMPARE(w->TimerThread->FCompNo, priceList ? QString("C'2") : QString());
        QVERIFY(!w->findChild<QWidget *>("rzPanelAutoPublish")->isHidden());
        QVERIFY(!mainIndicator()->isHidden());
        QVERIFY(!FrmPublishConfig);

        // Exactly one upload: the first pass runs at once, and the next cannot come before ten
        // minutes.
        QTRY_COMPARE_WITH_TIMEOUT(endpoint()->uploads().size(), 1, 15000);
        QCOMPARE(endpoint()->uploads().first().items.size(), items);
        QCOMPARE(endpoint()->uploads().first().items.first().value("amount"), QString("3.5"));
        QVERIFY(endpoint()->validationErrors().isEmpty());

        // No keeps it running
        Msg::ClearShown();
        Msg::SetNextAnswer(false);
        w->findChild<QToolButton *>("rzToolBtnCanelPublish")->click();
        QCOMPARE(Msg::ShownTexts(), QStringList{"您确定要停止自动发布吗?"});
        QVERIFY(w->TimerThread && w->TimerThread->isRunning());
        QVERIFY(!mainIndicator()->isHidden());

        // Yes ends it
        Msg::SetNextAnswer(true);
        w->findChild<QToolButton *>("rzToolBtnCanelPublish")->click();
        QVERIFY(!w->TimerThread);
        QVERIFY(!GlobalTimerThread);
        QVERIFY(w->findChild<QWidget *>("rzPanelAutoPublish")->isHidden());
        QVERIFY(mainIndicator()->isHidden());

        // again: the period stored last is chosen
        QList<int> checked;
        runCommand(*w, [&](TFrmPublishConfig *d) {
            // IntervalRadios holds the period radios in order, so checked gets 1-based positions;
            // the ten-minute radio stored last is position 1.
            for (int i = 0; i < d->IntervalRadios.size(); ++i)
                if (d->IntervalRadios[i]->isChecked())
                    checked << i + 1;
            startWithPeriod(d, "rzRdBtnTwoHour");
        });
        QCOMPARE(checked, QList<int>{1});
        QVERIFY(w->TimerThread);
        // 7200000 ms, the two-hour radio.
        QCOMPARE(w->TimerThread->FIntervalPeriod, 7200000);
        // The new thread runs its own first pass, bringing the count to 2.
        QTRY_COMPARE_WITH_TIMEOUT(endpoint()->uploads().size(), 2, 15000);
    }

    // A closed window leaves its thread running; the main window still shows and stops it.
    void closedWindowStoppedFromTheMainWindow()
    {
        storeConnection(0, "1", true);
        auto w = openWindow(0);
        runCommand(*w, [](TFrmPublishConfig *d) { startWithPeriod(d, "rzRdBtnTenMinute"); });
        QPointer<TTimerThread> thread = w->TimerThread;
        QVERIFY(thread);
        // Destroying the window does not stop its thread, as the QPointer shows.
        w.reset();
        QVERIFY(thread && thread->isRunning());
        QTRY_COMPARE_WITH_TIMEOUT(endpoint()->uploads().size(), 1, 15000);
        QVERIFY(!mainIndicator()->isHidden());

        Msg::SetNextAnswer(true);
        m_main->findChild<QToolButton *>("rzToolBtnMainCanelPublish")->click();
        QVERIFY(!GlobalTimerThread);
        QVERIFY(mainIndicator()->isHidden());
        // The thread object is freed some time after the stop, so the pointer is polled.
        QTRY_VERIFY(!thread);
    }

    // Each stop while the thread opens its connection to a SQL Server that accepts and never
    // answers (the real ODBC driver, waiting for its login time-out): the window is back at
    // once with both indicators off, and the thread is freed once it has ended. The end of the
    // program waits for it.
    void stopWhileTheThreadConnects_data()
    {
        QTest::addColumn<QString>("stop");
        QTest::newRow("the window's stop") << "window";
        QTest::newRow("the main window's stop") << "main";
        QTest::newRow("the end of the program") << "end";
    }
    void stopWhileTheThreadConnects()
    {
        QFETCH(QString, stop);
        // This listener accepts TCP connections but never answers, so the driver waits for its
        // login time-out.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        // A 3 s login time-out, which the scope guard sets back to 0 even when the test fails.
        SetSqlServerLoginTimeoutSeconds(3);
        const auto restore = qScopeGuard([] { SetSqlServerLoginTimeoutSeconds(0); });
        storeConnection(0, "1", true);
        // The server,port form points the stored connection at the silent listener.
        WriteConfigString(sectionOf(0), "Server", QString("127.0.0.1,%1").arg(silent.serverPort()));
        auto w = openWindow(0);
        SqliteTestConnection::UseForTrialOnly(m_fixtures.filePath(FixtureFileOf(0)));
        runCommand(*w, [](TFrmPublishConfig *d) { startWithPeriod(d, "rzRdBtnTenMinute"); });
        QPointer<TTimerThread> thread = w->TimerThread;
        QVERIFY(thread);
        // Waits until the thread's connection reaches the listener, then pauses briefly so it is
        // inside the login wait.
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 10000);
        QTest::qWait(200);
        QVERIFY(thread->isRunning());

        QElapsedTimer clock;
        clock.start();
        if (stop == "end") {
            delete m_main.data();
            const qint64 took = clock.elapsed();
            qInfo("the end of the program waited %lld ms", took);
            // The end of the program must have waited for less than the exit wait.
            QVERIFY2(took < TimerThreadExitWaitMs(), qPrintable(QString::number(took)));
            QVERIFY(!thread);
            return;
        }
        Msg::SetNextAnswer(true);
        if (stop == "window")
            w->findChild<QToolButton *>("rzToolBtnCanelPublish")->click();
        else
            m_main->findChild<QToolButton *>("rzToolBtnMainCanelPublish")->click();
        const qint64 took = clock.elapsed();
        qInfo("the stop returned after %lld ms", took);
        // The stop must return within a second even though the thread is still blocked in its
        // login.
        QVERIFY2(took < 1000, qPrintable(QString::number(took)));
        QVERIFY(!w->TimerThread);
        QVERIFY(!GlobalTimerThread);
        QVERIFY(w->findChild<QWidget *>("rzPanelAutoPublish")->isHidden());
        QVERIFY(mainIndicator()->isHidden());
        // The thread still exists right after the stop and is freed only once its blocked login
        // ends.
        QVERIFY(thread);
        QTRY_VERIFY_WITH_TIMEOUT(!thread, 15000);
        qInfo("the thread was freed %lld ms after the stop", clock.elapsed());
        QCOMPARE(endpoint()->requestCount(), 0);
    }

    // The main window's stop also takes down the indicator of the window that started it.
    void mainStopHidesTheWindowIndicator()
    {
        storeConnection(3, "1", true);
        auto w = openWindow(3);
        runCommand(*w, [](TFrmPublishConfig *d) { startWithPeriod(d, "rzRdBtnTenMinute"); });
        QVERIFY(!w->findChild<QWidget *>("rzPanelAutoPublish")->isHidden());
        Msg::SetNextAnswer(true);
        m_main->findChild<QToolButton *>("rzToolBtnMainCanelPublish")->click();
        QVERIFY(!w->TimerThread);
        QVERIFY(w->findChild<QWidget *>("rzPanelAutoPublish")->isHidden());
    }

    // The stored login is needed only for SQL Server authentication.
    void storedConnection_data()
    {
        QTest::addColumn<QString>("verifyType");
        QTest::addColumn<bool>("withLogin");
        QTest::addColumn<QString>("refusal"); // empty: starts
        QTest::addColumn<QString>("lastParam");
        // lastParam is the thread's last connection parameter. OS authentication ignores a stored
        // login, and SQL Server authentication ends with the password.
        QTest::newRow("Windows authentication without login") << "0" << false << ""
                                                              << "OSAuthent=Yes";
        QTest::newRow("Windows authentication with a stale login") << "0" << true << ""
                                                                   << "OSAuthent=Yes";
        QTest::newRow("SQL Server authentication") << "1" << true << ""
                                                   << "Password=secret";
        QTest::newRow("SQL Server authentication without login") << "1" << false << "无法获取数据库连接信息！"
                                                                 << "";
    }
    void storedConnection()
    {
        QFETCH(QString, verifyType);
        QFETCH(bool, withLogin);
        QFETCH(QString, refusal);
        QFETCH(QString, lastParam);
        storeConnection(0, verifyType, withLogin);
        auto w = openWindow(0);
        Msg::ClearShown();
        runCommand(*w, [](TFrmPublishConfig *d) { startWithPeriod(d, "rzRdBtnTenMinute"); });
        if (refusal.isEmpty()) {
            QVERIFY(w->TimerThread);
            QCOMPARE(w->TimerThread->connectionParams().last(), lastParam);
            QVERIFY(!mainIndicator()->isHidden());
        } else {
            QVERIFY(!w->TimerThread);
            QVERIFY(!GlobalTimerThread);
            // The confirmation is asked first, so the refusal is the second box.
            QCOMPARE(Msg::ShownTexts(), (QStringList{"您确定要立即运行自动发布吗?", refusal}));
            QVERIFY(w->findChild<QWidget *>("rzPanelAutoPublish")->isHidden());
            QVERIFY(mainIndicator()->isHidden());
        }
    }

    void connectionFails()
    {
        storeConnection(0, "1", true);
        auto w = openWindow(0);
        // The file lies in a folder that does not exist, so the connection fails after the
        // confirmation.
        SqliteTestConnection::UseFor(m_fixtures.filePath("no-such-folder/quarn.db"));
        Msg::ClearShown();
        runCommand(*w, [](TFrmPublishConfig *d) { startWithPeriod(d, "rzRdBtnTenMinute"); });
        QVERIFY(!w->TimerThread);
        QVERIFY(!GlobalTimerThread);
        QCOMPARE(Msg::ShownTexts().last(), QString("数据库连接失败！"));
        QCOMPARE(Msg::ShownMessages().last().caption, QString("警告"));
        QVERIFY(mainIndicator()->isHidden());
        QVERIFY(w->findChild<QWidget *>("rzPanelAutoPublish")->isHidden());
        // The short wait gives a late request time to show up before the count is checked.
        QTest::qWait(100);
        QCOMPARE(endpoint()->requestCount(), 0);
    }

    // While one runs, a second start from another window is refused.
    void secondStartRefused()
    {
        storeConnection(0, "1", true);
        auto w = openWindow(0);
        runCommand(*w, [](TFrmPublishConfig *d) { startWithPeriod(d, "rzRdBtnTenMinute"); });
        QPointer<TTimerThread> first = w->TimerThread;
        QVERIFY(first);
        Msg::ClearShown();
        bool stillOpen = false;
        // A second command on the same window while the first thread runs.
        runCommand(*w, [&](TFrmPublishConfig *d) {
            startWithPeriod(d, "rzRdBtnTenMinute");
            // Read inside the callback, before runCommand rejects the dialog that was left open.
            stillOpen = d->isVisible();
        });
        QVERIFY(stillOpen);
        QCOMPARE(Msg::ShownTexts(), QStringList{"自动发布已经开启，您不能重复开启！"});
        // The running thread is kept, not replaced.
        QCOMPARE(w->TimerThread.data(), first.data());
    }
};

QTEST_MAIN(TestSearchAutoPublish)
#include "tst_search_auto_publish.moc"
