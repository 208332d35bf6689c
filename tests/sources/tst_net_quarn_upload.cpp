#include "HostedFixture.h"
#include "HostileServer.h"
#include "UploadEndpoints.h"
#include "uDataSyncConfig.h"
#include "uMessageBox.h"
#include "uPartGrid.h"
#include "uSearchTargetDataForNetQuarn.h"
#include "uSelectSoft.h"
#include "uUpLoadProgress.h"
#include "uVerifyNetDBConnectForQuarn.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

// Required so that TStateWriteBack can be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(TStateWriteBack)

using StandIn::HostedPart;
using StandIn::HostedService;
using StandIn::HttpResponse;

class TestNetQuarnUpload : public QObject
{
    Q_OBJECT
private slots:
    void stateWriteBackDecision_data();
    void stateWriteBackDecision();
    void writeBack_data();
    void writeBack();
    void writeBackToHostileService_data();
    void writeBackToHostileService();
    void nothingSelected();
    void wholeRoadFromTheChooser();
};

namespace
{

// Every part gets stock 3 in K01 and every price set to 10. The name uses the trimmed number,
// while partNo keeps its blanks, which the " B1 " rows rely on.
HostedPart part(const QString &no, int state)
{
    HostedPart p;
    p.partNo = no;
    p.partName = QStringLiteral("配件") + no.trimmed();
    p.stock.insert(QStringLiteral("K01"), 3);
    for (double &price : p.prices)
        price = 10;
    p.state = state;
    return p;
}

// The full text of the box shown when n accepted rows' states were not taken, so rows can compare
// whole strings.
QString notWrittenText(int n)
{
    return QString("有%1条配件的状态未能写回Quarn账号，这些配件仍显示原来的状态！").arg(n);
}

// Queues the answer to the sync options dialog. list picks the sync-and-shelve radio, which the
// writeBack rows expect as state 2; otherwise only-sync is picked, giving state 1.
void answerOptions(bool list)
{
    whenModal<TFrmDataSyncConfig>([](TFrmDataSyncConfig *) { return true; },
                                  [list](TFrmDataSyncConfig *d) {
                                      (list ? d->rzRdBtnSyncAndShelfToUp : d->rzRdBtnOnlySync)->setChecked(true);
                                      d->rzBmpBtnOk->click();
                                  });
}

} // namespace

// A write-back is not taken only when it got no answer, an error status, or a JSON object whose
// "success" is given and is not the literal true.
void TestNetQuarnUpload::stateWriteBackDecision_data()
{
    QTest::addColumn<bool>("requestOk");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<TStateWriteBack>("decision");

    const auto taken = TStateWriteBack::Taken;
    const auto notTaken = TStateWriteBack::NotTaken;
    // MaxJsonDepth + 10 nested arrays, past the depth limit, followed by a stray brace; appended
    // after a key, it makes a body that cannot be read.
    const QByteArray deep = QByteArray(MaxJsonDepth + 10, '[') + QByteArray(MaxJsonDepth + 10, ']') + "}";
    // Every row down to "too deep to read" counts as taken. In each, the body is not an object,
    // lacks a lowercase success key, gives true or null, or cannot be parsed.
    QTest::newRow("empty body") << true << true << QByteArray() << taken;
    QTest::newRow("blanks only") << true << true << QByteArray(" \r\n") << taken;
    QTest::newRow("OK") << true << true << QByteArray("OK") << taken;
    QTest::newRow("html") << true << true << QByteArray("<html>success false</html>") << taken;
    QTest::newRow("[]") << true << true << QByteArray("[]") << taken;
    QTest::newRow("array of a refusal") << true << true << QByteArray(R"([{"success":false}])") << taken;
    QTest::newRow("false alone") << true << true << QByteArray("false") << taken;
    QTest::newRow("{}") << true << true << QByteArray("{}") << taken;
    QTest::newRow("object without success") << true << true << QByteArray(R"({"msg":"配件不存在"})") << taken;
    QTest::newRow("other letter case") << true << true << QByteArray(R"({"Success":false})") << taken;
    QTest::newRow("success true") << true << true << QByteArray(R"({"success":true})") << taken;
    QTest::newRow("success true among blanks") << true << true << QByteArray(" {\"success\" : true}\n") << taken;
    QTest::newRow("success null") << true << true << QByteArray(R"({"success":null,"msg":"x"})") << taken;
    // With a duplicated key, the first value decides, so this body counts as success true.
    QTest::newRow("the first of two wins")
        << true << true << QByteArray(R"({"success":true,"success":false})") << taken;
    QTest::newRow("truncated refusal") << true << true << QByteArray(R"({"success":false,"msg":")") << taken;
    QTest::newRow("too deep to read") << true << true << QByteArray(R"({"success":false,"root":)") + deep << taken;
    // Only a readable object whose success is present and is not the literal true is refused. A
    // string, a number, an empty string or an object all count as NotTaken.
    QTest::newRow("success false") << true << true << QByteArray(R"({"success":false})") << notTaken;
    QTest::newRow("success false among blanks") << true << true << QByteArray("\t{\"success\":false}\r\n") << notTaken;
    QTest::newRow("success the string true") << true << true << QByteArray(R"({"success":"true"})") << notTaken;
    QTest::newRow("success 1") << true << true << QByteArray(R"({"success":1})") << notTaken;
    QTest::newRow("success an empty string") << true << true << QByteArray(R"({"success":""})") << notTaken;
    QTest::newRow("success an object") << true << true << QByteArray(R"({"success":{}})") << notTaken;
    // requestOk false stands for an error status, which is NotTaken whatever the body says.
    QTest::newRow("error status with a body") << false << true << QByteArray(R"({"success":true})") << notTaken;
    QTest::newRow("error status without a body") << false << true << QByteArray() << notTaken;
    // Getting no answer is a third outcome, Unreachable, and writeBack expects it to stop all
    // further write-backs.
    QTest::newRow("no answer") << false << false << QByteArray() << TStateWriteBack::Unreachable;
}

