/*
 * Drives the parts search window against a hosted test service that HostedFixture sets up, and
 * checks what the window sends, shows and stores. Each test builds a fixture, opens a window
 * (which at once asks for the company list and then the warehouse list of the chosen company),
 * sets criteria widgets by object name, triggers the search action, and then inspects the requests
 * the service recorded, the grid model, the pager edits, the message boxes shown and the rows
 * staged into "Data.db". Data-driven cases pair each `_data` function with its runner through
 * QFETCH. `failNext` replaces only the next reply of one endpoint, whether that reply is an error,
 * a hang or a well-formed JSON page. GlobalLoginUrl and GlobalQuarnNo are process-wide values that
 * some tests overwrite.
 */
#include "HostedFixture.h"
#include "HostileServer.h"
#include "UploadEndpoints.h"
#include "uComboValue.h"
#include "uMessageBox.h"
#include "uPartGrid.h"
#include "uSearchTargetDataForNetQuarn.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTest>
#include <QToolButton>
#include <QUrl>

using StandIn::HostedService;
using StandIn::HttpResponse;

// Each private slot is one QtTest case. A slot ending in `_data` supplies the rows for the slot of
// the same name without it.
class TestSearchNetQuarn : public QObject
{
    Q_OBJECT
private slots:
    void opening();
    void pageRequest_data();
    void pageRequest();
    void stateFilters_data();
    void stateFilters();
    void display_data();
    void display();
    void pagerBounds();
    void pagesThatAreRefused_data();
    void pagesThatAreRefused();
    void inflatedTotals_data();
    void inflatedTotals();
    void salePriceTexts_data();
    void salePriceTexts();
    void replyLongerThanThePage();
    void accountNumberIsEncoded_data();
    void accountNumberIsEncoded();
    void companyListFails_data();
    void companyListFails();
    void hostileService_data();
    void hostileService();
    void perPageEnterGoesToPageOne();
    void companyChange();
    void emptyCompanyList();
    void refusedAndFailedPages_data();
    void refusedAndFailedPages();
    void badElementStagesNothing();
    void samePageStagedTwice();
    void selectionFollowsTheTicks();
    void clearSearch();
    void noBaseUrlStopsTheSearch();
    void escapeKeepsTheWindowOpen();

private:
    using Window = TFrmSearchTargetDataForNetQuarn;
    // Shows the window because several cases need real widget geometry and focus, such as header
    // clicks and key clicks. Building the window sends the company and warehouse list requests.
    // The unique_ptr destroys the window when the test scope ends.
    static std::unique_ptr<Window> openWindow()
    {
        auto w = std::make_unique<Window>();
        w->show();
        return w;
    }
    // Finds a descendant by objectName. qFatal aborts the whole run instead of failing one case,
    // so a renamed widget stops every test at once rather than showing up as scattered comparison
    // failures.
    template <class T> static T *child(Window &w, const char *name)
    {
        T *c = w.findChild<T *>(QString::fromLatin1(name));
        if (!c)
            qFatal("no %s", name);
        return c;
    }
    // Runs the search through the same action the toolbar uses, so the window's own validation and
    // request path are exercised.
    static void search(Window &w) { child<QAction>(w, "actStartSearch")->trigger(); }
};

void TestSearchNetQuarn::opening()
{
    // The fixture's default data gives two companies (C01, C02) and two warehouses for the first
    // company; the counts below depend on that.
    HostedFixture fx;
    auto w = openWindow();
    QCOMPARE(w->windowTitle(), QString("查询目标数据"));
    QVERIFY(w->windowState() & Qt::WindowMaximized);
    QVERIFY(!w->findChild<QAction *>("actFieldConfig"));
    auto *state = child<QComboBox>(*w, "rzCmbVynSyncState");
    QCOMPARE(state->currentText(), QString("未同步"));
    QCOMPARE(state->itemText(5), QString("未同步或未上架"));

    auto *companies = child<QComboBox>(*w, "rzCmbPriceFrom");
    auto *stocks = child<QComboBox>(*w, "rzCmbStockFrom");
    // Index 1 is the second company, whose value is C02. Combo::ValueAt reads the stored value,
    // not the caption.
    QCOMPARE(companies->count(), 2);
    QCOMPARE(companies->currentText(), QString("总公司"));
    QCOMPARE(Combo::ValueAt(companies, 1), QString("C02"));
    // Three warehouse entries: an "all warehouses" entry with an empty value at index 0, then two
    // warehouses. The empty value is what later appears as "stockno=" in page requests.
    QCOMPARE(stocks->count(), 3);
    QCOMPARE(stocks->currentText(), QString("全部仓库总数量"));
    QCOMPARE(Combo::ValueAt(stocks, 0), QString());
    QCOMPARE(Combo::ValueAt(stocks, 2), QString("K02"));
    // the warehouse list of the first company, with the account in the query
    const auto asked = fx.hosted->received("Other/getStockInfo.do");
    // Exactly one warehouse request is expected during opening, for the first company C01. The
    // account number rides in the query string, not in the form fields.
    QCOMPARE(asked.size(), 1);
    QCOMPARE(HostedFixture::field(asked.first(), "compno"), QString("C01"));
    QCOMPARE(asked.first().queryItem("quarnno"), QByteArray("Q1001"));
    QVERIFY(fx.hosted->validationErrors().isEmpty());

    // the grid's fixed columns, the state code not among them
    const auto columns = w->grid()->partModel()->columns();
    // 21 fixed columns, with the state description at index 1 and the fifth price as the last one.
    QCOMPARE(columns.size(), 21);
    QCOMPARE(columns[1].field, QString("VynSyncStateDesc"));
    QCOMPARE(columns[20].title, QString("价格5"));
    // The footer of the state column starts at zero before any search. `display` relies on this
    // footer being written by a successful search.
    QCOMPARE(w->grid()->footerText("VynSyncStateDesc"), QString("记录数：0"));
    // Opening the window alone creates the staging database in the working directory.
    QVERIFY(QFileInfo::exists(QDir(fx.cwd.path()).filePath("Data.db")));

    // a warehouse request that fails leaves the first entry unselected
    fx.hosted->failNext("Other/getStockInfo.do", HostedService::errorStatus());
    auto again = openWindow();
    auto *stocks2 = child<QComboBox>(*again, "rzCmbStockFrom");
    QCOMPARE(stocks2->count(), 1);
    QCOMPARE(stocks2->currentIndex(), -1);
    QVERIFY(Msg::ShownTexts().isEmpty());
}

