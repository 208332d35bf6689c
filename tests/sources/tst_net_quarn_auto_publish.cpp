/*
 * Tests the hosted search window's timed publication through its dialog and its stop button. Each
 * test checks what the dialog shows, the fields handed to the started thread, the first upload and
 * the indicator panel. A whenModal callback is registered before the action fires, so it acts
 * while the modal dialog is open. Msg::SetNextAnswer sets the reply to the next message box before
 * the click that asks it. Each test builds its own HostedFixture and stores the account in config
 * first, and cleanup stops any global timer thread and waits for it, so no thread reaches the next
 * test.
 */
#include "AutoSyncEndpoint.h"
#include "HostedFixture.h"
#include "uMessageBox.h"
#include "uPublishConfig.h"
#include "uSearchTargetDataForNetQuarn.h"
#include "uTimerThread.h"
#include "uVynShareTool.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

// "自动发布" of the hosted window: the dialog gets the window's lists, OK starts a hosted
// timed publication with the stored account, the stop command ends it.
class TestNetQuarnAutoPublish : public QObject
{
    Q_OBJECT
private slots:
    // Whatever a test left running is stopped and has ended before the next test begins.
    void cleanup()
    {
        // This stop also runs after a test failed midway; the wait below then fails the test if
        // the thread has not ended within TimerThreadExitWaitMs.
        StopGlobalTimerThread();
        QVERIFY(WaitForStoppedTimerThreads(TimerThreadExitWaitMs()));
    }
    void startAndStop();
    void accountNotStored_data();
    void accountNotStored();
    void cancelledDialogStartsNothing();
    void stopFromTheMainWindowHidesTheIndicator();
};

namespace
{

// The window reads these three values from this config section; empty strings are written as
// given, which is what the accountNotStored rows rely on.
void storeAccount(const QString &no, const QString &user, const QString &password)
{
    WriteConfigString("Net_Quarn", "QuarnNo", no);
    WriteConfigString("Net_Quarn", "QuarnUser", user);
    WriteConfigString("Net_Quarn", "QuarnPassword", password);
}

} // namespace

void TestNetQuarnAutoPublish::startAndStop()
{
    HostedFixture fx;
    storeAccount("Q1001", "demo", "demo123");
    TFrmSearchTargetDataForNetQuarn w;
    w.show();
    // A non-first entry is chosen so the test can see the dialog take over the window's current
    // warehouse rather than just its first item.
    auto *stocks = w.findChild<QComboBox *>("rzCmbStockFrom");
    stocks->setCurrentIndex(1); // 主仓库
    auto *panel = w.findChild<QWidget *>("rzPanelAutoPublish");
    // The panel is hidden before any start; it is shown only while a thread runs.
    QVERIFY(panel->isHidden());

    QStringList dialogStocks;
    QString dialogStock, dialogCompany;
    bool priceShown = false;
    // Registered before trigger() because the dialog runs modally inside that call; the first
    // lambda matches any dialog instance.
    whenModal<TFrmPublishConfig>([](TFrmPublishConfig *) { return true; },
                                 [&](TFrmPublishConfig *d) {
                                     for (int i = 0; i < d->rzCmbStockFromConfig->count(); ++i)
                                         dialogStocks << d->rzCmbStockFromConfig->itemText(i);
                                     dialogStock = d->rzCmbStockFromConfig->currentText();
                                     dialogCompany = d->rzCmbPriceFromConfig->currentText();
                                     priceShown = !d->rzCmbPriceFromConfig->isHidden();
                                     // The OK click asks a confirmation, answered Yes here so that
                                     // the thread starts.
                                     Msg::SetNextAnswer(true);
                                     d->rzBmpBtnOk->click();
                                 });
    w.findChild<QAction *>("actPublishConfig")->trigger();

    // The dialog copies the window's three warehouse entries in order and preselects the one
    // chosen in the window.
    QCOMPARE(dialogStocks, (QStringList{"全部仓库总数量", "主仓库", "备件仓"}));
    QCOMPARE(dialogStock, QString("主仓库"));
    QCOMPARE(dialogCompany, QString("总公司"));
    QVERIFY(priceShown);
    // The dialog's global pointer is cleared once the dialog has closed.
    QVERIFY(FrmPublishConfig.isNull());

    QVERIFY(w.TimerThread);
    TTimerThread *thread = w.TimerThread;
    // The window's thread is also the single global thread, which the stop commands and cleanup
    // act on.
    QCOMPARE(GlobalTimerThread.data(), static_cast<QThread *>(thread));
    QVERIFY(!panel->isHidden());
    QCOMPARE(thread->FSoftType, SoftTypeNetQuarn);
    QCOMPARE(thread->FLoginUrl, GlobalLoginUrl);
    // The thread gets codes, not the shown names: K01 for the chosen warehouse and C01 for the
    // company.
    QCOMPARE(thread->FStockNo, QString("K01"));
    QCOMPARE(thread->FCompNo, QString("C01"));
    // No period was picked in the dialog, so its preselected one arrives: 30 * 60 * 1000 = 1800000
    // ms.
    QCOMPARE(thread->FIntervalPeriod, 30 * 60 * 1000);

    // the first pass runs at once, for the stored account
    auto *endpoint = StandIn::AutoSyncEndpoint::of(fx.standIn.get());
    // The first pass runs before any wait, so an upload is expected well within the 15 s allowed.
    QTRY_VERIFY_WITH_TIMEOUT(endpoint->uploads().size() >= 1, 15000);
    QCOMPARE(fx.hosted->received("PartsInfo/findPageVynPartsInfo.do").first().queryItem("quarnno"),
             QByteArray("Q1001"));
    QVERIFY(thread->isRunning());

    // stop answered No: the thread runs on
    Msg::SetNextAnswer(false);
    // Answered No, so the window pointer, the running thread and the shown panel must all stay as
    // they were.
    w.findChild<QToolButton *>("rzToolBtnCanelPublish")->click();
    QVERIFY(w.TimerThread);
    QVERIFY(thread->isRunning());
    QVERIFY(!panel->isHidden());

    Msg::SetNextAnswer(true);
    w.findChild<QToolButton *>("rzToolBtnCanelPublish")->click();
    // After Yes, both pointers are null and the panel is hidden by the time click() returns.
    QVERIFY(w.TimerThread.isNull());
    QVERIFY(GlobalTimerThread.isNull());
    QVERIFY(panel->isHidden());
    const auto questions = Msg::ShownMessages();
    QCOMPARE(questions.last().text, QString("您确定要停止自动发布吗?"));
    QCOMPARE(questions.last().kind, Msg::Kind::Question);
}