void TestNetQuarnUpload::stateWriteBackDecision()
{
    QFETCH(bool, requestOk);
    QFETCH(bool, answered);
    QFETCH(QByteArray, reply);
    QFETCH(TStateWriteBack, decision);
    QCOMPARE(DecideStateWriteBack(requestOk, answered, reply), decision);
}

// Rows " B1 ", A1, A2, A3 on the page (all state 0); the dealer ticks some and publishes.
void TestNetQuarnUpload::writeBack_data()
{
    QTest::addColumn<QList<int>>("ticked");   // grid rows
    QTest::addColumn<QString>("platform");    // how the platform answers
    QTest::addColumn<bool>("list");           // sync type 1 (list) or 0
    QTest::addColumn<QString>("service");     // how the write-back requests are answered, per request
    QTest::addColumn<QStringList>("written"); // part numbers whose write-back arrived, in order
    QTest::addColumn<QList<int>>("changed");  // grid rows that show the new state
    QTest::addColumn<QString>("summary");     // part of the box, empty: none
    QTest::addColumn<int>("notWritten");      // accepted rows whose state the service did not take
    QTest::addColumn<QString>("takenReply");  // how a taken state is answered: "usual" or this body

    // Tick order does not matter. In both A1-refused rows only A2 and A3 are written back and
    // changed, in grid order, whatever the sync type.
    QTest::newRow("A1 refused, first selected")
        << QList<int>{1, 2, 3} << "refuse A1" << true << "" << QStringList{"A2", "A3"} << QList<int>{2, 3}
        << "成功：2条" << 0 << "usual";
    QTest::newRow("A1 refused, later selected")
        << QList<int>{3, 2, 1} << "refuse A1" << false << "" << QStringList{"A2", "A3"} << QList<int>{2, 3}
        << "失败：1条" << 0 << "usual";
    // An empty string or empty array as the platform's result list means nothing was refused.
    // Every ticked row is then written back, and no summary box is expected.
    QTest::newRow("list the empty string") << QList<int>{1, 2} << "empty string" << true << ""
                                           << QStringList{"A1", "A2"} << QList<int>{1, 2} << "" << 0 << "usual";
    QTest::newRow("list an empty array") << QList<int>{1, 3} << "empty array" << false << "" << QStringList{"A1", "A3"}
                                         << QList<int>{1, 3} << "" << 0 << "usual";
    // The blanks around B1 reach the service unchanged in the partno field.
    QTest::newRow("blanks kept in partno")
        << QList<int>{0} << "accept" << true << "" << QStringList{" B1 "} << QList<int>{0} << "" << 0 << "usual";
    // The platform answers in the background under K7, so the upload goes through the progress
    // dialog's polling; with A2 refused, only B1 and A1 are written back.
    QTest::newRow("through the progress dialog")
        << QList<int>{0, 1, 2} << "background refuse A2" << true << "" << QStringList{" B1 ", "A1"} << QList<int>{0, 1}
        << "失败：1条" << 0 << "usual";
    // an error status is an answer: the next row is still asked
    QTest::newRow("service down during write-back")
        << QList<int>{1, 2, 3} << "accept" << true << "down,down,down" << QStringList{"A1", "A2", "A3"} << QList<int>{}
        << "" << 3 << "usual";
    // "status" gives A1 an error status, the empty item gives A2 the usual taken reply, and "hang"
    // leaves A3 unanswered. Only A2 changes, and 2 rows count as not written.
    QTest::newRow("first write-back fails, the rest go")
        << QList<int>{1, 2, 3} << "accept" << false << "status,,hang" << QStringList{"A1", "A2", "A3"} << QList<int>{2}
        << "" << 2 << "usual";
    // no answer at all: one wait, and no further row is asked
    QTest::newRow("silent service, first row")
        << QList<int>{1, 2, 3} << "accept" << true << "hang" << QStringList{"A1"} << QList<int>{} << "" << 3 << "usual";
    // B1 is taken and A1 is refused by the platform, so it is never asked. A2 hangs, so A3 is not
    // asked either, and the count of 2 covers A2 and A3.
    QTest::newRow("silent service, second row")
        << QList<int>{0, 1, 2, 3} << "refuse A1" << false << ",hang" << QStringList{" B1 ", "A2"} << QList<int>{0}
        << "失败：1条" << 2 << "usual";
    // One queued refusal for A1; A2 falls to the usual reply, so only row 2 changes.
    QTest::newRow("service refuses the state") << QList<int>{1, 2} << "accept" << true << "refuse"
                                               << QStringList{"A1", "A2"} << QList<int>{2} << "" << 1 << "usual";
    QTest::newRow("service refuses every state") << QList<int>{1, 2, 3} << "accept" << false << "false,false,false"
                                                 << QStringList{"A1", "A2", "A3"} << QList<int>{} << "" << 3 << "usual";
    // whatever else a success status brings, the state counts as taken
    QTest::newRow("service takes the state, empty body")
        << QList<int>{1, 2, 3} << "accept" << true << "" << QStringList{"A1", "A2", "A3"} << QList<int>{1, 2, 3} << ""
        << 0 << "";
    // The OK body is sent as plain text, and the success-null body in the next row as JSON; both
    // count as taken.
    QTest::newRow("service takes the state, plain OK")
        << QList<int>{0, 2} << "accept" << false << "" << QStringList{" B1 ", "A2"} << QList<int>{0, 2} << "" << 0
        << "OK";
    QTest::newRow("service takes the state, success null")
        << QList<int>{1, 3} << "accept" << true << "" << QStringList{"A1", "A3"} << QList<int>{1, 3} << "" << 0
        << R"({"success":null,"msg":""})";
}