// What the page request carries for the criteria as typed.
void TestSearchNetQuarn::pageRequest_data()
{
    QTest::addColumn<QStringList>("edits"); // objectName=text
    QTest::addColumn<QString>("state");     // item of the state filter
    QTest::addColumn<int>("stock");         // index in the warehouse list
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("perPage");
    QTest::addColumn<QStringList>("expected"); // name=value in order; "*" marks a UTF-8 / 8bit field

    // Page 1 gives start = (1 - 1) × 50 = 0. With state "全部" no vynsyncstate field is sent at all.
    QTest::newRow("empty criteria, all states") << QStringList{} << "全部" << 0 << "1"
                                                << "50" << QStringList{"stockno=", "compno=C01", "start=0", "limit=50"};
    // The second state item is sent as code 0, and it is the only field sent as UTF-8 here.
    QTest::newRow("not synchronised") << QStringList{} << "未同步" << 0 << "1"
                                      << "50"
                                      << QStringList{"*vynsyncstate=0", "stockno=", "compno=C01", "start=0",
                                                     "limit=50"};
    // Leading and trailing blanks are trimmed; a brand made only of blanks is left out entirely.
    // Warehouse index 1 selects K01.
    QTest::newRow("blanks trimmed, blank only left out")
        << QStringList{"rzEditPartNo= QP0001 ", "rzEditBrand=   ", "rzEditPartName=\t刹车片 "} << "全部" << 1 << "1"
        << "50"
        << QStringList{"*partno=QP0001", "*partname=刹车片", "stockno=K01", "compno=C01", "start=0", "limit=50"};
    // U+3000 and U+00A0 survive, while control characters (\x01, \x1F, \t, \r, \n) are trimmed. A
    // brand made only of control characters is dropped like a blank one.
    QTest::newRow("full-width blanks kept, control characters trimmed")
        << QStringList{QStringLiteral("rzEditPartNo=\u3000QP1\u3000"), "rzEditBrand=\x01\x1F\t",
                       QStringLiteral("rzEditPartName=\x01\u00A0滤\r\n")}
        << "全部" << 0 << "1"
        << "50"
        << QStringList{QStringLiteral("*partno=\u3000QP1\u3000"),
                       QStringLiteral("*partname=\u00A0滤"),
                       "stockno=",
                       "compno=C01",
                       "start=0",
                       "limit=50"};
    // The request order is fixed by the window, not by the order the edits are filled in. The
    // sixth state item maps to code 4, and warehouse index 2 selects K02. Fields are compared by
    // exact name.
    QTest::newRow("every criterion in order")
        << QStringList{"rzEditStandard=GB1",   "rzEditPartSpec=规格1", "rzEditMake=原厂",
                       "rzEditArea=上海",      "rzEditBrand=博世",     "rzEditPartUniversalMode=丰田",
                       "rzEditPartModel=大众", "rzEditOeNo=OE5",       "rzEditPartUniversalNum=UN-1",
                       "rzEditPartNum=PN",     "rzEditPartName=滤",    "rzEditPartNo=QP"}
        << "未同步或未上架" << 2 << "1"
        << "50"
        << QStringList{"*partno=QP",
                       "*vynsyncstate=4",
                       "*partname=滤",
                       "*partnum=PN",
                       "*partuniversalnum=UN-1",
                       "*oeno=OE5",
                       "*modename=大众",
                       "*partuniversalmode =丰田",
                       "*brand=博世",
                       "*area=上海",
                       "*make=原厂",
                       "*partspec=规格1",
                       "*standard=GB1",
                       "stockno=K02",
                       "compno=C01",
                       "start=0",
                       "limit=50"};
    // Page 3 at 50 a page gives start = (3 - 1) × 50 = 100.
    QTest::newRow("page 3 of 50") << QStringList{} << "全部" << 0 << "3"
                                  << "50" << QStringList{"stockno=", "compno=C01", "start=100", "limit=50"};
    // " 2 " is trimmed to page 2, and 7 rows a page gives start = (2 - 1) × 7 = 7 and limit = 7.
    QTest::newRow("page 2 of 7, blank page text") << QStringList{} << "全部" << 0 << " 2 "
                                                  << "7" << QStringList{"stockno=", "compno=C01", "start=7", "limit=7"};
}

void TestSearchNetQuarn::pageRequest()
{
    QFETCH(QStringList, edits);
    QFETCH(QString, state);
    QFETCH(int, stock);
    QFETCH(QString, page);
    QFETCH(QString, perPage);
    QFETCH(QStringList, expected);

    HostedFixture fx;
    auto w = openWindow();
    for (const QString &e : edits)
        child<QLineEdit>(*w, e.section('=', 0, 0).toLatin1())->setText(e.section('=', 1));
    auto *filter = child<QComboBox>(*w, "rzCmbVynSyncState");
    // findText returns -1 for an unknown caption, which would leave the combo with no selection;
    // every caption in the data exists in the list.
    filter->setCurrentIndex(filter->findText(state));
    child<QComboBox>(*w, "rzCmbStockFrom")->setCurrentIndex(stock);
    child<QLineEdit>(*w, "rzEditPageIndex")->setText(page);
    child<QLineEdit>(*w, "rzEditPerPageRowCount")->setText(perPage);
    search(*w);

    // Exactly one page request per search. The account number stays in the query while the
    // criteria go in the form fields.
    const auto pages = fx.hosted->received("PartsInfo/findPageVynPartsInfo.do");
    QCOMPARE(pages.size(), 1);
    QCOMPARE(pages.first().queryItem("quarnno"), QByteArray("Q1001"));
    QStringList sent;
    // Each form field is rendered as name=value, prefixed with "*" when sent as UTF-8. The ordered
    // list comparison below therefore checks names, values, encoding and order together.
    for (const auto &f : HostedFixture::fields(pages.first()))
        sent << (f.utf8 ? "*" : "") + f.name + "=" + f.value;
    QCOMPARE(sent, expected);
    // The service checks each request it receives; its complaints are joined into the failure text
    // so a wrong request explains itself.
    QVERIFY2(fx.hosted->validationErrors().isEmpty(), qPrintable(fx.hosted->validationErrors().join('|')));
    QVERIFY2(Msg::ShownTexts().isEmpty(), qPrintable(Msg::ShownTexts().join('|')));
}

// The service filters by the state value; the rows shown carry the states it returned.
void TestSearchNetQuarn::stateFilters_data()
{
    // Index into the state combo, and the set of state codes the rows on the page may carry.
    QTest::addColumn<int>("index");
    QTest::addColumn<QList<int>>("states");
    QTest::newRow("全部") << 0 << QList<int>{0, 1, 2, 3};
    QTest::newRow("未同步") << 1 << QList<int>{0};
    QTest::newRow("未上架") << 2 << QList<int>{1};
    QTest::newRow("已上架") << 3 << QList<int>{2};
    QTest::newRow("已下架") << 4 << QList<int>{3};
    // The last item combines two states, so its rows may carry code 0 or 1.
    QTest::newRow("未同步或未上架") << 5 << QList<int>{0, 1};
}

void TestSearchNetQuarn::stateFilters()
{
    QFETCH(int, index);
    QFETCH(QList<int>, states);
    HostedFixture fx;
    auto w = openWindow();
    child<QComboBox>(*w, "rzCmbVynSyncState")->setCurrentIndex(index);
    // 200 rows a page so that the first page holds every state the filter allows.
    child<QLineEdit>(*w, "rzEditPerPageRowCount")->setText("200");
    search(*w);
    const TPartGridModel *model = w->gridModel();
    QCOMPARE(model->partRowCount(), 200);
    QSet<int> seen;
    for (const TPartRow &r : model->rows()) {
        // Every row's state must be one the filter allows, and its description must equal the
        // caption for that code.
        QVERIFY2(states.contains(r.VynSyncState), qPrintable(r.PartNo));
        QCOMPARE(r.VynSyncStateDesc, SyncState::caption(r.VynSyncState));
        seen.insert(r.VynSyncState);
    }
    // Every allowed state appears at least once, so a filter that drops one of two combined states
    // is caught.
    QCOMPARE(seen.size(), states.size());
    int expectedTotal = 0;
    // The total shown is the service's count of matching parts, recomputed here from the fixture's
    // part list.
    for (const auto &p : fx.hosted->parts())
        expectedTotal += states.contains(p.state) ? 1 : 0;
    QCOMPARE(child<QLineEdit>(*w, "rzEditRowCount")->text(), QString::number(expectedTotal));
}

