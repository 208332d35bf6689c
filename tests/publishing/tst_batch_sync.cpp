#include "PlatformStandIn.h"
#include "SqliteTestConnection.h"
#include "TestSupport.h"
#include "UploadEndpoints.h"
#include "uBatchUpload.h"
#include "uMessageBox.h"
#include "uPublicFunction.h"
#include "uUpLoadProgress.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using StandIn::UploadEndpoints;

namespace
{

// Registers the answer for the next upload options dialog. With listed, it first checks the
// sync-and-shelf radio, so accepted parts are written as state 2 instead of 1. ok picks between
// the OK and Cancel clicks.
void answerOptions(bool ok, bool listed = false)
{
    // The first lambda accepts the dialog as soon as it appears, whatever its state, unlike the
    // progress handler further down, which waits for Stopped.
    whenModal<TFrmDataSyncConfig>([](TFrmDataSyncConfig *) { return true; },
                                  [ok, listed](TFrmDataSyncConfig *d) {
                                      if (listed)
                                          d->rzRdBtnSyncAndShelfToUp->setChecked(true);
                                      (ok ? d->rzBmpBtnOk : d->rzBmpBtnCancel)->click();
                                  });
}

// One product's part table: the soft type string passed to TWriteBackTable::ForSoftType, the
// statement that creates it, its name and the key column the write-back matches on.
struct ProductTable {
    QString softType;
    QString createTable;
    QString table;
    QString key;
};

// The part tables of the three products, reduced to what the write-back touches.
const QList<ProductTable> &products()
{
    // The index in this list is the product number used by productTables_data, and the soft types
    // run "0", "1", "2" in the same order. Reordering the list breaks those rows.
    static const QList<ProductTable> list = {
        {"0", "create table PartsInfo (PartNo varchar(100) primary key, PartName varchar(200), VynSyncState int)",
         "PartsInfo", "PartNo"},
        {"1", "create table Kucshp_Info (Peij_No varchar(100) primary key, Peij_Mch varchar(200), VynSyncState int)",
         "Kucshp_Info", "Peij_No"},
        {"2",
         "create table tbInfoPart (InnerCode varchar(50), PartCode varchar(100), PartName varchar(200), VynSyncState "
         "int)",
         "tbInfoPart", "PartCode"},
    };
    return list;
}

// A grid row with stock 2 and price 8.5. requestAsReceived relies on these values: price 8.5 at
// rate 1.0 is sent as "8.5", and money 8.5 × 2 is sent as "17".
TPartRow partRow(const QString &partNo, int state = 0)
{
    TPartRow r;
    r.PartNo = partNo;
    r.PartName = QStringLiteral("滤清器");
    r.StockAmount = QStringLiteral("2.000000");
    r.SalePrice1 = QStringLiteral("8.500000");
    r.VynSyncState = state;
    // The caption is taken from SyncState::caption, so the row shows the same text the command
    // writes for that state.
    r.VynSyncStateDesc = SyncState::caption(state);
    return r;
}

} // namespace

class TestBatchSync : public QObject
{
    Q_OBJECT

    std::unique_ptr<StandIn::PlatformStandIn> m_standIn;
    UploadEndpoints *m_upload = nullptr;
    QTemporaryDir *m_dir = nullptr;
    std::unique_ptr<SqliteTestConnection> m_db;
    QWidget *m_owner = nullptr;
    // the grid as the window would hold it: part number -> state shown
    QMap<int, QPair<int, QString>> m_gridChanges;
    QList<TSelectedPartRow> m_rows;

    // Creates every product table and inserts each part number at state 0. It then rebuilds m_rows
    // so that each part's grid row is its index, for example {"A1","A2","A3"} becomes grid rows 0,
    // 1 and 2.
    void fillProducts(const QStringList &partNos)
    {
        for (const ProductTable &p : products()) {
            m_db->Execute(p.createTable);
            for (const QString &no : partNos) {
                QString quoted = no;
                // Doubling single quotes keeps a part number such as O'Neil-7 inside the SQL
                // literal as 'O''Neil-7'.
                quoted.replace("'", "''");
                m_db->Execute(
                    QStringLiteral("insert into %1 (%2, VynSyncState) values ('%3', 0)").arg(p.table, p.key, quoted));
            }
        }
        m_rows.clear();
        for (int i = 0; i < partNos.size(); ++i)
            m_rows.append({i, partRow(partNos[i])});
    }