void TestNetQuarnUpload::writeBack()
{
    QFETCH(QList<int>, ticked);
    QFETCH(QString, platform);
    QFETCH(bool, list);
    QFETCH(QString, service);
    QFETCH(QStringList, written);
    QFETCH(QList<int>, changed);
    QFETCH(QString, summary);
    QFETCH(int, notWritten);
    QFETCH(QString, takenReply);

    HostedFixture fx;
    // Shortens the progress dialog's poll interval so the background upload row finishes quickly.
    TFrmUpLoadProgress::SetUploadPollInterval(20);
    // "usual" keeps the service's own taken reply; any other value replaces it, with OK sent as
    // text and anything else as JSON.
    if (takenReply != "usual")
        fx.hosted->answerTakenStatesWith(takenReply == "OK" ? HttpResponse::text(takenReply.toUtf8())
                                                            : HttpResponse::json(takenReply.toUtf8()));
    // Four parts, all in state 0, which become grid rows 0 to 3 in this order.
    fx.hosted->parts() = {part(" B1 ", 0), part("A1", 0), part("A2", 0), part("A3", 0)};
    auto *upload = StandIn::UploadEndpoints::of(fx.standIn.get());
    if (platform == "refuse A1")
        upload->answerAtOnce({"A1"});
    else if (platform == "accept")
        upload->answerAtOnce({});
    else if (platform == "background refuse A2")
        upload->answerInBackground("K7", {"A2"});
    else {
        // The remaining modes answer success with a result list that is the JSON empty string or
        // an empty array. This local list hides the bool column inside this block.
        const QByteArray list = platform == "empty string" ? R"("")" : "[]";
        upload->answerRaw(R"({"success":true,"msg":"","data":{"result":"0","keyno":"","resultPartsInfoList":)" + list +
                          "}}");
    }
    // One entry per comma item of service; std::nullopt leaves that request to the usual reply, so
    // an empty service still yields one default entry.
    QList<std::optional<HttpResponse>> replies;
    for (const QString &s : service.split(',')) {
        if (s == "down" || s == "status")
            replies << HostedService::errorStatus();
        else if (s == "hang")
            replies << HttpResponse::hanging();
        else if (s == "refuse")
            replies << HttpResponse::json(R"({"success":false,"msg":"配件已锁定"})");
        else if (s == "false")
            replies << HttpResponse::json(R"({"success":false})");
        else
            replies << std::nullopt;
    }
    // The replies are used by write-back requests in order; A2 in the "refuse" row shows that a
    // request beyond the queue gets the usual reply.
    fx.hosted->queueReplies("PartsInfo/updateVynSyncState.do", replies);

    TFrmSearchTargetDataForNetQuarn w;
    w.show();
    w.findChild<QComboBox *>("rzCmbVynSyncState")->setCurrentIndex(0);
    w.findChild<QAction *>("actStartSearch")->trigger();
    TPartGridModel *model = w.gridModel();
    // The state filter at index 0 together with the search must bring in all four parts.
    QCOMPARE(model->partRowCount(), 4);
    for (int row : ticked)
        model->setChecked(row, true);

    answerOptions(list);
    // Upload, write-backs and boxes all happen inside trigger(), because every check below runs
    // straight after it.
    w.findChild<QAction *>("actBatchSync")->trigger();

    // the platform got the ticked rows in grid order, with the platform sign-in's shop
    QList<int> order = ticked;
    // The platform receives rows in grid order whatever the tick order, so the expected order is
    // the sorted tick list.
    std::sort(order.begin(), order.end());
    QCOMPARE(upload->receivedItems().size(), order.size());
    for (int i = 0; i < order.size(); ++i) {
        QCOMPARE(upload->receivedItems()[i].value("partno"), model->row(order[i]).PartNo);
        QCOMPARE(upload->receivedItems()[i].value("shopno"), QString("S0001"));
    }

    // one write-back per accepted row, in order, below the account with its number
    const auto requests = fx.hosted->received("PartsInfo/updateVynSyncState.do");
    QStringList sent;
    for (const auto &r : requests) {
        sent << HostedFixture::field(r, "partno");
        QCOMPARE(r.queryItem("quarnno"), QByteArray("Q1001"));
        // Exactly two fields, with partno first; the partno field is marked UTF-8 and the state
        // field is not.
        QCOMPARE(HostedFixture::fieldNames(r), (QStringList{"partno", "vynsyncstate"}));
        QCOMPARE(HostedFixture::field(r, "vynsyncstate"), list ? QString("2") : QString("1"));
        QCOMPARE(HostedFixture::fields(r)[0].utf8, true);
        QCOMPARE(HostedFixture::fields(r)[1].utf8, false);
    }
    QCOMPARE(sent, written);
    // The hosted service found nothing malformed in any request.
    QVERIFY(fx.hosted->validationErrors().isEmpty());

    // a row shows its new state only when the service holds it too
    for (int row = 0; row < 4; ++row) {
        const TPartRow &r = model->row(row);
        const int serviceState = fx.hosted->stateOf(r.PartNo);
        if (changed.contains(row)) {
            QCOMPARE(r.VynSyncState, list ? 2 : 1);
            QCOMPARE(r.VynSyncStateDesc, list ? QString("已上架") : QString("未上架"));
        } else {
            QCOMPARE(r.VynSyncState, 0);
            QCOMPARE(r.VynSyncStateDesc, QString("未同步"));
        }
        // The grid must agree with the service row by row, so a row whose write-back was not taken
        // is 0 on both sides.
        QCOMPARE(serviceState, r.VynSyncState);
    }

    QStringList boxes = Msg::ShownTexts();
    // An expected summary must be the first box and must name the number ticked. The rest must be
    // only the not-written box, or nothing at all.
    if (!summary.isEmpty()) {
        QVERIFY(!boxes.isEmpty());
        const QString first = boxes.takeFirst();
        QVERIFY(first.contains(summary));
        QVERIFY(first.contains(QString("本次上传总数：%1条").arg(ticked.size())));
    }
    QCOMPARE(boxes, notWritten ? QStringList{notWrittenText(notWritten)} : QStringList{});
    if (notWritten)
        QCOMPARE(Msg::ShownMessages().last().caption, QString("提示"));
    // the stored rows keep no state
    QCOMPARE(fx.stagedCount("VynSyncState is not null"), 0);
}