void TestSearchNetQuarn::display_data()
{
    QTest::addColumn<int>("parts");
    QTest::addColumn<QString>("partNo");
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("pageCount");
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("total");
    QTest::addColumn<bool>("firstPrev");
    QTest::addColumn<bool>("nextLast");
    QTest::addColumn<QString>("footer");
    // 120 parts: page count ceil(120 / 50) = 3, and page 3 holds 120 - 100 = 20 rows numbered 101
    // to 120.
    QTest::newRow("total 120, page 3") << 120 << ""
                                       << "3" << 20 << "3"
                                       << "101--120"
                                       << "120" << true << true << "记录数：120";
    QTest::newRow("total 120, page 1") << 120 << ""
                                       << "1" << 50 << "3"
                                       << "1--50"
                                       << "120" << false << true << "记录数：120";
    // A part number that matches nothing gives total 0, page count 0 and region "1--0" (first row
    // 1, last row 0 + 0). The footer keeps the text set before the search.
    QTest::newRow("total 0") << 120 << "nothing-matches"
                             << "1" << 0 << "0"
                             << "1--0"
                             << "0" << false << false << "记录数：7";
    // 30 parts fit on one page, so both button pairs are disabled.
    QTest::newRow("total 30, one page") << 30 << ""
                                        << "1" << 30 << "1"
                                        << "1--30"
                                        << "30" << false << false << "记录数：30";
}

void TestSearchNetQuarn::display()
{
    QFETCH(int, parts);
    QFETCH(QString, partNo);
    QFETCH(QString, page);
    QFETCH(int, rows);
    QFETCH(QString, pageCount);
    QFETCH(QString, region);
    QFETCH(QString, total);
    QFETCH(bool, firstPrev);
    QFETCH(bool, nextLast);
    QFETCH(QString, footer);

    HostedFixture fx;
    fx.hosted->generateParts(parts);
    auto w = openWindow();
    // Presets the footer so each case shows whether the search rewrote it; the case with total 0
    // expects this text unchanged.
    w->grid()->setFooterText("VynSyncStateDesc", "记录数：7");
    child<QComboBox>(*w, "rzCmbVynSyncState")->setCurrentIndex(0);
    child<QLineEdit>(*w, "rzEditPartNo")->setText(partNo);
    child<QLineEdit>(*w, "rzEditPageIndex")->setText(page);
    search(*w);
    QVERIFY2(Msg::ShownTexts().isEmpty(), qPrintable(Msg::ShownTexts().join('|')));
    QCOMPARE(w->gridModel()->partRowCount(), rows);
    QCOMPARE(child<QLineEdit>(*w, "rzEditPageCount")->text(), pageCount);
    QCOMPARE(child<QLineEdit>(*w, "rzEditCurRowNoRegion")->text(), region);
    QCOMPARE(child<QLineEdit>(*w, "rzEditRowCount")->text(), total);
    QCOMPARE(child<QToolButton>(*w, "rzToolBtnFirstPage")->isEnabled(), firstPrev);
    QCOMPARE(child<QToolButton>(*w, "rzToolBtnPrevPage")->isEnabled(), firstPrev);
    QCOMPARE(child<QToolButton>(*w, "rzToolBtnNextPage")->isEnabled(), nextLast);
    QCOMPARE(child<QToolButton>(*w, "rzToolBtnLastPage")->isEnabled(), nextLast);
    QCOMPARE(w->grid()->footerText("VynSyncStateDesc"), footer);
    if (rows > 0) {
        const TPartRow &first = w->gridModel()->row(0);
        // Row numbers continue across pages at the default 50 a page: page 3 starts at (3 - 1) ×
        // 50 + 1 = 101.
        QCOMPARE(first.RowNo.toInt(), (page.toInt() - 1) * 50 + 1);
        QVERIFY(!first.SalePrice3.isEmpty());
    }
}

// A page that is no integer, or whose rows cannot be numbered, is never asked for.
void TestSearchNetQuarn::pagesThatAreRefused_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("perPage");
    QTest::addColumn<QString>("message");
    // The message quotes the trimmed text "2x", not the raw input " 2x ".
    QTest::newRow("not an integer") << " 2x "
                                    << "50"
                                    << "“2x”不是有效的整数！";
    // The start row (10^18 - 2) × (10^18 - 1) is far beyond the qint64 range.
    QTest::newRow("page and rows 10^18 - 1") << "999999999999999999"
                                             << "999999999999999999"
                                             << "页码“999999999999999999”超出范围！";
    // Start 9 × (10^18 - 1) still fits in qint64, but the page's last row 10 × (10^18 - 1) =
    // 9999999999999999990 exceeds INT64_MAX, so the page is refused.
    QTest::newRow("page 10 of 10^18 - 1 rows") << "10"
                                               << "999999999999999999"
                                               << "页码“10”超出范围！";
    // (10^18 - 2) × 50 is about 5 × 10^19, beyond INT64_MAX.
    QTest::newRow("page 10^18 - 1 of 50") << "999999999999999999"
                                          << "50"
                                          << "页码“999999999999999999”超出范围！";
}

void TestSearchNetQuarn::pagesThatAreRefused()
{
    QFETCH(QString, page);
    QFETCH(QString, perPage);
    QFETCH(QString, message);
    HostedFixture fx;
    fx.hosted->generateParts(10);
    auto w = openWindow();
    child<QLineEdit>(*w, "rzEditPageIndex")->setText(page);
    child<QLineEdit>(*w, "rzEditPerPageRowCount")->setText(perPage);
    search(*w);
    QCOMPARE(Msg::ShownTexts(), QStringList{message});
    // The refusal is a standard error box, and no page request reaches the service.
    QCOMPARE(Msg::ShownMessages().first().kind, Msg::Kind::StandardError);
    QCOMPARE(fx.hosted->received("PartsInfo/findPageVynPartsInfo.do").size(), 0);

    // the largest page that still fits is asked for
    Msg::ClearShown();
    // Page 9 of 10^18 - 1 rows: start 8 × (10^18 - 1) = 7999999999999999992, and the last row 9 ×
    // (10^18 - 1) = 8999999999999999991 still fits in qint64.
    child<QLineEdit>(*w, "rzEditPageIndex")->setText("9");
    child<QLineEdit>(*w, "rzEditPerPageRowCount")->setText("999999999999999999");
    search(*w);
    QVERIFY2(Msg::ShownTexts().isEmpty(), qPrintable(Msg::ShownTexts().join('|')));
    const auto asked = fx.hosted->received("PartsInfo/findPageVynPartsInfo.do");
    QCOMPARE(asked.size(), 1);
    QCOMPARE(HostedFixture::field(asked.first(), "start"), QString("7999999999999999992"));
    // With 10 parts the page is empty, so the region reads start + 1 -- start + 0.
    QCOMPARE(child<QLineEdit>(*w, "rzEditCurRowNoRegion")->text(), QString("7999999999999999993--7999999999999999992"));
}