    // Reads one product table through a second connection on the same file. The check therefore
    // sees what reached the database rather than what m_db holds, and it still works after a test
    // has closed m_db.
    QMap<QString, int> states(const ProductTable &p)
    {
        SqliteTestConnection reader(m_dir->filePath("parts.db"));
        reader.Open();
        const TDbRows rows = reader.Query(QStringLiteral("select %1, VynSyncState from %2").arg(p.key, p.table));
        QMap<QString, int> out;
        for (int i = 0; i < rows.rows.size(); ++i)
            out.insert(rows.rows[i][0].toString(), rows.rows[i][1].toInt());
        return out;
    }

    // Each grid update is stored by grid row, and a later update for the same row replaces the
    // earlier one. The default soft type "0" writes back to PartsInfo.
    void run(const QList<TSelectedPartRow> &selected, const QString &softType = "0")
    {
        BatchSyncExecute(m_owner, selected, TWriteBackTable::ForSoftType(softType), m_db.get(),
                         [this](int gridRow, int state, const QString &desc) {
                             m_gridChanges.insert(gridRow, {state, desc});
                         });
    }

private slots:
    void init()
    {
        m_standIn = StartStandIn();
        QVERIFY(m_standIn);
        m_upload = UploadEndpoints::of(m_standIn.get());
        // A short poll interval keeps the background-upload tests quick. cleanup restores the
        // default so other tests are not affected.
        TFrmUpLoadProgress::SetUploadPollInterval(30);
        m_dir = new QTemporaryDir;
        m_db = std::make_unique<SqliteTestConnection>(m_dir->filePath("parts.db"));
        m_db->Open();
        m_owner = new QWidget;
        m_gridChanges.clear();
        // These globals become the request's operator field and each item's shopno, as
        // requestAsReceived and refusedRequestIsShown check.
        GlobalUserName = QStringLiteral("张三");
        GlobalShopNo = QStringLiteral("S0001");
        fillProducts({"A1", "A2", "A3"});
    }
    // Teardown runs in reverse order of init: the owner widget goes first, and the database
    // connection is released before the temporary directory and its file are deleted.
    void cleanup()
    {
        delete m_owner;
        m_db.reset();
        delete m_dir;
        m_standIn.reset();
        TFrmUpLoadProgress::SetUploadPollInterval(TFrmUpLoadProgress::DefaultUploadPollInterval);
        // Clears the sign-in globals set in init so they do not leak into another test.
        ClearSignInValues();
    }

    // With nothing selected, only the warning appears. No options dialog handler is registered and
    // no request is sent.
    void noSelectionWarnsBeforeTheOptions()
    {
        TestProgramFolder folder;
        run({});
        QCOMPARE(Msg::ShownTexts(), QStringList{"请选择要同步的记录！"});
        QCOMPARE(Msg::ShownMessages().first().caption, QString("警告"));
        QVERIFY(m_standIn->http().received().isEmpty());
    }

    // Cancelling the options leaves no trace at all: no request, no box and no grid change.
    void cancelledOptionsSendNothing()
    {
        TestProgramFolder folder;
        answerOptions(false);
        run(m_rows);
        QVERIFY(m_standIn->http().received().isEmpty());
        QVERIFY(Msg::ShownMessages().isEmpty());
        QVERIFY(m_gridChanges.isEmpty());
    }