// Every write-back answered by a hostile service: a success status counts as taken unless its
// reply reads as an object whose "success" is given and not true, so a reply too large or too
// deep to read counts as taken too; a service that does not answer is asked once.
void TestNetQuarnUpload::writeBackToHostileService_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("taken");

    const QByteArray deep = QByteArray(MaxJsonDepth + 10, '[') + QByteArray(MaxJsonDepth + 10, ']') + "}";
    // Three parts, so three requests when every write-back is answered; taken means every row
    // shows 2.
    QTest::newRow("readable success") << "answer" << QByteArray(R"({"success":true,"msg":""})") << 3 << true;
    QTest::newRow("garbage") << "answer" << QByteArray("\x01\xff\xfegarbage") << 3 << true;
    QTest::newRow("html page") << "answer" << QByteArray("<html><body>OK</body></html>") << 3 << true;
    QTest::newRow("truncated JSON") << "answer" << QByteArray(R"({"success":false,"msg":")") << 3 << true;
    QTest::newRow("deep nesting") << "answer" << QByteArray(R"({"success":true,"root":)") + deep << 3 << true;
    // Even with success false, this body counts as taken, because too deep a body cannot be read.
    QTest::newRow("deep nesting, success false")
        << "answer" << QByteArray(R"({"success":false,"root":)") + deep << 3 << true;
    QTest::newRow("an array") << "answer" << QByteArray(R"([{"success":false}])") << 3 << true;
    QTest::newRow("success the string true") << "answer" << QByteArray(R"({"success":"true"})") << 3 << false;
    QTest::newRow("success false") << "answer" << QByteArray(R"({"success":false,"msg":"x"})") << 3 << false;
    QTest::newRow("empty body") << "answer" << QByteArray() << 3 << true;
    // flood sends a 50 MB body that starts with an unfinished refusal. It is read only up to the
    // size limit, so the state counts as taken.
    QTest::newRow("50 MB body") << "flood" << QByteArray(R"({"success":false,"msg":")") << 3 << true;
    // Qt sends a request once more when its connection closed without a byte of answer
    QTest::newRow("closed without an answer") << "hang up" << QByteArray() << 2 << false;
    // The trickle misses the 1000 ms deadline set below, so the first row gets no answer and no
    // further row is asked.
    QTest::newRow("trickle past the deadline") << "trickle" << QByteArray(R"({"success":true})") << 1 << false;
}