namespace
{

// One page element with these members of "partsInfoExpandPrice" (JSON text inside the braces).
QByteArray element(int rowNo, const QByteArray &prices)
{
    // Builds the element as raw JSON text. The part number is "P" followed by the row number,
    // stock is the string "2", and the state is 0. `prices` is spliced in as is, so it may be
    // empty or malformed.
    return R"({"rowno":)" + QByteArray::number(rowNo) + R"(,"partno":"P)" + QByteArray::number(rowNo) +
           R"(","stockamount":"2","partsInfoExpandPrice":{)" + prices +
           R"(},"vynsyncstate":0,"vynsyncstatedesc":"未同步"})";
}

QByteArray pageReply(const QByteArray &total, const QList<QByteArray> &elements)
{
    // Joins the elements with commas. The total is inserted as raw bytes, so a case can send
    // numbers at or beyond the qint64 range, or negative ones, exactly as written.
    QByteArray root;
    for (const QByteArray &e : elements)
        root += (root.isEmpty() ? "" : ",") + e;
    return R"({"success":true,"msg":"","total":)" + total + R"(,"root":[)" + root + "]}";
}

// All five price levels as numeric strings; used as the well-formed baseline element.
const QByteArray allPrices = R"("saleprice1":"1","saleprice2":"2","saleprice3":"3","saleprice4":"4","saleprice5":"5")";

} // namespace

// A total that a service inflates is shown as it came; its page count never wraps.
void TestSearchNetQuarn::inflatedTotals_data()
{
    QTest::addColumn<QByteArray>("total");
    QTest::addColumn<QString>("perPage");
    QTest::addColumn<QString>("pageCount");
    QTest::addColumn<bool>("nextLast");
    // Page count is ceil(total / perPage) without wrapping: INT64_MAX / 50 =
    // 184467440737095516.14..., rounded up to 184467440737095517. Adding perPage - 1 to the total
    // before dividing would overflow here.
    QTest::newRow("INT64_MAX, 50 a page") << QByteArray("9223372036854775807") << "50"
                                          << "184467440737095517" << true;
    // At 1 row a page the page count equals the total itself.
    QTest::newRow("INT64_MAX, 1 a page") << QByteArray("9223372036854775807") << "1"
                                         << "9223372036854775807" << true;
    // 10^12 / 50 = 2 × 10^10 pages exactly.
    QTest::newRow("10^12, 50 a page") << QByteArray("1000000000000") << "50"
                                      << "20000000000" << true;
    // A negative total gives 0 pages and disables the next button. The total edit still shows "-5"
    // as received.
    QTest::newRow("below 0") << QByteArray("-5") << "50"
                             << "0" << false;
}

void TestSearchNetQuarn::inflatedTotals()
{
    QFETCH(QByteArray, total);
    QFETCH(QString, perPage);
    QFETCH(QString, pageCount);
    QFETCH(bool, nextLast);
    HostedFixture fx;
    auto w = openWindow();
    child<QLineEdit>(*w, "rzEditPerPageRowCount")->setText(perPage);
    // failNext here returns a successful page; it only replaces the next reply of this endpoint.
    fx.hosted->failNext("PartsInfo/findPageVynPartsInfo.do",
                        HttpResponse::json(pageReply(total, {element(1, allPrices)})));
    search(*w);
    QVERIFY2(Msg::ShownTexts().isEmpty(), qPrintable(Msg::ShownTexts().join('|')));
    QCOMPARE(child<QLineEdit>(*w, "rzEditPageCount")->text(), pageCount);
    // The total is shown as the service's text, even when it is as large as INT64_MAX.
    QCOMPARE(child<QLineEdit>(*w, "rzEditRowCount")->text(), QString::fromLatin1(total));
    QCOMPARE(child<QLineEdit>(*w, "rzEditCurRowNoRegion")->text(), QString("1--1"));
    QCOMPARE(child<QToolButton>(*w, "rzToolBtnNextPage")->isEnabled(), nextLast);
}

// Unused price levels come empty, null or not at all and read as 0; a price that is no number
// still refuses the page.
void TestSearchNetQuarn::salePriceTexts_data()
{
    QTest::addColumn<QByteArray>("prices");
    QTest::addColumn<QStringList>("expected"); // SalePrice1..5; empty: the page is refused
    // Each case puts the tested prices in the second element only; the first element stays
    // well-formed.
    QTest::newRow("all given") << allPrices << QStringList{"1", "2", "3", "4", "5"};
    QTest::newRow("saleprice5 empty")
        << QByteArray(R"("saleprice1":"1.5","saleprice2":"2","saleprice3":"3","saleprice4":"4","saleprice5":"")")
        << QStringList{"1.5", "2", "3", "4", "0"};
    // Prices may be JSON numbers as well as strings. Null and all-blank strings read as 0.
    QTest::newRow("saleprice4 null, saleprice5 blanks")
        << QByteArray(R"("saleprice1":1,"saleprice2":2,"saleprice3":3,"saleprice4":null,"saleprice5":"  ")")
        << QStringList{"1", "2", "3", "0", "0"};
    QTest::newRow("only saleprice1") << QByteArray(R"("saleprice1":"8")") << QStringList{"8", "0", "0", "0", "0"};
    // An empty price object reads all five levels as 0.
    QTest::newRow("none at all") << QByteArray() << QStringList{"0", "0", "0", "0", "0"};
    // Text that is not a number rejects the whole page, not only this element.
    QTest::newRow("saleprice5 not a number")
        << QByteArray(R"("saleprice1":"1","saleprice2":"2","saleprice3":"3","saleprice4":"4","saleprice5":"abc")")
        << QStringList{};
    // "inf" is refused like any other non-number, so infinite values never reach the grid.
    QTest::newRow("saleprice2 infinite") << QByteArray(R"("saleprice1":"1","saleprice2":"inf")") << QStringList{};
}

