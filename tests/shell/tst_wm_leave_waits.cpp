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
#include "uVynShareTool.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleHints>
#include <QSystemTrayIcon>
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

// A search window of one source ("local", "hosted" or "Excel") over its fixtures, showing under
// the window manager, with two rows ticked that are not listed yet: the platform is to accept
// the first and refuse the second.
struct UploadScene {
    QString source;
    HostedFixture fx;
    QTemporaryDir localFolder;
    std::unique_ptr<TDataModule1> module;
    std::unique_ptr<QDialog> window;
    TPartGridModel *model = nullptr;
    QList<int> fresh;
    TPartRow accepted;
    TPartRow refused;
    int refusedState = 0;
    StandIn::UploadEndpoints *upload = nullptr;

    explicit UploadScene(const QString &source) : source(source) {}

    // QtTest's checks: the caller looks at QTest::currentTestFailed() afterwards.
    void setUp();
    // The state of a part in its source: the SQLite source or the hosted service.
    int sourceState(const QString &partNo) const;
};

void UploadScene::setUp()
{
    if (source == "local") {
        const QString error = MakeLocalFixtures(localFolder.path(), 10);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        SqliteTestConnection::UseFor(QDir(localFolder.path()).filePath(FixtureFileOf(0)));
        module = std::make_unique<TDataModule1>();
        module->fDConnectionCommon->Open();
        window = std::make_unique<TFrmSearchTargetDataForQuarn>(nullptr);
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
        window = std::make_unique<TFrmSearchTargetDataForNetQuarn>(nullptr);
    } else {
        window = std::make_unique<TFrmBaseSearchExcelData>(nullptr);
    }
    window->show();
    QTRY_VERIFY_WITH_TIMEOUT(Wm::Viewable(window.get()), 10000);
    if (source == "Excel") {
        const QString book = fx.cwd.filePath(QStringLiteral("parts.xls"));
        const QString error = MakePartsWorkbook(book, 3);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        Msg::SetNextFileName(book);
        window->findChild<QAction *>("actUpLoadExcel")->trigger();
    } else {
        window->findChild<QComboBox *>("rzCmbVynSyncState")->setCurrentIndex(0);
        window->findChild<QAction *>("actStartSearch")->trigger();
    }
    QCOMPARE(Msg::ShownTexts(), QStringList());

    model = window->findChild<TPartGrid *>("DBGrdEhSearchPart")->partModel();
    for (int i = 0; i < model->partRowCount() && fresh.size() < 2; ++i)
        if (model->row(i).VynSyncState != 2)
            fresh << i;
    QCOMPARE(fresh.size(), 2);
    accepted = model->row(fresh[0]);
    refused = model->row(fresh[1]);
    model->setChecked(fresh[0], true);
    model->setChecked(fresh[1], true);
    refusedState = source == "Excel" ? 0 : sourceState(refused.PartNo);
    upload = StandIn::UploadEndpoints::of(fx.standIn.get());
    QVERIFY(upload);
}

int UploadScene::sourceState(const QString &partNo) const
{
    if (source == "hosted")
        return fx.hosted->stateOf(partNo);
    const TDbRows rows = module->fDConnectionCommon->Query(
        QStringLiteral("select VynSyncState from partsinfo where PartNo = '%1'").arg(partNo));
    return rows.rows.isEmpty() ? -1 : rows.rows.first().value(0).toInt();
}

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
    void quitWaitsForAKnownOutcome_data();
    void quitWaitsForAKnownOutcome();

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
    Msg::ShowScriptedBoxes(false);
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
    QCOMPARE(Msg::ShownTexts(), QStringList());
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
    UploadScene scene(source);
    scene.setUp();
    if (QTest::currentTestFailed())
        return;
    HostedFixture &fx = scene.fx;
    const std::unique_ptr<QDialog> &w = scene.window;
    TPartGridModel *model = scene.model;
    const QList<int> &fresh = scene.fresh;
    const TPartRow &accepted = scene.accepted;
    const TPartRow &refused = scene.refused;
    auto sourceState = [&scene](const QString &partNo) { return scene.sourceState(partNo); };
    const int refusedState = scene.refusedState;
    StandIn::UploadEndpoints *upload = scene.upload;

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

