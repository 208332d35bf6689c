#include "AutoSyncEndpoint.h"
#include "HostedFixture.h"
#include "HostileServer.h"
#include "uNetQuarnService.h"
#include "uTimerThread.h"

#include <QTest>

using StandIn::AutoSyncEndpoint;
using StandIn::HostedService;
using StandIn::HttpResponse;

// The hosted timed pass against the stand-in: its page requests, its uploads and how it ends.
class TestNetQuarnPass : public QObject
{
    Q_OBJECT
private slots:
    void pages_data();
    void pages();
    void hostileService_data();
    void hostileService();
    void items_data();
    void items();
    void threadRunsPassesAndSurvivesErrors();

private:
    // Points the pass at the fixture's account base URL for quarn Q1001; tests that need other
    // price fields, rates or a different login URL change the copy afterwards.
    static TNetQuarnPassInput input(const HostedFixture &fx)
    {
        TNetQuarnPassInput in;
        in.LoginUrl = fx.hosted->accountBaseUrl("Q1001");
        in.QuarnNo = "Q1001";
        in.CompNo = "C01";
        in.ShopNo = "S0001";
        in.UserName = "demo";
        return in;
    }
    // `stopRequested` defaults to never stopping, so the pass ends only through its own page logic
    // unless a test passes a predicate.
    static TPassEnd run(
        const TNetQuarnPassInput &in, const QString &uploadUrl,
        const std::function<bool()> &stopRequested = [] { return false; })
    {
        // The poster drops the error text, so the pass sees only the boolean result and the reply
        // bytes.
        const TPassPost post = [](const QString &url, const TMultipartForm &form, QByteArray &reply) {
            QString error;
            return PostMultipartForm(url, form, reply, error);
        };
        return RunNetQuarnPass(in, uploadUrl, post, stopRequested);
    }
};

// Pages asked and uploaded for totals and failing pages.
void TestNetQuarnPass::pages_data()
{
    QTest::addColumn<int>("parts");           // all state 0
    QTest::addColumn<QString>("replies");     // per page request: "" normal, "status", "refuse", "emptyroot"
    QTest::addColumn<QStringList>("starts");  // "start" of each page request
    QTest::addColumn<QList<int>>("uploaded"); // items of each upload
    QTest::addColumn<int>("end");             // TPassEnd

    // A total of 500 with pages of 500 gives a single request at start 0 and one upload of 500.
    QTest::newRow("total 500") << 500 << "" << QStringList{"0"} << QList<int>{500} << int(TPassEnd::Completed);
    QTest::newRow("total 499") << 499 << "" << QStringList{"0"} << QList<int>{499} << int(TPassEnd::Completed);
    // 1200 parts in pages of 500: starts 0, 500 and 1000, uploads of 500, 500 and 200.
    QTest::newRow("total 1200") << 1200 << "" << QStringList{"0", "500", "1000"} << QList<int>{500, 500, 200}
                                << int(TPassEnd::Completed);
    // Even an empty first root is uploaded once, with zero items, and counts as completed.
    QTest::newRow("empty first root") << 0 << "" << QStringList{"0"} << QList<int>{0} << int(TPassEnd::Completed);
    // ",status," splits into "", "status", "": page two gets an error status and is not uploaded,
    // yet page three is still requested, so the uploads are 500 and 200.
    QTest::newRow("second page fails, third goes")
        << 1200 << ",status," << QStringList{"0", "500", "1000"} << QList<int>{500, 200} << int(TPassEnd::Completed);
    // With 2000 parts a fourth page would exist, but after pages two and three fail back to back
    // no fourth request is made, and the pass still reports Completed.
    QTest::newRow("two failed pages in a row end the pass")
        << 2000 << ",status,status" << QStringList{"0", "500", "1000"} << QList<int>{500} << int(TPassEnd::Completed);
    QTest::newRow("first page fails") << 1200 << "status" << QStringList{"0"} << QList<int>{}
                                      << int(TPassEnd::FirstPageFailed);
    // A refusal on page two ends the pass as Failed, after page one's 500 items were already
    // uploaded.
    QTest::newRow("success false on page 2")
        << 1200 << ",refuse" << QStringList{"0", "500"} << QList<int>{500} << int(TPassEnd::Failed);
    QTest::newRow("garbage on page 1") << 1200 << "garbage" << QStringList{"0"} << QList<int>{}
                                       << int(TPassEnd::Failed);
}