void TestSearchNetQuarn::salePriceTexts()
{
    QFETCH(QByteArray, prices);
    QFETCH(QStringList, expected);
    HostedFixture fx;
    auto w = openWindow();
    fx.hosted->failNext("PartsInfo/findPageVynPartsInfo.do",
                        HttpResponse::json(pageReply("2", {element(1, allPrices), element(2, prices)})));
    search(*w);
    // An empty expected list marks a refusal. The message names the element's position (2) and
    // begins with the price field, the grid is left empty and nothing is staged, so even the good
    // first element is dropped.
    if (expected.isEmpty()) {
        QCOMPARE(Msg::ShownMessages().size(), 1);
        QCOMPARE(Msg::ShownMessages().first().kind, Msg::Kind::StandardError);
        QVERIFY2(Msg::ShownTexts().first().startsWith("第2条配件数据有误：saleprice"),
                 qPrintable(Msg::ShownTexts().first()));
        QCOMPARE(w->gridModel()->partRowCount(), 0);
        QCOMPARE(fx.stagedCount(), 0);
        return;
    }
    QVERIFY2(Msg::ShownTexts().isEmpty(), qPrintable(Msg::ShownTexts().join('|')));
    QCOMPARE(w->gridModel()->partRowCount(), 2);
    const TPartRow &r = w->gridModel()->row(1);
    QCOMPARE((QStringList{r.SalePrice1, r.SalePrice2, r.SalePrice3, r.SalePrice4, r.SalePrice5}), expected);
    // The staged row stores prices as numbers: "1.5" is compared as SalePrice1 = 1.5 and an absent
    // price as SalePrice5 = 0. arg fills %1 and %2 in order.
    QCOMPARE(
        fx.stagedCount(QString("PartNo = 'P2' and SalePrice1 = %1 and SalePrice5 = %2").arg(expected[0], expected[4])),
        1);
}

// A reply that holds more rows than the page asked for puts only the page into the grid and
// into "Data.db".
void TestSearchNetQuarn::replyLongerThanThePage()
{
    HostedFixture fx;
    auto w = openWindow();
    child<QLineEdit>(*w, "rzEditPerPageRowCount")->setText("20");
    QList<QByteArray> elements;
    for (int i = 1; i <= 90; ++i)
        elements << element(i, allPrices);
    // 90 elements for a 20-row page; the reply's total is also 90.
    fx.hosted->failNext("PartsInfo/findPageVynPartsInfo.do", HttpResponse::json(pageReply("90", elements)));
    search(*w);
    QVERIFY2(Msg::ShownTexts().isEmpty(), qPrintable(Msg::ShownTexts().join('|')));
    // Only the first 20 elements are kept: the last grid row is P20, and exactly 20 rows are
    // staged.
    QCOMPARE(w->gridModel()->partRowCount(), 20);
    QCOMPARE(w->gridModel()->row(19).PartNo, QString("P20"));
    QCOMPARE(fx.stagedCount(), 20);
    QCOMPARE(child<QLineEdit>(*w, "rzEditCurRowNoRegion")->text(), QString("1--20"));
    // The page count comes from the total: ceil(90 / 20) = 5.
    QCOMPARE(child<QLineEdit>(*w, "rzEditPageCount")->text(), QString("5"));
}

// An account number with the query's own characters stays one value of every account request.
void TestSearchNetQuarn::accountNumberIsEncoded_data()
{
    QTest::addColumn<QString>("quarnNo");
    // '&', '=' and '#' would split the query or cut it off if they were sent unescaped.
    QTest::newRow("ampersand, equals and fragment") << "Q1&admin=1#frag";
    // A blank, a '+' and non-ASCII text must all be percent-encoded; '+' must not be read as a
    // blank.
    QTest::newRow("blank, plus and Chinese") << "Q 2+华南";
    // A literal '%' must itself be encoded, so "%41" is not read as an escape sequence.
    QTest::newRow("percent") << "Q%41";
}

void TestSearchNetQuarn::accountNumberIsEncoded()
{
    QFETCH(QString, quarnNo);
    HostedFixture fx;
    // Registers an account under the odd number so the service answers requests made with it. The
    // globals are set before opening because the opening requests use them.
    fx.hosted->addAccount({quarnNo, "demo", "demo123", true, {}});
    GlobalLoginUrl = fx.hosted->accountBaseUrl(quarnNo);
    GlobalQuarnNo = quarnNo;
    auto w = openWindow();
    search(*w);
    QVERIFY2(fx.hosted->validationErrors().isEmpty(), qPrintable(fx.hosted->validationErrors().join('|')));
    QVERIFY2(Msg::ShownTexts().isEmpty(), qPrintable(Msg::ShownTexts().join('|')));
    QCOMPARE(w->gridModel()->partRowCount(), 50);
    // The query must be exactly this one item, encoded as QUrl::toPercentEncoding does, with
    // nothing else added.
    const QByteArray query = "quarnno=" + QUrl::toPercentEncoding(quarnNo);
    for (const char *endpoint :
         {"Company/getallcompany.do", "Other/getStockInfo.do", "PartsInfo/findPageVynPartsInfo.do"}) {
        const auto asked = fx.hosted->received(endpoint);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().query, query);
        QCOMPARE(QString::fromUtf8(asked.first().queryItem("quarnno")), quarnNo);
    }
}

// A company list that gets an answer, even an error status, is followed by the warehouse list;
// one that gets none is waited for once, not twice.
void TestSearchNetQuarn::companyListFails_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("stockRequests");
    // An error status is still an answer, so the warehouse list is asked for once.
    QTest::newRow("error status") << false << 1;
    // A hanging reply ends at the deadline, and no warehouse request follows.
    QTest::newRow("no answer") << true << 0;
}

void TestSearchNetQuarn::companyListFails()
{
    QFETCH(bool, silent);
    QFETCH(int, stockRequests);
    HostedFixture fx;
    fx.hosted->failNext("Company/getallcompany.do", silent ? HttpResponse::hanging() : HostedService::errorStatus());
    auto w = openWindow();
    QCOMPARE(fx.hosted->received("Other/getStockInfo.do").size(), stockRequests);
    // In both cases there are no companies, while the warehouse combo keeps a single entry, and no
    // box is shown.
    QCOMPARE(child<QComboBox>(*w, "rzCmbPriceFrom")->count(), 0);
    QCOMPARE(child<QComboBox>(*w, "rzCmbStockFrom")->count(), 1);
    QVERIFY(Msg::ShownTexts().isEmpty());
}

void TestSearchNetQuarn::pagerBounds()
{
    HostedFixture fx;
    fx.hosted->generateParts(120);
    auto w = openWindow();
    // 120 parts at 50 a page make three pages.
    child<QComboBox>(*w, "rzCmbVynSyncState")->setCurrentIndex(0);
    auto *pageEdit = child<QLineEdit>(*w, "rzEditPageIndex");
    auto pagesAsked = [&] { return fx.hosted->received("PartsInfo/findPageVynPartsInfo.do").size(); };

    search(*w);
    QCOMPARE(pagesAsked(), 1);
    // The button is disabled on page 1, so click() has no effect. Calling the slot directly checks
    // that the slot itself also refuses to go below page 1.
    child<QToolButton>(*w, "rzToolBtnPrevPage")->click(); // disabled on page 1
    w->rzToolBtnPrevPageClick();                          // and does nothing when run anyway
    QCOMPARE(pagesAsked(), 1);
    QCOMPARE(pageEdit->text(), QString("1"));

    // Last page: start = (3 - 1) × 50 = 100.
    child<QToolButton>(*w, "rzToolBtnLastPage")->click();
    QCOMPARE(pagesAsked(), 2);
    QCOMPARE(pageEdit->text(), QString("3"));
    QCOMPARE(HostedFixture::field(fx.hosted->received("PartsInfo/findPageVynPartsInfo.do").last(), "start"),
             QString("100"));
    // Next on the last page sends no request and leaves the page edit at 3.
    child<QToolButton>(*w, "rzToolBtnNextPage")->click();
    QCOMPARE(pagesAsked(), 2);
    QCOMPARE(pageEdit->text(), QString("3"));

    // Prev and First each send one request and update the page edit.
    child<QToolButton>(*w, "rzToolBtnPrevPage")->click();
    QCOMPARE(pagesAsked(), 3);
    QCOMPARE(pageEdit->text(), QString("2"));
    child<QToolButton>(*w, "rzToolBtnFirstPage")->click();
    QCOMPARE(pageEdit->text(), QString("1"));
    QCOMPARE(pagesAsked(), 4);

    // a typed page beyond the last is asked for as it is
    pageEdit->setText("9");
    // Return in the page edit searches. A page past the last one is sent as typed: start (9 - 1) ×
    // 50 = 400, giving an empty grid.
    QTest::keyClick(pageEdit, Qt::Key_Return);
    QCOMPARE(pagesAsked(), 5);
    QCOMPARE(HostedFixture::field(fx.hosted->received("PartsInfo/findPageVynPartsInfo.do").last(), "start"),
             QString("400"));
    QCOMPARE(w->gridModel()->partRowCount(), 0);
}