void TestWmLeaveWaits::quitWaitsForAKnownOutcome_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("reply");
    QTest::newRow("hosted, reply without a key") << "hosted"
                                                 << "at once";
    QTest::newRow("hosted, final poll reply") << "hosted"
                                              << "in the background";
    QTest::newRow("local, reply without a key") << "local"
                                                << "at once";
    QTest::newRow("local, final poll reply") << "local"
                                             << "in the background";
    QTest::newRow("Excel, reply without a key") << "Excel"
                                                << "at once";
    QTest::newRow("Excel, final poll reply") << "Excel"
                                             << "in the background";
    // the outcome is not known yet, or there is nothing to write back
    QTest::newRow("local, between polls") << "local"
                                          << "never final";
    QTest::newRow("hosted, between polls") << "hosted"
                                           << "never final";
    QTest::newRow("hosted, upload refused") << "hosted"
                                            << "refused";
    // a close request that reaches the main window by another way than its close box asks the
    // same question and ends the program the same way
    QTest::newRow("local, reply without a key, close request") << "local"
                                                               << "at once";
    QTest::newRow("local, between polls, close request") << "local"
                                                         << "never final";
}

// The dealer chooses 退出 in the tray menu and answers 是 while the box over an upload's answer
// is up. Once the answer is known, the accepted parts' states are stored and shown first, and
// the program then ends by itself. While the platform still works on the upload, or when it
// refused it, the program ends at once as it always does.
void TestWmLeaveWaits::quitWaitsForAKnownOutcome()
{
    QFETCH(QString, source);
    QFETCH(QString, reply);
    const bool held = reply == "at once" || reply == "in the background";
    const bool closeRequest = QString::fromLatin1(QTest::currentDataTag()).endsWith("close request");
    QVERIFY(Wm::WaitForTray());
    // first: its creation forgets the hosted account's address, which the scene sets
    const auto mainWindow = std::make_unique<TFrmVynShareTool>();
    auto *tray = mainWindow->findChild<QSystemTrayIcon *>("TrayIcon1");
    auto *menu = mainWindow->findChild<QMenu *>("PopupMenu1");
    QAction *exitAction = mainWindow->findChild<QAction *>("actExit");
    QVERIFY(tray && menu && exitAction);
    QTRY_VERIFY_WITH_TIMEOUT(!tray->geometry().isEmpty(), 10000);

    UploadScene scene(source);
    scene.setUp();
    if (QTest::currentTestFailed())
        return;
    const TPartRow accepted = scene.accepted;
    const TPartRow refused = scene.refused;
    const int acceptedState = source == "Excel" ? 0 : scene.sourceState(accepted.PartNo);
    QVERIFY(acceptedState != 2 && accepted.VynSyncState != 2);
    StandIn::UploadEndpoints *upload = scene.upload;
    if (reply == "at once") {
        upload->answerAtOnce({refused.PartNo});
    } else if (reply == "refused") {
        upload->answerRaw(R"({"success":false,"msg":"平台拒绝"})");
    } else {
        upload->answerInBackground(QStringLiteral("K1"), {refused.PartNo});
        if (reply == "never final")
            upload->queuePollReplies(QList<QByteArray>(
                1000, R"({"success":true,"data":{"resultcode":"0","execcountok":"0","execcountfail":"0"}})"));
    }
    // between polls the dealer has time to reach the tray
    TFrmUpLoadProgress::SetUploadPollInterval(reply == "never final" ? 1000 : 50);
    Msg::ShowScriptedBoxes(true);
    whenModal<TFrmDataSyncConfig>([](TFrmDataSyncConfig *) { return true; },
                                  [](TFrmDataSyncConfig *d) {
                                      d->rzRdBtnSyncAndShelfToUp->setChecked(true);
                                      d->rzBmpBtnOk->click();
                                  });

    const QString question = QStringLiteral("您确定要退出系统吗？");
    const QString summary = QStringLiteral("本次上传总数：2条，\r成功：1条，\r失败：1条\r");
    const QString boxText = reply == "refused" ? QStringLiteral("平台拒绝") : summary;
    auto openBox = [&]() -> QMessageBox * {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->text() == boxText && Wm::Viewable(box))
                return box;
        return nullptr;
    };
    auto acceptedUnchanged = [&] {
        return scene.model->row(scene.fresh[0]).VynSyncState == accepted.VynSyncState &&
               (source == "Excel" || scene.sourceState(accepted.PartNo) == acceptedState);
    };
    auto writeBacks = [&] { return scene.fx.hosted->received(StatePath).size(); };
    auto betweenPolls = [&] {
        return !upload->polledKeys().isEmpty() &&
               qobject_cast<TFrmUpLoadProgress *>(QApplication::activeModalWidget()) != nullptr;
    };

    // the dealer, from the event loop of whichever window is up
    QString stage = "upload";
    QElapsedTimer sinceTrayClick;
    QElapsedTimer sinceQuit;
    bool boxUpAfterQuit = false;
    int trayQuits = 0;
    bool unchangedAfterQuit = false;
    qsizetype writeBacksAfterQuit = -1;
    QTimer dealer;
    dealer.setInterval(50);
    connect(&dealer, &QTimer::timeout, this, [&] {
        if (stage == "upload") {
            const bool ready = reply == "never final" ? betweenPolls() : openBox() != nullptr;
            if (!ready)
                return;
            if (closeRequest) {
                stage = "quit";
                Msg::SetNextAnswer(true);
                sinceQuit.start();
                QVERIFY(!mainWindow->close() || !held);
                return;
            }
            stage = "tray";
            sinceTrayClick.start();
            Wm::ClickAt(tray->geometry().center(), 3);
        } else if (stage == "tray") {
            if (!menu->isVisible()) {
                // a click that came while a request waited went nowhere
                if (sinceTrayClick.elapsed() > 2000) {
                    sinceTrayClick.start();
                    Wm::ClickAt(tray->geometry().center(), 3);
                }
                return;
            }
            stage = "quit";
            // answered once: a second 退出 meanwhile is not asked again
            if (++trayQuits == 1)
                Msg::SetNextAnswer(true);
            sinceQuit.start();
            Wm::ClickAt(menu->mapToGlobal(menu->actionGeometry(exitAction).center()));
        } else if (stage == "quit") {
            // still running a while after the answer: the box is read and closed
            if (!Msg::ShownTexts().contains(question) || sinceQuit.elapsed() < 1000)
                return;
            if (held && !closeRequest && trayQuits == 1) {
                stage = "tray";
                sinceTrayClick.start();
                Wm::ClickAt(tray->geometry().center(), 3);
                return;
            }
            stage = "box closed";
            QMessageBox *box = openBox();
            boxUpAfterQuit = box != nullptr;
            unchangedAfterQuit = acceptedUnchanged();
            writeBacksAfterQuit = writeBacks();
            if (box)
                box->button(QMessageBox::Ok)->click();
        }
    });
    dealer.start();
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
    guard.start(60000);
    QTimer::singleShot(0, scene.window.get(), [&] { scene.window->findChild<QAction *>("actBatchSync")->trigger(); });
    const int result = QApplication::exec();
    dealer.stop();
    guard.stop();

    QVERIFY2(result == 0, qPrintable(QStringLiteral("the program did not end; the dealer came to: ") + stage));
    QCOMPARE(upload->receivedItems().size(), 2);
    QCOMPARE(scene.fx.standIn->http().received(UploadPath).size(), 1);
    const QStringList shown = reply == "never final" ? QStringList{question} : QStringList{boxText, question};
    QCOMPARE(Msg::ShownTexts(), shown);
    QCOMPARE(scene.model->row(scene.fresh[1]).VynSyncState, refused.VynSyncState);
    if (source != "Excel")
        QCOMPARE(scene.sourceState(refused.PartNo), scene.refusedState);
    if (held) {
        // the quit waited while the dealer read the box, then for the write-back
        QCOMPARE(stage, QStringLiteral("box closed"));
        QCOMPARE(trayQuits, closeRequest ? 0 : 2);
        QVERIFY(boxUpAfterQuit);
        QVERIFY(unchangedAfterQuit);
        QCOMPARE(writeBacksAfterQuit, 0);
        QCOMPARE(scene.model->row(scene.fresh[0]).VynSyncState, 2);
        QCOMPARE(scene.model->row(scene.fresh[0]).VynSyncStateDesc, QStringLiteral("已上架"));
        if (source != "Excel")
            QCOMPARE(scene.sourceState(accepted.PartNo), 2);
        if (source == "hosted") {
            const QList<StandIn::HttpRequest> writes = scene.fx.hosted->received(StatePath);
            QCOMPARE(writes.size(), 1);
            QCOMPARE(HostedFixture::field(writes[0], QStringLiteral("partno")), accepted.PartNo);
        }
        QCOMPARE(upload->removedKeys(), reply == "in the background" ? QStringList{"K1"} : QStringList());
    } else {
        // ended at once: the dealer never came to close the box
        QCOMPARE(stage, QStringLiteral("quit"));
        QVERIFY(acceptedUnchanged());
        QCOMPARE(writeBacks(), 0);
        QCOMPARE(upload->removedKeys(), QStringList());
    }
    QTRY_VERIFY(!openBox());
}

QTEST_MAIN(TestWmLeaveWaits)
#include "tst_wm_leave_waits.moc"