void TestNetQuarnUpload::writeBackToHostileService()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, body);
    QFETCH(int, requests);
    QFETCH(bool, taken);

    HostedFixture fx;
    fx.hosted->parts() = {part("A1", 0), part("A2", 0), part("A3", 0)};
    // The platform refuses nothing, so all three rows reach the write-back.
    StandIn::UploadEndpoints::of(fx.standIn.get())->answerAtOnce({});
    TFrmSearchTargetDataForNetQuarn w;
    w.show();
    w.findChild<QComboBox *>("rzCmbVynSyncState")->setCurrentIndex(0);
    w.findChild<QAction *>("actStartSearch")->trigger();
    TPartGridModel *model = w.gridModel();
    QCOMPARE(model->partRowCount(), 3);
    for (int row = 0; row < 3; ++row)
        model->setChecked(row, true);

    HostileServer hostile;
    QVERIFY(hostile.listen());
    hostile.behave(kind, body);
    // The write-back requests now go to the hostile server, which counts them.
    GlobalLoginUrl = hostile.baseUrl() + "/";
    // only a trickle is to meet the deadline: a flood is read up to the size limit, however slow
    const ShortHttpDeadline deadline(kind == "trickle" ? 1000 : DefaultHttpDeadlineMs);

    answerOptions(true);
    w.findChild<QAction *>("actBatchSync")->trigger();

    QCOMPARE(hostile.requestCount(), requests);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(model->row(row).VynSyncState, taken ? 2 : 0);
    QCOMPARE(Msg::ShownTexts(), taken ? QStringList{} : QStringList{notWrittenText(3)});
}