void TestSearchNetQuarn::perPageEnterGoesToPageOne()
{
    HostedFixture fx;
    auto w = openWindow();
    child<QLineEdit>(*w, "rzEditPageIndex")->setText("4");
    auto *perPage = child<QLineEdit>(*w, "rzEditPerPageRowCount");
    perPage->setText("20");
    // Return in the per-page edit ignores the typed page 4, searches page 1 at the new size, and
    // writes "1" back into the page edit.
    QTest::keyClick(perPage, Qt::Key_Return);
    const auto pages = fx.hosted->received("PartsInfo/findPageVynPartsInfo.do");
    QCOMPARE(pages.size(), 1);
    QCOMPARE(HostedFixture::field(pages.first(), "start"), QString("0"));
    QCOMPARE(HostedFixture::field(pages.first(), "limit"), QString("20"));
    QCOMPARE(child<QLineEdit>(*w, "rzEditPageIndex")->text(), QString("1"));

    // Enter in a criteria edit and in a combo box searches too
    QTest::keyClick(child<QLineEdit>(*w, "rzEditBrand"), Qt::Key_Return);
    QTest::keyClick(child<QComboBox>(*w, "rzCmbStockFrom"), Qt::Key_Return);
    // One search from the per-page edit plus one each from the brand edit and the warehouse combo
    // make three.
    QCOMPARE(fx.hosted->received("PartsInfo/findPageVynPartsInfo.do").size(), 3);
}

void TestSearchNetQuarn::companyChange()
{
    HostedFixture fx;
    auto w = openWindow();
    auto *companies = child<QComboBox>(*w, "rzCmbPriceFrom");
    auto *stocks = child<QComboBox>(*w, "rzCmbStockFrom");
    // Choosing the second company reloads the warehouse list for C02 and selects its first
    // warehouse, without the "all warehouses" entry.
    companies->setCurrentIndex(1);
    // no "全部仓库总数量" after a change; the first warehouse is chosen
    QCOMPARE(stocks->count(), 1);
    QCOMPARE(stocks->currentText(), QString("城东仓"));
    QCOMPARE(HostedFixture::field(fx.hosted->received("Other/getStockInfo.do").last(), "compno"), QString("C02"));
    search(*w);
    const auto page = fx.hosted->received("PartsInfo/findPageVynPartsInfo.do").last();
    QCOMPARE(HostedFixture::field(page, "compno"), QString("C02"));
    // The search uses the company and warehouse now selected.
    QCOMPARE(HostedFixture::field(page, "stockno"), QString("K03"));

    // a warehouse request that fails leaves the list empty; the search then stops
    fx.hosted->failNext("Other/getStockInfo.do", HttpResponse::hanging());
    companies->setCurrentIndex(0);
    QCOMPARE(stocks->count(), 0);
    Msg::ClearShown();
    const int asked = fx.hosted->received("PartsInfo/findPageVynPartsInfo.do").size();
    search(*w);
    QCOMPARE(Msg::ShownTexts(), QStringList{"库存来源不能为空！"});
    QCOMPARE(Msg::ShownMessages().first().caption, QString("提示"));
    QCOMPARE(fx.hosted->received("PartsInfo/findPageVynPartsInfo.do").size(), asked);

    // "success" false: the list stays empty too
    fx.hosted->failNext("Other/getStockInfo.do", HttpResponse::json(R"({"success":false,"root":[{"stockno":"X"}]})"));
    companies->setCurrentIndex(1);
    QCOMPARE(stocks->count(), 0);
}

void TestSearchNetQuarn::emptyCompanyList()
{
    HostedFixture fx;
    // An empty JSON list gives no companies. The warehouse list is still asked for, with an empty
    // compno.
    fx.hosted->failNext("Company/getallcompany.do", HttpResponse::json("[]"));
    auto w = openWindow();
    QCOMPARE(child<QComboBox>(*w, "rzCmbPriceFrom")->count(), 0);
    QCOMPARE(HostedFixture::field(fx.hosted->received("Other/getStockInfo.do").last(), "compno"), QString(""));
    search(*w);
    // With no company the search stops with a prompt and sends nothing.
    QCOMPARE(Msg::ShownTexts(), QStringList{"价格来源不能为空！"});
    QVERIFY(fx.hosted->received("PartsInfo/findPageVynPartsInfo.do").isEmpty());

    // an unreadable company list ends the opening before the warehouses
    fx.hosted->clearReceived();
    fx.hosted->failNext("Company/getallcompany.do", HostedService::garbage());
    auto w2 = openWindow();
    // An unreadable company list sends no warehouse request. The warehouse combo still shows one
    // entry.
    QVERIFY(fx.hosted->received("Other/getStockInfo.do").isEmpty());
    QCOMPARE(child<QComboBox>(*w2, "rzCmbStockFrom")->count(), 1);
}

void TestSearchNetQuarn::refusedAndFailedPages_data()
{
    QTest::addColumn<QByteArray>("reply"); // "status", "hang" or a body
    QTest::addColumn<QString>("message");
    // The service's own msg text is shown when present.
    QTest::newRow("success false with msg")
        << QByteArray(R"({"success":false,"msg":"账号已过期","root":[]})") << "账号已过期";
    QTest::newRow("success false without msg") << QByteArray(R"({"success":false,"root":[]})") << "数据查询失败！";
    // A null msg falls back to the default text, as a missing one does.
    QTest::newRow("success false, msg null")
        << QByteArray(R"({"success":false,"msg":null,"root":[]})") << "数据查询失败！";
    // A reply without root fails even with "success" true.
    QTest::newRow("no root") << QByteArray(R"({"success":true,"msg":"x","total":3})") << "数据查询失败！";
    QTest::newRow("garbage") << QByteArray("<html>") << "数据查询失败！";
    QTest::newRow("error status") << QByteArray("status") << "数据查询失败！";
    QTest::newRow("hang") << QByteArray("hang") << "数据查询失败！";
}