void TestNetQuarnPass::pages()
{
    QFETCH(int, parts);
    QFETCH(QString, replies);
    QFETCH(QStringList, starts);
    QFETCH(QList<int>, uploaded);
    QFETCH(int, end);

    HostedFixture fx;
    fx.hosted->generateParts(parts);
    for (auto &p : fx.hosted->parts())
        p.state = 0;
    // Each comma-separated entry scripts one page request in order; `std::nullopt` lets the hosted
    // service answer normally, and an empty `replies` string still yields one such normal entry.
    QList<std::optional<HttpResponse>> queued;
    for (const QString &r : replies.split(',')) {
        if (r == "status")
            queued << HostedService::errorStatus();
        else if (r == "refuse")
            queued << HttpResponse::json(R"({"success":false,"msg":"稍后再试","root":[]})");
        else if (r == "garbage")
            queued << HostedService::garbage();
        else
            queued << std::nullopt;
    }
    fx.hosted->queueReplies("PartsInfo/findPageVynPartsInfo.do", queued);
    auto *endpoint = AutoSyncEndpoint::of(fx.standIn.get());

    const TPassEnd result = run(input(fx), fx.standIn->baseUrl() + "/uploadtool/parts/autoSyncPartStockByTool");
    QCOMPARE(int(result), end);

    // Every page request carries quarnno in its query and the same five form fields in this order;
    // "*" marks a field sent as UTF-8, and `start` is checked separately through `starts`.
    const auto requests = fx.hosted->received("PartsInfo/findPageVynPartsInfo.do");
    QStringList sentStarts;
    for (const auto &r : requests) {
        sentStarts << HostedFixture::field(r, "start");
        QCOMPARE(r.queryItem("quarnno"), QByteArray("Q1001"));
        QStringList form;
        for (const auto &f : HostedFixture::fields(r))
            form << (f.utf8 ? "*" : "") + f.name + (f.name == "start" ? QString() : "=" + f.value);
        QCOMPARE(form, (QStringList{"*vynsyncstate=4", "stockno=", "compno=C01", "start", "limit=500"}));
    }
    QCOMPARE(sentStarts, starts);
    QVERIFY(fx.hosted->validationErrors().isEmpty());

    QVERIFY2(endpoint->validationErrors().isEmpty(), qPrintable(endpoint->validationErrors().join('|')));
    const auto uploads = endpoint->uploads();
    QList<int> sizes;
    for (const auto &u : uploads) {
        sizes << int(u.items.size());
        QCOMPARE(u.operatorName, QString("demo"));
    }
    QCOMPARE(sizes, uploaded);
    // each upload holds its own page's parts, in order
    QSet<QString> seen;
    // No part number may appear in two uploads, so a page is never uploaded twice.
    for (const auto &u : uploads)
        for (const auto &item : u.items) {
            QVERIFY2(!seen.contains(item.value("partno")), qPrintable(item.value("partno")));
            seen.insert(item.value("partno"));
        }
    // In the ",status," row the second upload begins with part 1000, so the failed page's parts
    // are skipped, not resent with the next page.
    if (replies == ",status,")
        QCOMPARE(uploads[1].items.first().value("partno"), fx.hosted->parts()[1000].partNo);
}

// Every page request answered alike by a hostile service: the pass ends by itself unless the
// pages keep bringing rows, and no upload holds more than a page.
void TestNetQuarnPass::hostileService_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("pageRequests"); // the test stops the pass at its fourth page
    QTest::addColumn<QList<int>>("uploaded");
    QTest::addColumn<int>("end");

    // A row whose saleprice1 of "2" is a usable price once `hostileService` picks SalePrice1 at
    // rate 1.
    const QByteArray row = R"({"partno":"H1","stockamount":"1","partsInfoExpandPrice":{"saleprice1":"2"}})";
    QByteArray rows600;
    for (int i = 0; i < 600; ++i)
        rows600 += (i ? "," : "") + row;
    auto page = [](const QByteArray &total, const QByteArray &root) {
        return R"({"success":true,"msg":"","total":)" + total + R"(,"root":[)" + root + "]}";
    };
    // An empty root ends the pass after one request, however large the claimed total.
    QTest::newRow("total 10^12, empty pages")
        << "answer" << page("1000000000000", "") << 1 << QList<int>{0} << int(TPassEnd::Completed);
    // A row on every page keeps the pass going; the stop check turns true at the fourth request,
    // so that page is not uploaded: three uploads of one item, ended as Stopped.
    QTest::newRow("total INT64_MAX, a row on every page")
        << "answer" << page("9223372036854775807", row) << 4 << QList<int>{1, 1, 1} << int(TPassEnd::Stopped);
    // A negative total still lets the first page's row be uploaded, and the pass ends after that
    // one request.
    QTest::newRow("total below 0") << "answer" << page("-5", row) << 1 << QList<int>{1} << int(TPassEnd::Completed);
    // 600 rows on a page of 500 are cut to 500 per upload; a total of 600 means a second request
    // at start 500, which gets the same 600 rows and is cut again.
    QTest::newRow("600 rows for pages of 500")
        << "answer" << page("600", rows600) << 2 << QList<int>{500, 500} << int(TPassEnd::Completed);
    QTest::newRow("garbage") << "answer" << QByteArray("\x01<html>") << 1 << QList<int>{} << int(TPassEnd::Failed);
    QTest::newRow("50 MB body") << "flood" << QByteArray(R"({"success":true,"root":[)") << 1 << QList<int>{}
                                << int(TPassEnd::Failed);
    QTest::newRow("trickle past the deadline")
        << "trickle" << page("1", row) << 1 << QList<int>{} << int(TPassEnd::FirstPageFailed);
    // Qt sends a request once more when its connection closed without a byte of answer
    QTest::newRow("closed without an answer")
        << "hang up" << QByteArray() << 2 << QList<int>{} << int(TPassEnd::FirstPageFailed);
}