void TestNetQuarnUpload::nothingSelected()
{
    HostedFixture fx;
    TFrmSearchTargetDataForNetQuarn w;
    w.show();
    w.findChild<QAction *>("actStartSearch")->trigger();
    w.findChild<QAction *>("actBatchSync")->trigger();
    // With nothing ticked, the batch stops at this message and nothing reaches the platform.
    QCOMPARE(Msg::ShownTexts(), QStringList{"请选择要同步的记录！"});
    QVERIFY(StandIn::UploadEndpoints::of(fx.standIn.get())->receivedItems().isEmpty());
}

// A dealer's road: the chooser's hosted button, the account dialog with the demo account, the
// search, publishing two rows, and their new state in the grid and in the service.
void TestNetQuarnUpload::wholeRoadFromTheChooser()
{
    HostedFixture fx;
    // Sign-in values are cleared and only user and shop are set, so the account number checked at
    // the end can only come from the dialog.
    ClearSignInValues();
    GlobalUserName = QStringLiteral("demo");
    GlobalShopNo = QStringLiteral("S0001");
    StandIn::UploadEndpoints::of(fx.standIn.get())->answerAtOnce({});
    SetSearchWindowFactory({});
    SetNetConnectDialogFactory({});

    QStringList published;
    QList<int> gridStates;
    // Matched only once the dialog is visible; it is then filled in and the connect button is
    // clicked.
    whenModal<TFrmVerifyNetDBConnectForQuarn>([](TFrmVerifyNetDBConnectForQuarn *d) { return d->isVisible(); },
                                              [](TFrmVerifyNetDBConnectForQuarn *d) {
                                                  d->rzEditQuarnNo->setText("Q1001");
                                                  d->rzEditQuarnUser->setText("demo");
                                                  d->rzEditQuarnPassword->setText("demo123");
                                                  d->rzBmpButtonConnectDB->click();
                                              });
    whenModal<TFrmSearchTargetDataForNetQuarn>(
        [](TFrmSearchTargetDataForNetQuarn *w) { return w->isVisible(); },
        [&](TFrmSearchTargetDataForNetQuarn *w) {
            // The search window runs modally. A zero timer lets its loop start before these steps
            // run, and close() ends that loop so trigger() below returns.
            QTimer::singleShot(0, w, [&, w] {
                w->findChild<QAction *>("actStartSearch")->trigger();
                TPartGridModel *model = w->gridModel();
                model->setChecked(0, true);
                model->setChecked(1, true);
                published = {model->row(0).PartNo, model->row(1).PartNo};
                answerOptions(true);
                w->findChild<QAction *>("actBatchSync")->trigger();
                // States are read before the window closes: rows 0 and 1 were published and row 2
                // was left alone.
                gridStates = {model->row(0).VynSyncState, model->row(1).VynSyncState, model->row(2).VynSyncState};
                w->close();
            });
        });
    TFrmSelectSoft chooser;
    chooser.show();
    chooser.actNetQuarn->trigger();

    // The number typed in the account dialog became the global account number.
    QCOMPARE(GlobalQuarnNo, QString("Q1001"));
    QCOMPARE(published.size(), 2);
    QCOMPARE(gridStates, (QList<int>{2, 2, 0}));
    QCOMPARE(fx.hosted->stateOf(published[0]), 2);
    QCOMPARE(fx.hosted->stateOf(published[1]), 2);
    // The chooser is no longer visible after the hosted path was taken.
    QVERIFY(!chooser.isVisible());
    // Any box shown fails the test, and the texts joined by | serve as the failure message.
    QVERIFY2(Msg::ShownTexts().isEmpty(), qPrintable(Msg::ShownTexts().join('|')));
}

QTEST_MAIN(TestNetQuarnUpload)
#include "tst_net_quarn_upload.moc"