void TestSearchNetQuarn::refusedAndFailedPages()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, message);
    HostedFixture fx;
    auto w = openWindow();
    // A first search that succeeds fills the grid, so the checks below show what a failed page
    // clears and what it keeps.
    search(*w);
    QVERIFY(w->gridModel()->partRowCount() > 0);
    const QString region = child<QLineEdit>(*w, "rzEditCurRowNoRegion")->text();
    const qint64 staged = fx.stagedCount();

    if (reply == "status")
        fx.hosted->failNext("PartsInfo/findPageVynPartsInfo.do", HostedService::errorStatus());
    else if (reply == "hang")
        fx.hosted->failNext("PartsInfo/findPageVynPartsInfo.do", HttpResponse::hanging());
    else
        fx.hosted->failNext("PartsInfo/findPageVynPartsInfo.do", HttpResponse::json(reply));
    // After each kind of failure the grid is emptied, while the row region keeps the previous
    // page's text and nothing new is staged.
    search(*w);
    QCOMPARE(Msg::ShownTexts(), QStringList{message});
    QCOMPARE(Msg::ShownMessages().first().caption, QString("提示"));
    QCOMPARE(w->gridModel()->partRowCount(), 0);
    QCOMPARE(child<QLineEdit>(*w, "rzEditCurRowNoRegion")->text(), region);
    QCOMPARE(fx.stagedCount(), staged);
}

void TestSearchNetQuarn::badElementStagesNothing()
{
    HostedFixture fx;
    auto w = openWindow();
    const QByteArray good =
        R"({"rowno":1,"partno":"A1","stockamount":"2","partsInfoExpandPrice":{"saleprice1":1,"saleprice2":1,"saleprice3":1,"saleprice4":1,"saleprice5":1},"vynsyncstate":0})";
    // "many" is not a number, so the stock amount of the second element cannot be read.
    const QByteArray bad =
        R"({"rowno":2,"partno":"A2","stockamount":"many","partsInfoExpandPrice":{"saleprice1":1,"saleprice2":1,"saleprice3":1,"saleprice4":1,"saleprice5":1},"vynsyncstate":0})";
    fx.hosted->failNext("PartsInfo/findPageVynPartsInfo.do",
                        HttpResponse::json(R"({"success":true,"total":2,"root":[)" + good + "," + bad + "]}"));
    // One bad element rejects the whole page: the box names the field, and the good first element
    // is neither shown nor staged.
    search(*w);
    QCOMPARE(Msg::ShownMessages().size(), 1);
    QCOMPARE(Msg::ShownMessages().first().kind, Msg::Kind::StandardError);
    QVERIFY2(Msg::ShownTexts().first().contains("stockamount"), qPrintable(Msg::ShownTexts().first()));
    QCOMPARE(w->gridModel()->partRowCount(), 0);
    QCOMPARE(fx.stagedCount(), 0);

    // the same good element alone goes in
    Msg::ClearShown();
    // The same good element alone is accepted and staged with a numeric StockAmount of 2.
    fx.hosted->failNext("PartsInfo/findPageVynPartsInfo.do",
                        HttpResponse::json(R"({"success":true,"total":1,"root":[)" + good + "]}"));
    search(*w);
    QVERIFY(Msg::ShownTexts().isEmpty());
    QCOMPARE(w->gridModel()->partRowCount(), 1);
    QCOMPARE(fx.stagedCount("PartNo = 'A1' and StockAmount = 2"), 1);
}

void TestSearchNetQuarn::samePageStagedTwice()
{
    HostedFixture fx;
    auto w = openWindow();
    search(*w);
    QCOMPARE(w->gridModel()->partRowCount(), 50);
    // A repeated search of the same page shows 50 rows again, but staging appends: 50 + 50 = 100
    // rows, with each part stored twice.
    search(*w);
    QCOMPARE(w->gridModel()->partRowCount(), 50);
    QCOMPARE(fx.stagedCount(), 100);
    const QString first = w->gridModel()->row(0).PartNo;
    QCOMPARE(fx.stagedCount("PartNo = '" + first + "'"), 2);
    // the stored rows keep no state
    QCOMPARE(fx.stagedCount("VynSyncState is not null or VynSyncStateDesc is not null"), 0);
    // a window opened later finds the table and adds to it
    auto w2 = openWindow();
    // A second window reuses the existing table and adds another 50 rows, for 150 in all.
    search(*w2);
    QCOMPARE(fx.stagedCount(), 150);
}

// "全选" and the tip follow the rows ticked in the grid. The box is set without running its
// own handler: unticking one row of a fully ticked page leaves the others ticked.
void TestSearchNetQuarn::selectionFollowsTheTicks()
{
    HostedFixture fx;
    auto w = openWindow();
    auto *all = child<QCheckBox>(*w, "rzCheckBoxSelectAll");
    auto *tip = child<QLabel>(*w, "RzLabelSelectTip");
    TPartGridModel *model = w->gridModel();
    QHeaderView *indicator = w->grid()->verticalHeader();
    // Clicks the middle of the row's section in the vertical header, which toggles that row's
    // tick.
    auto tick = [&](int row) {
        const QPoint at(indicator->width() / 2,
                        indicator->sectionViewportPosition(row) + indicator->sectionSize(row) / 2);
        QTest::mouseClick(indicator->viewport(), Qt::LeftButton, {}, at);
    };

    // before the first search there is nothing to tick: the box does not stay ticked
    all->click();
    QVERIFY(!all->isChecked());
    QCOMPARE(tip->text(), QString("已选中0条记录"));

    child<QLineEdit>(*w, "rzEditPerPageRowCount")->setText("4");
    search(*w);
    QCOMPARE(model->partRowCount(), 4);
    QVERIFY(!all->isChecked());
    // Three of four ticked leaves the box unticked; the fourth tick sets it.
    for (int row : {2, 0, 3}) {
        tick(row);
        QVERIFY(!all->isChecked());
    }
    QCOMPARE(tip->text(), QString("已选中3条记录"));
    tick(1);
    QVERIFY(all->isChecked());
    QCOMPARE(model->checkedCount(), 4);
    QCOMPARE(tip->text(), QString("已选中4条记录"));
    // Unticking row 2 unticks the box but leaves rows 0, 1 and 3 ticked, because the box is
    // updated without running its select-all handler.
    tick(2);
    QVERIFY(!all->isChecked());
    QCOMPARE(model->selectedRowIndexes(), QList<int>({0, 1, 3}));
    QCOMPARE(tip->text(), QString("已选中3条记录"));

    // the next page comes with nothing ticked, and so does what the box and the tip say
    all->click();
    QCOMPARE(model->checkedCount(), 4);
    QCOMPARE(tip->text(), QString("已选中4条记录"));
    search(*w);
    QCOMPARE(model->partRowCount(), 4);
    QCOMPARE(model->checkedCount(), 0);
    QVERIFY(!all->isChecked());
    QCOMPARE(tip->text(), QString("已选中0条记录"));
    // Batch sync with nothing ticked shows a prompt, and no item reaches the upload endpoints.
    child<QAction>(*w, "actBatchSync")->trigger();
    QCOMPARE(Msg::ShownTexts(), QStringList{"请选择要同步的记录！"});
    QVERIFY(StandIn::UploadEndpoints::of(fx.standIn.get())->receivedItems().isEmpty());
}