// Three incomplete accounts, each of which must end in the same warning and start nothing.
void TestNetQuarnAutoPublish::accountNotStored_data()
{
    QTest::addColumn<QString>("no");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("nothing stored") << ""
                                    << ""
                                    << "";
    QTest::newRow("no password") << "Q1001"
                                 << "demo"
                                 << "";
    QTest::newRow("no account number") << ""
                                       << "demo"
                                       << "demo123";
}

void TestNetQuarnAutoPublish::accountNotStored()
{
    QFETCH(QString, no);
    QFETCH(QString, user);
    QFETCH(QString, password);
    HostedFixture fx;
    storeAccount(no, user, password);
    TFrmSearchTargetDataForNetQuarn w;
    w.show();
    whenModal<TFrmPublishConfig>([](TFrmPublishConfig *) { return true; },
                                 [](TFrmPublishConfig *d) {
                                     Msg::SetNextAnswer(true);
                                     d->rzBmpBtnOk->click();
                                 });
    w.findChild<QAction *>("actPublishConfig")->trigger();
    // The warning follows the Yes answer, so it is the last box shown, and it carries the warning
    // caption.
    QCOMPARE(Msg::ShownTexts().last(), QString("无法获取远程服务连接信息！"));
    QCOMPARE(Msg::ShownMessages().last().caption, QString("警告"));
    QVERIFY(w.TimerThread.isNull());
    QVERIFY(GlobalTimerThread.isNull());
    QVERIFY(w.findChild<QWidget *>("rzPanelAutoPublish")->isHidden());
}

void TestNetQuarnAutoPublish::cancelledDialogStartsNothing()
{
    HostedFixture fx;
    storeAccount("Q1001", "demo", "demo123");
    TFrmSearchTargetDataForNetQuarn w;
    w.show();
    whenModal<TFrmPublishConfig>([](TFrmPublishConfig *) { return true; },
                                 [](TFrmPublishConfig *d) { d->rzBmpBtnCancel->click(); });
    w.findChild<QAction *>("actPublishConfig")->trigger();
    QVERIFY(w.TimerThread.isNull());
    QVERIFY(w.findChild<QWidget *>("rzPanelAutoPublish")->isHidden());
    QVERIFY(FrmPublishConfig.isNull());
}

void TestNetQuarnAutoPublish::stopFromTheMainWindowHidesTheIndicator()
{
    HostedFixture fx;
    storeAccount("Q1001", "demo", "demo123");
    TFrmSearchTargetDataForNetQuarn w;
    w.show();
    // Starts without the dialog and without its confirmation, so no answer needs queuing.
    w.AutoRunPublish(600000, "C01", "", true, 0, 0, 0, 1, 1, "SalePrice1", "");
    auto *panel = w.findChild<QWidget *>("rzPanelAutoPublish");
    // The panel is shown by hand so that the global stop can be seen hiding it.
    panel->show();
    QVERIFY(GlobalTimerThread);
    // The same global stop the main window uses; it must also clear the window's pointer and hide
    // its panel.
    StopGlobalTimerThread();
    QVERIFY(w.TimerThread.isNull());
    QVERIFY(panel->isHidden());
    // a second start is possible afterwards
    w.AutoRunPublish(600000, "C01", "", true, 0, 0, 0, 1, 1, "", "");
    QVERIFY(w.TimerThread);
    StopGlobalTimerThread();
}

QTEST_MAIN(TestNetQuarnAutoPublish)
#include "tst_net_quarn_auto_publish.moc"
