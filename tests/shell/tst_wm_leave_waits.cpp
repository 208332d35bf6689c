#include "HostedFixture.h"
#include "HttpServer.h"
#include "LocalFixtures.h"
#include "SqliteTestConnection.h"
#include "UploadEndpoints.h"
#include "WindowManager.h"
#include "Workbooks.h"
#include "uBaseSearchExcelData.h"
#include "uDataModule.h"
#include "uDataSyncConfig.h"
#include "uLogin.h"
#include "uMessageBox.h"
#include "uPartGrid.h"
#include "uProgram.h"
#include "uSearchTargetDataForNetQuarn.h"
#include "uSearchTargetDataForQuarn.h"
#include "uSynchronousWait.h"
#include "uUpLoadProgress.h"
#include "uVerifyNetDBConnectForQuarn.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using StandIn::HttpResponse;

namespace
{

// Far longer than the way out may take, so that a wait that cannot be left shows.
constexpr int IdleMs = 25000;
constexpr int LeaveWithinMs = 8000;

const QByteArray UpdatePath = "/baselist/checkVynShareUpdateVersion";
const QByteArray SignInPath = "/uploadtool/cust/loginSubmit";
const QByteArray UploadPath = "/uploadtool/parts/batchUploadPartByTool";
const QByteArray PagePath = "PartsInfo/findPageVynPartsInfo.do";
const QByteArray StatePath = "PartsInfo/updateVynSyncState.do";

// How long a busy platform or hosted service takes over an answer.
constexpr int AnswerDelayMs = 2500;

} // namespace

// A platform or hosted service that accepts a request and never answers, and the dealer who
// closes the waiting window meanwhile, under a real window manager: the window closes at once
// as it would otherwise, and nothing of the abandoned action follows. An upload once sent is
// the exception: it runs to its end.
class TestWmLeaveWaits : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void loginClosedWhileWaiting_data();
    void loginClosedWhileWaiting();
    void hostedAccountClosedWhileWaiting_data();
    void hostedAccountClosedWhileWaiting();
    void hostedSearchClosedWhileWaiting();
    void clicksAndKeysWhileWaitingDoNothing();
    void unleavableWaitKeepsItsWindowOpen_data();
    void unleavableWaitKeepsItsWindowOpen();
    void sentUploadRunsToItsEnd_data();
    void sentUploadRunsToItsEnd();

private:
    // Runs `act` once, as soon as `ready` holds; polled from the event loop, so it also runs
    // while an action of the window waits.
    void once(std::function<bool()> ready, std::function<void()> act);
    // The dealer leaves `window` the given way ("close box" or "Esc"), and the clock starts.
    void leave(QWidget *window, const QString &how);
    qint64 sinceLeft() const { return m_left.isValid() ? m_left.elapsed() : -1; }
    // Opens the hosted account dialog modal, active and filled in.
    static bool openFilled(TFrmVerifyNetDBConnectForQuarn &dialog);

    QList<QTimer *> m_polls;
    QElapsedTimer m_left;
};

void TestWmLeaveWaits::initTestCase()
{
    QVERIFY2(!Wm::Name().isEmpty(), "no window manager runs: start the test through scripts/with-wm");
    PrepareApplication();
}

void TestWmLeaveWaits::cleanup()
{
    qDeleteAll(m_polls);
    m_polls.clear();
    m_left.invalidate();
    SetHttpIdleTimeoutMs(DefaultHttpIdleTimeoutMs);
    TFrmUpLoadProgress::SetUploadPollInterval(TFrmUpLoadProgress::DefaultUploadPollInterval);
    SetDbConnectionFactory({});
    ClearSignInValues();
}

void TestWmLeaveWaits::once(std::function<bool()> ready, std::function<void()> act)
{
    auto *poll = new QTimer;
    m_polls << poll;
    poll->setInterval(20);
    connect(poll, &QTimer::timeout, this, [poll, ready, act] {
        if (!ready())
            return;
        poll->stop();
        act();
    });
    poll->start();
}

void TestWmLeaveWaits::leave(QWidget *window, const QString &how)
{
    m_left.start();
    if (how == QLatin1String("Esc"))
        QVERIFY(Wm::Keys({QStringLiteral("Escape")}));
    else
        QVERIFY(Wm::Close(window));
}