void TestSearchNetQuarn::clearSearch()
{
    HostedFixture fx;
    auto w = openWindow();
    auto *all = child<QCheckBox>(*w, "rzCheckBoxSelectAll");
    search(*w);
    // Ticks all 50 rows of the first page before clearing.
    all->click();
    QCOMPARE(w->gridModel()->checkedCount(), 50);
    child<QLineEdit>(*w, "rzEditMake")->setText("原厂");
    // Clearing empties the edits and closes the grid model. It also resets the box, tip, state
    // filter (back to "全部"), row total and warehouse choice (back to the first entry).
    child<QAction>(*w, "actClearSearch")->trigger();
    QVERIFY(child<QLineEdit>(*w, "rzEditMake")->text().isEmpty());
    QVERIFY(!w->gridModel()->isOpen());
    QVERIFY(!all->isChecked());
    QCOMPARE(child<QLabel>(*w, "RzLabelSelectTip")->text(), QString("已选中0条记录"));
    QCOMPARE(child<QComboBox>(*w, "rzCmbVynSyncState")->currentText(), QString("全部"));
    QCOMPARE(child<QLineEdit>(*w, "rzEditRowCount")->text(), QString());
    QCOMPARE(child<QComboBox>(*w, "rzCmbStockFrom")->currentText(), QString("全部仓库总数量"));
    // After clearing, the state filter is "全部", so the next request carries no vynsyncstate field.
    search(*w);
    QVERIFY(!HostedFixture::fieldNames(fx.hosted->received("PartsInfo/findPageVynPartsInfo.do").last())
                 .contains("vynsyncstate"));
}

void TestSearchNetQuarn::noBaseUrlStopsTheSearch()
{
    HostedFixture fx;
    auto w = openWindow();
    // Clears the base URL after opening, so only the search meets the missing URL.
    GlobalLoginUrl.clear();
    search(*w);
    // The search stops with this prompt instead of sending a request.
    QCOMPARE(Msg::ShownTexts(), QStringList{"无法连接Quarn账号，请重新验证Quarn账号、用户名及密码失败！"});
}

// Closing drops the page and the ticked rows: only the close box does that, not Esc in an
// edit, in the grid or on the window.
void TestSearchNetQuarn::escapeKeepsTheWindowOpen()
{
    HostedFixture fx;
    auto w = openWindow();
    search(*w);
    // One ticked row is a marker that Esc must not drop.
    w->gridModel()->setChecked(2, true);
    w->activateWindow();
    for (QWidget *target : {static_cast<QWidget *>(child<QLineEdit>(*w, "rzEditPartName")),
                            static_cast<QWidget *>(w->grid()), static_cast<QWidget *>(w.get())}) {
        target->setFocus();
        // Esc is tried on an edit, on the grid and on the window itself; none of them closes the
        // window.
        QTest::keyClick(target, Qt::Key_Escape);
        QVERIFY(w->isVisible());
    }
    // The dialog result stays 0 and the ticked row survives. Only close() hides the window.
    QCOMPARE(w->result(), 0);
    QCOMPARE(w->gridModel()->checkedCount(), 1);
    QVERIFY(w->close());
    QVERIFY(!w->isVisible());
}

// A service that answers every request alike: the window asks once per action, waits at most
// one request's deadline for each, and shows no row that it could not read.
void TestSearchNetQuarn::hostileService_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("requestsPerAction"); // Qt sends once more after a connection closed unanswered
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("pageCount");
    // An unreadable body fails the search with the default message.
    QTest::newRow("garbage") << "answer" << QByteArray("\x01<html>") << 1 << "数据查询失败！"
                             << "1";
    // A readable but inflated total with an empty root is accepted without a box, and its page
    // count is 10^12 / 50 = 2 × 10^10.
    QTest::newRow("inflated total, empty page")
        << "answer" << QByteArray(R"({"success":true,"total":1000000000000,"root":[]})") << 1 << ""
        << "20000000000";
    // The body starts as a JSON page and then keeps growing to 50 MB; it is read up to the size
    // limit and then fails.
    QTest::newRow("50 MB body") << "flood" << QByteArray(R"({"success":true,"root":[)") << 1 << "数据查询失败！"
                                << "1";
    // The body arrives too slowly for the deadline shortened below, so the reply ends as a
    // failure.
    QTest::newRow("trickle past the deadline")
        << "trickle" << QByteArray(R"({"success":true,"total":1,"root":[]})") << 1 << "数据查询失败！"
        << "1";
    // The connection closes without an answer, so each action sends its request twice.
    QTest::newRow("closed without an answer") << "hang up" << QByteArray() << 2 << "数据查询失败！"
                                              << "1";
}

void TestSearchNetQuarn::hostileService()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, body);
    QFETCH(int, requestsPerAction);
    QFETCH(QString, box);
    QFETCH(QString, pageCount);

    HostedFixture fx;
    // A local server that answers every request the same way, set by behave(). The base URL points
    // at it with a trailing slash so endpoint paths append to it.
    HostileServer hostile;
    QVERIFY(hostile.listen());
    hostile.behave(kind, body);
    GlobalLoginUrl = hostile.baseUrl() + "/";
    // only a trickle is to meet the deadline: a flood is read up to the size limit, however slow
    const ShortHttpDeadline deadline(kind == "trickle" ? 1000 : DefaultHttpDeadlineMs);

    auto w = openWindow();
    // At opening only the company list is asked for, since its reply cannot be read; no warehouse
    // request follows.
    QCOMPARE(hostile.requestCount(), requestsPerAction);
    QCOMPARE(child<QComboBox>(*w, "rzCmbPriceFrom")->count(), 0);

    // the lists stayed empty; with them filled by hand the search itself meets the service
    auto *companies = child<QComboBox>(*w, "rzCmbPriceFrom");
    {
        // Blocks the combo's signals while a company is added by hand, so no warehouse request
        // reaches the hostile server and the request counts stay exact.
        const QSignalBlocker noWarehouseRequest(companies);
        Combo::AddItem(companies, "总公司", "C01");
        companies->setCurrentIndex(0);
    }
    // Selects the entry that the warehouse combo kept through the failed opening, so the search
    // passes its own checks and reaches the service.
    child<QComboBox>(*w, "rzCmbStockFrom")->setCurrentIndex(0);
    const int before = hostile.requestCount();
    search(*w);
    // The search sends exactly as many requests as the opening did, and no readable row is shown
    // or staged.
    QCOMPARE(hostile.requestCount() - before, requestsPerAction);
    QCOMPARE(Msg::ShownTexts(), box.isEmpty() ? QStringList{} : QStringList{box});
    QCOMPARE(w->gridModel()->partRowCount(), 0);
    QCOMPARE(fx.stagedCount(), 0);
    QCOMPARE(child<QLineEdit>(*w, "rzEditPageCount")->text(), pageCount);
}

// Expands to a main() that builds the application object and runs every private slot of the class.
// The .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestSearchNetQuarn)
#include "tst_search_net_quarn.moc"