void TestNetQuarnPass::hostileService()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, body);
    QFETCH(int, pageRequests);
    QFETCH(QList<int>, uploaded);
    QFETCH(int, end);

    HostedFixture fx;
    HostileServer hostile;
    QVERIFY(hostile.listen());
    hostile.behave(kind, body);
    // only a trickle is to meet the deadline: a flood is read up to the size limit, however slow
    const ShortHttpDeadline deadline(kind == "trickle" ? 1000 : DefaultHttpDeadlineMs);

    TNetQuarnPassInput in = input(fx);
    in.LoginUrl = hostile.baseUrl() + "/";
    in.PlatPriceField = "SalePrice1";
    in.SyncPlatPriceRate = 1;
    auto *endpoint = AutoSyncEndpoint::of(fx.standIn.get());
    // Stops the pass once the hostile server has seen four requests; only the INT64_MAX row gets
    // that far.
    const TPassEnd result = run(in, fx.standIn->baseUrl() + "/uploadtool/parts/autoSyncPartStockByTool",
                                [&hostile] { return hostile.requestCount() >= 4; });
    QCOMPARE(int(result), end);
    QCOMPARE(hostile.requestCount(), pageRequests);
    QList<int> sizes;
    for (const auto &u : endpoint->uploads())
        sizes << int(u.items.size());
    QCOMPARE(sizes, uploaded);
    QVERIFY(endpoint->validationErrors().isEmpty());
}

// One element's item for chosen price fields, rates and show types.
void TestNetQuarnPass::items_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QString>("platField");
    QTest::addColumn<QString>("circleField");
    QTest::addColumn<QStringList>("expected"); // key=value of the item in order; empty: the pass fails

    const QByteArray prices =
        R"("partsInfoExpandPrice":{"saleprice1":"1.5","saleprice2":"7","saleprice3":"10","saleprice4":"","saleprice5":"3"})";
    // Price 10 × rate 2 = 20, money 20 × stock 4 = 80, circle price SalePrice2 7 × rate 3 = 21.
    QTest::newRow("saleprice3 10 x rate 2 x stock 4")
        << QByteArray(R"({"partno":"A1","stockamount":"4",)" + prices + "}") << "SalePrice3"
        << "SalePrice2" << QStringList{"shopno=S0001",          "partno=A1",           "stockshowtype=1", "amount=4",
                                       "issaling=-1",           "platpriceshowtype=0", "price=20",        "money=80",
                                       "circlepriceshowtype=0", "circleprice=21"};
    // An empty chosen price reads as 0, giving price, money and circle price of 0.
    QTest::newRow("saleprice3 empty")
        << QByteArray(R"({"partno":"A1","stockamount":"4","partsInfoExpandPrice":{"saleprice3":""}})") << "SalePrice3"
        << "" << QStringList{"shopno=S0001",          "partno=A1",           "stockshowtype=1", "amount=4",
                             "issaling=-1",           "platpriceshowtype=0", "price=0",         "money=0",
                             "circlepriceshowtype=0", "circleprice=0"};
    // With no price field chosen, prices are 0 and the stock text "2.50" is passed through
    // unchanged.
    QTest::newRow("no price chosen, stock as received")
        << QByteArray(R"({"partno":"A1","stockamount":"2.50",)" + prices + "}") << ""
        << ""
        << QStringList{"shopno=S0001",        "partno=A1", "stockshowtype=1", "amount=2.50",           "issaling=-1",
                       "platpriceshowtype=0", "price=0",   "money=0",         "circlepriceshowtype=0", "circleprice=0"};
    // A non-object price block fails the pass even when no price field is chosen.
    QTest::newRow("prices not an object, no price chosen")
        << QByteArray(R"({"partno":"A1","stockamount":"2","partsInfoExpandPrice":null})") << ""
        << "" << QStringList{};
    QTest::newRow("stock empty") << QByteArray(R"({"partno":"A1","stockamount":"",)" + prices + "}") << ""
                                 << "" << QStringList{};
    QTest::newRow("price NaN")
        << QByteArray(R"({"partno":"A1","stockamount":"1","partsInfoExpandPrice":{"saleprice1":"nan"}})")
        << "SalePrice1"
        << "" << QStringList{};
    // 1e308 × rate 2 = 2e308 exceeds the largest double, and the pass fails rather than uploading
    // it.
    QTest::newRow("price beyond a double")
        << QByteArray(R"({"partno":"A1","stockamount":"1","partsInfoExpandPrice":{"saleprice1":"1e308"}})")
        << "SalePrice1"
        << "" << QStringList{};
    QTest::newRow("price not a number")
        << QByteArray(R"({"partno":"A1","stockamount":"1","partsInfoExpandPrice":{"saleprice1":"abc"}})")
        << "SalePrice1"
        << "" << QStringList{};
}