bool TestWmLeaveWaits::openFilled(TFrmVerifyNetDBConnectForQuarn &dialog)
{
    dialog.open();
    if (!QTest::qWaitForWindowActive(&dialog))
        return false;
    dialog.rzEditQuarnNo->setText(QStringLiteral("Q1001"));
    dialog.rzEditQuarnUser->setText(QStringLiteral("demo"));
    dialog.rzEditQuarnPassword->setText(QStringLiteral("demo123"));
    dialog.rzEditQuarnPassword->setFocus();
    return true;
}

void TestWmLeaveWaits::loginClosedWhileWaiting_data()
{
    QTest::addColumn<QByteArray>("hangs");
    QTest::newRow("update check") << UpdatePath;
    QTest::newRow("sign-in") << SignInPath;
}

// The program's own start: the login window modal, its close box the dealer's only way out.
void TestWmLeaveWaits::loginClosedWhileWaiting()
{
    QFETCH(QByteArray, hangs);
    TestProgramFolder folder;
    std::unique_ptr<StandIn::PlatformStandIn> standIn = StartStandIn();
    QVERIFY(standIn);
    WriteConfigString(Config::SectionUser, Config::KeyUserName, QStringLiteral("demo"));
    WriteConfigString(Config::SectionUser, Config::KeyPassWord, QStringLiteral("demo123"));
    WriteConfigBool(Config::SectionUser, Config::KeySavePassWord, true);
    const QByteArray configBefore = folder.configBytes();
    SetHttpIdleTimeoutMs(IdleMs);
    standIn->http().setFixedReply(hangs, HttpResponse::hanging());
    auto received = [&standIn](const QByteArray &path) { return !standIn->http().received(path).isEmpty(); };

    if (hangs == SignInPath) {
        // the dealer clicks "登录" once the window is ready for it
        once(
            [&] {
                return FrmLogin && Wm::Viewable(FrmLogin) && received(UpdatePath) &&
                       FrmLogin->rzBmpButtonLogin->hasFocus();
            },
            [] {
                QPushButton *button = FrmLogin->rzBmpButtonLogin;
                Wm::ClickAt(button->mapToGlobal(button->rect().center()));
            });
    }
    once([&] { return FrmLogin && Wm::Viewable(FrmLogin) && received(hangs); },
         [this] { leave(FrmLogin, "close box"); });

    const bool mainWindow = StartUp();
    const qint64 took = sinceLeft();

    QVERIFY(!mainWindow);
    QVERIFY(!ProgramMainWindow());
    QVERIFY(!FrmLogin);
    QVERIFY2(took >= 0 && took < LeaveWithinMs, qPrintable(QStringLiteral("closed after %1 ms").arg(took)));
    QCOMPARE(Msg::ShownTexts(), QStringList());
    QCOMPARE(GlobalShopNo, QString());
    QCOMPARE(GlobalCustNo, QString());
    QCOMPARE(folder.configBytes(), configBefore);
    QCOMPARE(standIn->http().received(SignInPath).size(), hangs == SignInPath ? 1 : 0);
}

void TestWmLeaveWaits::hostedAccountClosedWhileWaiting_data()
{
    QTest::addColumn<QByteArray>("hangs");
    QTest::addColumn<QString>("how");
    QTest::newRow("address, close box") << QByteArray("User/getLoginUrl.do") << "close box";
    QTest::newRow("address, Esc") << QByteArray("User/getLoginUrl.do") << "Esc";
    QTest::newRow("sign-in, close box") << QByteArray("User/vynLoginSubmit.do") << "close box";
    QTest::newRow("sign-in, Esc") << QByteArray("User/vynLoginSubmit.do") << "Esc";
}

void TestWmLeaveWaits::hostedAccountClosedWhileWaiting()
{
    QFETCH(QByteArray, hangs);
    QFETCH(QString, how);
    HostedFixture fx;
    SetHttpIdleTimeoutMs(IdleMs);
    // an earlier connection of this run left its base address: a failed address request
    // would go on below it
    GlobalQuarnNo = QStringLiteral("OLD");
    fx.hosted->failNext(hangs, HttpResponse::hanging());

    TFrmVerifyNetDBConnectForQuarn dialog;
    QVERIFY(openFilled(dialog));
    once([&] { return !fx.hosted->received(hangs).isEmpty(); }, [&] { leave(&dialog, how); });

    dialog.rzBmpButtonConnectDB->click();
    const qint64 took = sinceLeft();

    QVERIFY2(took >= 0 && took < LeaveWithinMs, qPrintable(QStringLiteral("closed after %1 ms").arg(took)));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(Msg::ShownTexts(), QStringList());
    QCOMPARE(GlobalQuarnNo, QStringLiteral("OLD"));
    QVERIFY(!fx.folder.configBytes().contains("Net_Quarn"));
    QCOMPARE(fx.hosted->received("User/vynLoginSubmit.do").size(), hangs == "User/vynLoginSubmit.do" ? 1 : 0);
}

