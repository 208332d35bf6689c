#include "HostedFixture.h"
#include "HttpServer.h"
#include "WindowManager.h"
#include "uDataSyncConfig.h"
#include "uLogin.h"
#include "uMessageBox.h"
#include "uPartGrid.h"
#include "uProgram.h"
#include "uSearchTargetDataForNetQuarn.h"
#include "uVerifyNetDBConnectForQuarn.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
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

} // namespace

// A platform or hosted service that accepts a request and never answers, and the dealer who
// closes the waiting window meanwhile, under a real window manager: the window closes at once
// as it would otherwise, and nothing of the abandoned action follows.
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
    void hostedSearchClosedWhileWaiting_data();
    void hostedSearchClosedWhileWaiting();
    void clicksAndKeysWhileWaitingDoNothing();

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

void TestWmLeaveWaits::hostedSearchClosedWhileWaiting_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("search") << "search";
    QTest::newRow("upload") << "upload";
}

// The other requests that a window waits for: the hosted search window's page and its upload.
void TestWmLeaveWaits::hostedSearchClosedWhileWaiting()
{
    QFETCH(QString, action);
    HostedFixture fx;
    StandIn::HostedPart part;
    part.partNo = QStringLiteral("A1");
    part.partName = QStringLiteral("配件A1");
    part.stock.insert(QStringLiteral("K01"), 3);
    fx.hosted->parts() = {part};

    TFrmSearchTargetDataForNetQuarn w;
    w.show();
    QTRY_VERIFY_WITH_TIMEOUT(Wm::Viewable(&w), 10000);
    w.findChild<QComboBox *>("rzCmbVynSyncState")->setCurrentIndex(0);
    TPartGridModel *model = w.gridModel();
    QByteArray hangs = "PartsInfo/findPageVynPartsInfo.do";
    if (action == "upload") {
        w.findChild<QAction *>("actStartSearch")->trigger();
        QCOMPARE(model->partRowCount(), 1);
        model->setChecked(0, true);
        whenModal<TFrmDataSyncConfig>([](TFrmDataSyncConfig *) { return true; },
                                      [](TFrmDataSyncConfig *d) {
                                          d->rzRdBtnSyncAndShelfToUp->setChecked(true);
                                          d->rzBmpBtnOk->click();
                                      });
        fx.standIn->http().setFixedReply(UploadPath, HttpResponse::hanging());
    } else {
        fx.hosted->failNext(hangs, HttpResponse::hanging());
    }
    SetHttpIdleTimeoutMs(IdleMs);
    const qsizetype pagesBefore = fx.hosted->received(hangs).size();
    auto waiting = [&] {
        return action == "upload" ? !fx.standIn->http().received(UploadPath).isEmpty()
                                  : fx.hosted->received(hangs).size() > pagesBefore;
    };
    once(waiting, [&] { leave(&w, "close box"); });

    w.findChild<QAction *>(action == "upload" ? "actBatchSync" : "actStartSearch")->trigger();
    const qint64 took = sinceLeft();

    QVERIFY2(took >= 0 && took < LeaveWithinMs, qPrintable(QStringLiteral("closed after %1 ms").arg(took)));
    QVERIFY(!w.isVisible());
    QCOMPARE(Msg::ShownTexts(), QStringList());
    QVERIFY(fx.hosted->received("PartsInfo/updateVynSyncState.do").isEmpty());
    if (action == "upload")
        QCOMPARE(model->row(0).VynSyncStateDesc, QStringLiteral("未同步"));
    else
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
    once([&] { return !fx.hosted->received("User/vynLoginSubmit.do").isEmpty(); },
         [&] {
             QPushButton *connectButton = dialog.rzBmpButtonConnectDB;
             Wm::ClickAt(connectButton->mapToGlobal(connectButton->rect().center()));
             Wm::Keys({QStringLiteral("x"), QStringLiteral("Return")});
             QTest::qWait(300);
             requestsWhileWaiting = int(fx.hosted->received("User/vynLoginSubmit.do").size());
         });

    dialog.rzBmpButtonConnectDB->click();
    QCOMPARE(requestsWhileWaiting, 1);
    QTest::qWait(500); // anything held back would come now
    QCOMPARE(fx.hosted->received("User/vynLoginSubmit.do").size(), 1);
    QCOMPARE(dialog.rzEditQuarnPassword->text(), QStringLiteral("demo123"));
    QVERIFY(dialog.isVisible());
    QCOMPARE(Msg::ShownTexts(), QStringList{QStringLiteral("登录失败！\nRead timed out.")});
}

QTEST_MAIN(TestWmLeaveWaits)
#include "tst_wm_leave_waits.moc"