void TestNetQuarnPass::items()
{
    QFETCH(QByteArray, element);
    QFETCH(QString, platField);
    QFETCH(QString, circleField);
    QFETCH(QStringList, expected);

    HostedFixture fx;
    // The first page request gets this one-element page; the pass ends there because the total is
    // 1.
    fx.hosted->failNext("PartsInfo/findPageVynPartsInfo.do",
                        HttpResponse::json(R"({"success":true,"msg":"","total":1,"root":[)" + element + "]}"));
    TNetQuarnPassInput in = input(fx);
    in.PlatPriceField = platField;
    in.CirclePriceField = circleField;
    in.SyncPlatPriceRate = 2;
    in.SyncCirclePriceRate = 3;
    in.SyncStockAmountType = ShowTypeHide;
    auto *endpoint = AutoSyncEndpoint::of(fx.standIn.get());
    const TPassEnd result = run(in, fx.standIn->baseUrl() + "/uploadtool/parts/autoSyncPartStockByTool");
    // A bad element fails the whole pass before any upload request reaches the endpoint.
    if (expected.isEmpty()) {
        QCOMPARE(int(result), int(TPassEnd::Failed));
        QCOMPARE(endpoint->requestCount(), 0);
        return;
    }
    QCOMPARE(int(result), int(TPassEnd::Completed));
    const auto uploads = endpoint->uploads();
    QCOMPARE(uploads.size(), 1);
    QStringList got;
    // Compares the first item's key/value pairs in the order they were sent.
    for (const auto &p : uploads.first().items.first().pairs)
        got << p.first + "=" + p.second;
    QCOMPARE(got, expected);
}

// The pass on the thread: the first pass at once, a bad reply ends that pass only, the next
// pass comes after the period and is uploaded again.
void TestNetQuarnPass::threadRunsPassesAndSurvivesErrors()
{
    HostedFixture fx;
    fx.hosted->generateParts(30);
    auto *endpoint = AutoSyncEndpoint::of(fx.standIn.get());
    // The first pass's page request gets garbage, so that pass fails while the thread keeps
    // running.
    fx.hosted->failNext("PartsInfo/findPageVynPartsInfo.do", HostedService::garbage());

    TTimerThread thread("S0001", "demo", "Q1001", "demo", "demo123");
    thread.FIntervalPeriod = 300;
    thread.FSoftType = SoftTypeNetQuarn;
    thread.FCompNo = "C01";
    thread.FStockNo = "K01";
    thread.FLoginUrl = fx.hosted->accountBaseUrl("Q1001");
    thread.FPlatPriceField = "SalePrice1";
    thread.FSyncPlatPriceRate = 1;
    thread.start();
    // Waits for the failed pass, then for two uploads from later passes, which shows the thread
    // kept going after the error.
    QTRY_VERIFY_WITH_TIMEOUT(thread.passesFailed() >= 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(endpoint->uploads().size() >= 2, 15000);
    QVERIFY(thread.isRunning());
    // The failed pass plus the two uploaded ones make at least three started passes.
    QVERIFY(thread.passesStarted() >= 3);
    // Interrupting and waiting ensures the thread has stopped before the fixture is destroyed at
    // the end of the test.
    thread.requestInterruption();
    QVERIFY(thread.wait(5000));

    const auto requests = fx.hosted->received("PartsInfo/findPageVynPartsInfo.do");
    // The thread's FStockNo reaches the page request, unlike `input`, which leaves stockno empty.
    QCOMPARE(HostedFixture::field(requests.last(), "stockno"), QString("K01"));
    int matching = 0;
    // Only parts in state 0 or 1 are expected in an upload; all 30 parts fit in one page, so that
    // count must equal the first upload's size.
    for (const auto &p : fx.hosted->parts())
        matching += (p.state == 0 || p.state == 1) ? 1 : 0;
    QCOMPARE(int(endpoint->uploads().first().items.size()), matching);
    QVERIFY(endpoint->validationErrors().isEmpty());
}

QTEST_MAIN(TestNetQuarnPass)
#include "tst_net_quarn_pass.moc"