// The other request that a window waits for: the hosted search window's page.
void TestWmLeaveWaits::hostedSearchClosedWhileWaiting()
{
    HostedFixture fx;
    TFrmSearchTargetDataForNetQuarn w;
    w.show();
    QTRY_VERIFY_WITH_TIMEOUT(Wm::Viewable(&w), 10000);
    w.findChild<QComboBox *>("rzCmbVynSyncState")->setCurrentIndex(0);
    fx.hosted->failNext(PagePath, HttpResponse::hanging());
    SetHttpIdleTimeoutMs(IdleMs);
    once([&] { return !fx.hosted->received(PagePath).isEmpty(); }, [&] { leave(&w, "close box"); });

    w.findChild<QAction *>("actStartSearch")->trigger();
    const qint64 took = sinceLeft();

    QVERIFY2(took >= 0 && took < LeaveWithinMs, qPrintable(QStringLiteral("closed after %1 ms").arg(took)));
    QVERIFY(!w.isVisible());
    QCOMPARE(Msg::ShownTexts(), QStringList());
    QCOMPARE(fx.stagedCount(), 0);
}

// While a request waits, the window takes no click and no key but the close box and Esc: a
// second "连接" neither starts a request inside the first one nor after it.
void TestWmLeaveWaits::clicksAndKeysWhileWaitingDoNothing()
{
    HostedFixture fx;
    SetHttpIdleTimeoutMs(1500);
    fx.hosted->failNext("User/vynLoginSubmit.do", HttpResponse::hanging());

    TFrmVerifyNetDBConnectForQuarn dialog;
    QVERIFY(openFilled(dialog));
    int requestsWhileWaiting = -1;
    bool inputArrived = false;
    once([&] { return !fx.hosted->received("User/vynLoginSubmit.do").isEmpty(); },
         [&] {
             // made once the wait holds input back, so that it sees what the wait drops
             Wm::InputArrivals arrivals;
             QPushButton *connectButton = dialog.rzBmpButtonConnectDB;
             Wm::ClickAt(connectButton->mapToGlobal(connectButton->rect().center()));
             Wm::Keys({QStringLiteral("x"), QStringLiteral("Return")});
             inputArrived = arrivals.waitForButtonRelease() && arrivals.waitForKeyRelease(Qt::Key_Return);
             // a request that the click or the keys had started would reach the service by now
             QTest::qWait(300);
             requestsWhileWaiting = int(fx.hosted->received("User/vynLoginSubmit.do").size());
         });

    dialog.rzBmpButtonConnectDB->click();
    QVERIFY(inputArrived);
    QCOMPARE(requestsWhileWaiting, 1);
    QTest::qWait(500); // anything held back would come now
    QCOMPARE(fx.hosted->received("User/vynLoginSubmit.do").size(), 1);
    QCOMPARE(dialog.rzEditQuarnPassword->text(), QStringLiteral("demo123"));
    QVERIFY(dialog.isVisible());
    QCOMPARE(Msg::ShownTexts(), QStringList{QStringLiteral("登录失败！\nRead timed out.")});
}

void TestWmLeaveWaits::unleavableWaitKeepsItsWindowOpen_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close box") << "close box";
    QTest::newRow("Esc") << "Esc";
}

// A plain dialog, which closes on Esc as on its close box, while a request waits that cannot be
// left: the request gets its answer, and the dialog stays open until the wait is over.
void TestWmLeaveWaits::unleavableWaitKeepsItsWindowOpen()
{
    QFETCH(QString, how);
    std::unique_ptr<StandIn::PlatformStandIn> standIn = StartStandIn();
    QVERIFY(standIn);
    const QByteArray slowPath = "/slow";
    standIn->http().setFixedReply(slowPath, HttpResponse::json(R"({"success":true})"));
    standIn->http().setAnswerDelay(slowPath, AnswerDelayMs);
    SetHttpIdleTimeoutMs(IdleMs);
    QDialog dialog;
    auto *edit = new QLineEdit(&dialog);
    dialog.open();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    edit->setFocus();
    once([&] { return !standIn->http().received(slowPath).isEmpty(); }, [&] { leave(&dialog, how); });

    QByteArray reply;
    QString errorText;
    bool ok = false;
    {
        const TUnleavableWaits sent;
        ok = PostMultipartForm(standIn->baseUrl() + QString::fromLatin1(slowPath), TMultipartForm(), reply, errorText);
    }
    const qint64 took = sinceLeft();

    QVERIFY2(ok, qPrintable(errorText));
    QCOMPARE(reply, QByteArray(R"({"success":true})"));
    QVERIFY2(took >= AnswerDelayMs / 2, qPrintable(QStringLiteral("ended %1 ms after the dealer left").arg(took)));
    QTest::qWait(500);
    QVERIFY(dialog.isVisible());
    leave(&dialog, how);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), LeaveWithinMs);
}