    // Rows 1 to 5 of the reply table end the action before any write-back.
    void refusedUploads_data()
    {
        // Each row gives the platform's reply body, its HTTP status and the boxes the dealer must
        // see, in order.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("boxes");
        // The generic upload error text that most refusals show.
        const QString err = UploadErrorText;
        // a failed request is told with the request's own error text after the upload's message
        QTest::newRow("1 HTTP error") << QByteArray("{}") << 500 << QStringList{err + "\n"};
        QTest::newRow("2 not JSON") << QByteArray("Service Unavailable") << 200 << QStringList{err};
        QTest::newRow("3 msg") << QByteArray("{\"success\":false,\"msg\":\"店铺已冻结\"}") << 200
                               << QStringList{"店铺已冻结"};
        // A success given as the string "true" rather than a JSON boolean still counts as a
        // refusal.
        QTest::newRow("3 string true") << QByteArray("{\"success\":\"true\",\"msg\":\"\"}") << 200 << QStringList{err};
        // A result of "0" with no resultPartsInfoList is refused.
        QTest::newRow("4 no list") << QByteArray("{\"success\":true,\"data\":{\"result\":\"0\",\"keyno\":\"\"}}") << 200
                                   << QStringList{err};
        // A result of "1" is refused even when the list is present and empty.
        QTest::newRow("5 result 1")
            << QByteArray("{\"success\":true,\"data\":{\"result\":\"1\",\"keyno\":\"\",\"resultPartsInfoList\":[]}}")
            << 200 << QStringList{err};
    }
    void refusedUploads()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(QStringList, boxes);
        TestProgramFolder folder;
        if (status == 200)
            m_upload->answerRaw(reply);
        else
            m_standIn->http().setFixedReply("/uploadtool/parts/batchUploadPartByTool",
                                            {status, "text/plain", reply, false});
        answerOptions(true);
        run(m_rows);
        // Exactly one request is sent even when it is refused: the command does not retry.
        QCOMPARE(m_standIn->http().received("/uploadtool/parts/batchUploadPartByTool").size(), 1);
        const QStringList shown = Msg::ShownTexts();
        QCOMPARE(shown.size(), boxes.size());
        for (int i = 0; i < boxes.size(); ++i) {
            // Rows ending in a newline are compared as a strict prefix, so at least one character
            // of the request's error must follow.
            if (boxes[i].endsWith('\n')) // followed by the request's error text
                QVERIFY2(shown[i].startsWith(boxes[i]) && shown[i].size() > boxes[i].size(), qPrintable(shown[i]));
            else
                QCOMPARE(shown[i], boxes[i]);
        }
        // Every refusal box uses the same caption and the warning icon.
        for (const Msg::Shown &s : Msg::ShownMessages()) {
            QCOMPARE(s.caption, QString("提示"));
            QCOMPARE(s.icon, Msg::Icon::Warning);
        }
        QVERIFY(m_gridChanges.isEmpty());
        // No part in PartsInfo leaves state 0 after a refusal.
        QCOMPARE(states(products()[0]), (QMap<QString, int>{{"A1", 0}, {"A2", 0}, {"A3", 0}}));
    }

    // Row 7: answered at once; only the accepted rows are written, each row judged on its own.
    void answeredAtOnce_data()
    {
        QTest::addColumn<QList<int>>("gridRows"); // grid rows of A1, A2, A3
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<bool>("withList");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("written");
        // The summary counts 3 sent, 2 accepted and 1 refused, and only A2 and A3 get state 1.
        QTest::newRow("A1 refused, first in the grid") << QList<int>{0, 1, 2} << QStringList{"A1"} << true
                                                       << UploadSummaryText(3, 2, 1) << QStringList{"A2", "A3"};
        // Moving A1 to grid row 2 checks that refusals are matched by part number and not by
        // position in the grid.
        QTest::newRow("A1 refused, later in the grid") << QList<int>{2, 0, 1} << QStringList{"A1"} << true
                                                       << UploadSummaryText(3, 2, 1) << QStringList{"A2", "A3"};
        // An empty or missing refusal list means every part was accepted and no summary box is
        // shown.
        QTest::newRow("empty list: no summary")
            << QList<int>{0, 1, 2} << QStringList() << true << QString() << QStringList{"A1", "A2", "A3"};
        QTest::newRow("list null: no summary")
            << QList<int>{0, 1, 2} << QStringList() << false << QString() << QStringList{"A1", "A2", "A3"};
        QTest::newRow("all refused") << QList<int>{0, 1, 2} << QStringList{"A1", "A2", "A3"} << true
                                     << UploadSummaryText(3, 0, 3) << QStringList();
        // Refused part numbers must match exactly, including letter case.
        QTest::newRow("refusal matches exactly: a1 is not A1")
            << QList<int>{0, 1, 2} << QStringList{"a1"} << true << QString() << QStringList{"A1", "A2", "A3"};
    }
    void answeredAtOnce()
    {
        QFETCH(QList<int>, gridRows);
        QFETCH(QStringList, refused);
        QFETCH(bool, withList);
        QFETCH(QString, summary);
        QFETCH(QStringList, written);
        TestProgramFolder folder;
        QList<TSelectedPartRow> selected;
        // The parts stay A1, A2, A3 in that order, while their grid rows come from the data row.
        for (int i = 0; i < 3; ++i)
            selected.append({gridRows[i], m_rows[i].Row});
        // The reply names "a1" and " A2", which match no part exactly. Both still count as refused
        // in the summary, giving 3 sent, 1 accepted and 2 refused, while all three parts are
        // written.
        if (refused == QStringList{"a1"}) {
            // the platform names a part that differs only in letter case
            m_upload->answerRaw("{\"success\":true,\"data\":{\"result\":\"0\",\"keyno\":\"\",\"resultPartsInfoList\":"
                                "[{\"partno\":\"a1\"},{\"partno\":\" A2\"}]}}");
            summary = UploadSummaryText(3, 1, 2);
        } else {
            m_upload->answerAtOnce(refused, withList);
        }
        answerOptions(true);
        run(selected);

        QCOMPARE(Msg::ShownTexts(), summary.isEmpty() ? QStringList() : QStringList{summary});
        QMap<QString, int> expected{{"A1", 0}, {"A2", 0}, {"A3", 0}};
        QMap<int, QPair<int, QString>> grid;
        for (const QString &no : written) {
            expected[no] = 1;
            // The grid row comes from the part number: "A2".mid(1) is 2, which selects
            // gridRows[1].
            grid.insert(gridRows[no.mid(1).toInt() - 1], {1, QStringLiteral("未上架")});
        }
        QCOMPARE(states(products()[0]), expected);
        QCOMPARE(m_gridChanges, grid);
    }

    // The request as the platform received it: the signed-in user, the shop, grid order.
    void requestAsReceived()
    {
        TestProgramFolder folder;
        m_upload->answerAtOnce();
        answerOptions(true, true);
        // The grid rows 7, 1 and 4 are given out of order. The items arrive as A1, A2, A3, which
        // is the order of grid rows 1, 4 and 7.
        run({{7, partRow("A3")}, {1, partRow("A1")}, {4, partRow("A2")}});
        QVERIFY(m_upload->validationErrors().isEmpty());
        QCOMPARE(m_upload->receivedOperator(), QStringLiteral("张三"));
        const auto items = m_upload->receivedItems();
        QCOMPARE(items.size(), 3);
        QStringList partNos;
        for (const auto &i : items)
            partNos << i.value("partno");
        QCOMPARE(partNos, (QStringList{"A1", "A2", "A3"}));
        QCOMPARE(items[0].value("shopno"), QString("S0001"));
        QCOMPARE(items[0].value("partname"), QStringLiteral("滤清器"));
        QCOMPARE(items[0].value("issaling"), QString("1"));
        // "8.500000" at rate 1.0 is sent as "8.5", money is 8.5 × 2 = 17, and the amount
        // "2.000000" is sent as "2": trailing zeros are dropped.
        QCOMPARE(items[0].value("price"), QString("8.5"));
        QCOMPARE(items[0].value("money"), QString("17"));
        QCOMPARE(items[0].value("amount"), QString("2"));
        // Keys follow this fixed order, and part fields that are empty in the row, such as
        // partnum, are left out.
        QCOMPARE(items[0].keys(),
                 (QStringList{"shopno", "partno", "partname", "stockshowtype", "amount", "issaling",
                              "platpriceshowtype", "price", "money", "circlepriceshowtype", "circleprice"}));
        // listed: state 2 in the grid and the source
        QCOMPARE(m_gridChanges.value(1), qMakePair(2, QStringLiteral("已上架")));
        QCOMPARE(states(products()[0]).value("A1"), 2);
    }

    // Through the real command: the refusal reaches the dealer and nothing is written back.
    void refusedRequestIsShown()
    {
        TestProgramFolder folder;
        m_upload->answerAtOnce();
        GlobalShopNo.clear(); // items without "shopno"
        answerOptions(true);
        run(m_rows);
        QCOMPARE(m_upload->validationErrors(), QStringList{"an item without \"shopno\""});
        QCOMPARE(Msg::ShownTexts(), QStringList{QStringLiteral("参数错误：an item without \"shopno\"")});
        QVERIFY(m_gridChanges.isEmpty());
        // A validation refusal writes nothing, just like any other refusal.
        QCOMPARE(states(products()[0]).value("A1"), 0);
    }

    // A price, money or circle price that comes out as no finite number is never sent: the
    // upload stops before its request and names the part.
    void nonFinitePriceRefusesTheUpload_data()
    {
        QTest::addColumn<QString>("price1");
        QTest::addColumn<QString>("price2");
        QTest::addColumn<QString>("stock");
        // "1e400" cannot be held in a double and becomes infinity, so the price is not finite.
        QTest::newRow("price") << "1e400"
                               << "1"
                               << "2";
        // Both factors are finite, but money, 1e200 × 1e200, overflows.
        QTest::newRow("money") << "1e200"
                               << "1"
                               << "1e200";
        // With the circle price combobox at index 1, the circle price is read from SalePrice2,
        // which is where the overflow sits.
        QTest::newRow("circle price") << "1"
                                      << "1e400"
                                      << "2";
    }
    void nonFinitePriceRefusesTheUpload()
    {
        QFETCH(QString, price1);
        QFETCH(QString, price2);
        QFETCH(QString, stock);
        TestProgramFolder folder;
        m_upload->answerAtOnce();
        m_rows[1].Row.SalePrice1 = price1;
        m_rows[1].Row.SalePrice2 = price2;
        m_rows[1].Row.StockAmount = stock;
        whenModal<TFrmDataSyncConfig>([](TFrmDataSyncConfig *) { return true; },
                                      [](TFrmDataSyncConfig *d) {
                                          // Index 1 selects SalePrice2, following the index n to
                                          // SalePrice(n+1) mapping seen in initialStateAndOptions.
                                          d->rzCmbCirclePrice->setCurrentIndex(1);
                                          d->rzBmpBtnOk->click();
                                      });
        run(m_rows);
        // Only A2 carries the bad values, and the box names it. The check stops the whole upload,
        // so A1 is not written either.
        QCOMPARE(Msg::ShownTexts(), QStringList{QStringLiteral("配件“A2”的价格或金额超出范围，无法发布！")});
        QCOMPARE(m_standIn->http().received("/uploadtool/parts/batchUploadPartByTool").size(), 0);
        QVERIFY(m_gridChanges.isEmpty());
        QCOMPARE(states(products()[0]).value("A1"), 0);
    }

    void apostropheInAPartNumber()
    {
        TestProgramFolder folder;
        // The apostrophe is doubled to insert O'Neil-7 directly, since fillProducts only covers A1
        // to A3.
        m_db->Execute("insert into PartsInfo (PartNo, VynSyncState) values ('O''Neil-7', 0)");
        m_upload->answerAtOnce();
        answerOptions(true);
        run({{0, partRow("O'Neil-7")}});
        // The update statement doubles the quote the same way, and the where clause matches only
        // that part, so A1 keeps state 0.
        QVERIFY(m_db->statements().contains("update partsinfo set VynSyncState = 1 where PartNo='O''Neil-7'"));
        QCOMPARE(states(products()[0]).value("O'Neil-7"), 1);
        QCOMPARE(states(products()[0]).value("A1"), 0);
    }

    // Row 6: the platform works in the background; the progress dialog returns the refused parts.
    void followedInTheBackground()
    {
        TestProgramFolder folder;
        m_upload->answerInBackground("K42", {"A2"}, 1);
        answerOptions(true, true);
        run(m_rows);
        // The progress dialog polls three times with the key it was given, then removes the key
        // once.
        QCOMPARE(m_upload->polledKeys(), (QStringList{"K42", "K42", "K42"}));
        QCOMPARE(m_upload->removedKeys(), QStringList{"K42"});
        QCOMPARE(Msg::ShownTexts(), QStringList{UploadSummaryText(3, 2, 1)});
        QCOMPARE(states(products()[0]), (QMap<QString, int>{{"A1", 2}, {"A2", 0}, {"A3", 2}}));
        // Only A1 and A3, at grid rows 0 and 2, are updated, with the listed state 2.
        QCOMPARE(m_gridChanges.keys(), (QList<int>{0, 2}));
    }

    void progressDialogClosedAfterAFailedPollWritesNothing()
    {
        TestProgramFolder folder;
        m_upload->answerInBackground("K43");
        // A poll reply with resultcode "1" stops the progress dialog. The handler waits for the
        // Stopped state and then closes it.
        m_upload->queuePollReplies({"{\"success\":\"true\",\"data\":{\"resultcode\":\"1\"}}"});
        answerOptions(true);
        whenModal<TFrmUpLoadProgress>(
            [](TFrmUpLoadProgress *d) { return d->state() == TFrmUpLoadProgress::State::Stopped; },
            [](TFrmUpLoadProgress *d) { d->rzBtnClose->click(); });
        run(m_rows);
        // One poll is made and nothing is written back after the stop.
        QCOMPARE(m_upload->polledKeys().size(), 1);
        QVERIFY(m_gridChanges.isEmpty());
        QCOMPARE(states(products()[0]), (QMap<QString, int>{{"A1", 0}, {"A2", 0}, {"A3", 0}}));
    }

    // The write-back runs for real on each product's part table.
    void productTables_data()
    {
        QTest::addColumn<QString>("softType");
        QTest::addColumn<int>("product"); // -1: none written
        // Each soft type writes back to its own product table. An unknown type such as "7" writes
        // no table but still updates the grid.
        QTest::newRow("Quarn") << "0" << 0;
        QTest::newRow("Bossed") << "1" << 1;
        QTest::newRow("SiHui") << "2" << 2;
        QTest::newRow("other: the grid alone") << "7" << -1;
    }
    void productTables()
    {
        QFETCH(QString, softType);
        QFETCH(int, product);
        TestProgramFolder folder;
        // A3 is refused, so in the written table only A1 and A2 reach state 2.
        m_upload->answerAtOnce({"A3"});
        answerOptions(true, true);
        run(m_rows, softType);
        for (int p = 0; p < products().size(); ++p) {
            // Tables of other products must stay at 0, which shows the write-back reaches only the
            // chosen table.
            const QMap<QString, int> expected = p == product ? QMap<QString, int>{{"A1", 2}, {"A2", 2}, {"A3", 0}}
                                                             : QMap<QString, int>{{"A1", 0}, {"A2", 0}, {"A3", 0}};
            QCOMPARE(states(products()[p]), expected);
        }
        QCOMPARE(m_gridChanges.keys(), (QList<int>{0, 1}));
        QCOMPARE(m_gridChanges.value(0).second, QStringLiteral("已上架"));
    }

    // A statement that fails stops the write-back there; that row keeps its old state in the grid.
    void failingStatementLeavesItsRowUnchanged()
    {
        TestProgramFolder folder;
        m_upload->answerAtOnce();
        answerOptions(true);
        // Each row's statement runs before its grid update. Closing m_db in row 0's callback
        // therefore makes A2's statement fail after A1 has been stored.
        BatchSyncExecute(m_owner, m_rows, TWriteBackTable::ForSoftType("0"), m_db.get(),
                         [this](int gridRow, int state, const QString &desc) {
                             m_gridChanges.insert(gridRow, {state, desc});
                             if (gridRow == 0)
                                 m_db->Close(); // the connection drops after the first row
                         });
        QCOMPARE(Msg::ShownMessages().size(), 1);
        // The failed statement is reported with one standard error box, and rows after it are left
        // alone.
        QCOMPARE(Msg::ShownMessages().first().kind, Msg::Kind::StandardError);
        QCOMPARE(m_gridChanges.keys(), QList<int>{0});
        // A1 keeps the state 1 written before the connection closed, while A2 and A3 stay at 0.
        QCOMPARE(states(products()[0]), (QMap<QString, int>{{"A1", 1}, {"A2", 0}, {"A3", 0}}));
    }
};

// QTEST_MAIN creates the QApplication that the widgets and modal dialogs need.
QTEST_MAIN(TestBatchSync)
#include "tst_batch_sync.moc"