void TestWmLeaveWaits::sentUploadRunsToItsEnd_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("inBackground");  // the platform answers with a key to follow
    QTest::addColumn<bool>("slowWriteBack"); // the hosted service is slow, not the platform
    QTest::newRow("local, close box") << "local"
                                      << "close box" << false << false;
    QTest::newRow("local, Esc") << "local"
                                << "Esc" << false << false;
    QTest::newRow("local, close box, processed in the background") << "local"
                                                                   << "close box" << true << false;
    QTest::newRow("hosted, close box") << "hosted"
                                       << "close box" << false << false;
    QTest::newRow("hosted, Esc") << "hosted"
                                 << "Esc" << false << false;
    QTest::newRow("hosted, close box, processed in the background") << "hosted"
                                                                    << "close box" << true << false;
    QTest::newRow("hosted, close box during the write-back") << "hosted"
                                                             << "close box" << false << true;
    QTest::newRow("Excel, close box") << "Excel"
                                      << "close box" << false << false;
    QTest::newRow("Excel, Esc") << "Excel"
                                << "Esc" << false << false;
    QTest::newRow("Excel, close box, processed in the background") << "Excel"
                                                                   << "close box" << true << false;
}

// The platform takes its time over an upload (or the hosted service over a write-back) and the
// dealer closes the search window meanwhile: the upload, the following of its processing and
// the write-back run to their end, the dealer reads the summary, and the window stays open
// until the dealer closes it again, when its waits can be left again.
void TestWmLeaveWaits::sentUploadRunsToItsEnd()
{
    QFETCH(QString, source);
    QFETCH(QString, how);
    QFETCH(bool, inBackground);
    QFETCH(bool, slowWriteBack);
    HostedFixture fx;
    QTemporaryDir localFolder;
    std::unique_ptr<TDataModule1> module;
    std::unique_ptr<QDialog> w;
    if (source == "local") {
        const QString error = MakeLocalFixtures(localFolder.path(), 10);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        SqliteTestConnection::UseFor(QDir(localFolder.path()).filePath(FixtureFileOf(0)));
        module = std::make_unique<TDataModule1>();
        module->fDConnectionCommon->Open();
        w = std::make_unique<TFrmSearchTargetDataForQuarn>(nullptr);
    } else if (source == "hosted") {
        QList<StandIn::HostedPart> parts;
        for (const char *no : {"H1", "H2", "H3"}) {
            StandIn::HostedPart p;
            p.partNo = QString::fromLatin1(no);
            p.partName = QStringLiteral("配件") + p.partNo;
            p.stock.insert(QStringLiteral("K01"), 3);
            parts << p;
        }
        fx.hosted->parts() = parts;
        w = std::make_unique<TFrmSearchTargetDataForNetQuarn>(nullptr);
    } else {
        w = std::make_unique<TFrmBaseSearchExcelData>(nullptr);
    }
    w->show();
    QTRY_VERIFY_WITH_TIMEOUT(Wm::Viewable(w.get()), 10000);
    if (source == "Excel") {
        const QString book = fx.cwd.filePath(QStringLiteral("parts.xls"));
        const QString error = MakePartsWorkbook(book, 3);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        Msg::SetNextFileName(book);
        w->findChild<QAction *>("actUpLoadExcel")->trigger();
    } else {
        w->findChild<QComboBox *>("rzCmbVynSyncState")->setCurrentIndex(0);
        w->findChild<QAction *>("actStartSearch")->trigger();
    }
    QCOMPARE(Msg::ShownTexts(), QStringList());

    // two rows not listed yet: the first is accepted, the second refused
    TPartGridModel *model = w->findChild<TPartGrid *>("DBGrdEhSearchPart")->partModel();
    QList<int> fresh;
    for (int i = 0; i < model->partRowCount() && fresh.size() < 2; ++i)
        if (model->row(i).VynSyncState != 2)
            fresh << i;
    QCOMPARE(fresh.size(), 2);
    const TPartRow accepted = model->row(fresh[0]);
    const TPartRow refused = model->row(fresh[1]);
    model->setChecked(fresh[0], true);
    model->setChecked(fresh[1], true);
    auto sourceState = [&](const QString &partNo) {
        if (source == "hosted")
            return fx.hosted->stateOf(partNo);
        const TDbRows rows = module->fDConnectionCommon->Query(
            QStringLiteral("select VynSyncState from partsinfo where PartNo = '%1'").arg(partNo));
        return rows.rows.isEmpty() ? -1 : rows.rows.first().value(0).toInt();
    };
    const int refusedState = source == "Excel" ? 0 : sourceState(refused.PartNo);

    StandIn::UploadEndpoints *upload = StandIn::UploadEndpoints::of(fx.standIn.get());
    if (inBackground)
        upload->answerInBackground(QStringLiteral("K1"), {refused.PartNo});
    else
        upload->answerAtOnce({refused.PartNo});
    TFrmUpLoadProgress::SetUploadPollInterval(50);
    const QByteArray slowPath = slowWriteBack ? fx.hosted->accountPath(GlobalQuarnNo, StatePath) : UploadPath;
    fx.standIn->http().setAnswerDelay(slowPath, AnswerDelayMs);
    SetHttpIdleTimeoutMs(IdleMs);
    whenModal<TFrmDataSyncConfig>([](TFrmDataSyncConfig *) { return true; },
                                  [](TFrmDataSyncConfig *d) {
                                      d->rzRdBtnSyncAndShelfToUp->setChecked(true);
                                      d->rzBmpBtnOk->click();
                                  });
    QDialog *window = w.get();
    once([&] { return !fx.standIn->http().received(slowPath).isEmpty(); }, [&] { leave(window, how); });

    w->findChild<QAction *>("actBatchSync")->trigger();
    const qint64 took = sinceLeft();
    fx.standIn->http().setAnswerDelay(slowPath, 0);

    QCOMPARE(fx.standIn->http().received(UploadPath).size(), 1);
    QCOMPARE(upload->receivedItems().size(), 2);
    QCOMPARE(upload->removedKeys(), inBackground ? QStringList{"K1"} : QStringList());
    QCOMPARE(Msg::ShownTexts(), QStringList{QStringLiteral("本次上传总数：2条，\r成功：1条，\r失败：1条\r")});
    QCOMPARE(model->row(fresh[0]).VynSyncState, 2);
    QCOMPARE(model->row(fresh[0]).VynSyncStateDesc, QStringLiteral("已上架"));
    QCOMPARE(model->row(fresh[1]).VynSyncState, refused.VynSyncState);
    if (source != "Excel") {
        QCOMPARE(sourceState(accepted.PartNo), 2);
        QCOMPARE(sourceState(refused.PartNo), refusedState);
    }
    if (source == "hosted") {
        const QList<StandIn::HttpRequest> writes = fx.hosted->received(StatePath);
        QCOMPARE(writes.size(), 1);
        QCOMPARE(HostedFixture::field(writes[0], QStringLiteral("partno")), accepted.PartNo);
    }
    // the dealer left while the answer was still to come
    QVERIFY2(took >= AnswerDelayMs / 2, qPrintable(QStringLiteral("ended %1 ms after the dealer left").arg(took)));

    // the close was not kept for later
    QTest::qWait(500);
    QVERIFY(w->isVisible());
    QVERIFY(Wm::Viewable(window));

    // the dealer's next close closes it, at once even while a request waits
    m_left.invalidate();
    if (source == "hosted") {
        fx.hosted->failNext(PagePath, HttpResponse::hanging());
        const qsizetype pagesBefore = fx.hosted->received(PagePath).size();
        once([&] { return fx.hosted->received(PagePath).size() > pagesBefore; }, [&] { leave(window, "close box"); });
        w->findChild<QAction *>("actStartSearch")->trigger();
    } else {
        leave(window, "close box");
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), LeaveWithinMs);
    }
    const qint64 closedAfter = sinceLeft();
    QVERIFY2(closedAfter >= 0 && closedAfter < LeaveWithinMs,
             qPrintable(QStringLiteral("closed after %1 ms").arg(closedAfter)));
    QVERIFY(!w->isVisible());
    QCOMPARE(Msg::ShownTexts().size(), 1);
}

QTEST_MAIN(TestWmLeaveWaits)
#include "tst_wm_leave_waits.moc"
