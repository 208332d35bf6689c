/*
 * Checks the auto-sync database passes for the Quarn, Bossed and SiHui products. It covers the
 * exact SQL text of the list and count statements for each warehouse, company and column mapping,
 * the paging arithmetic, the JSON item built from one row, and whole passes over generated SQLite
 * fixtures. Whole passes go through runPass, whose upload hook parses each request's JSON array
 * and records it. Tests then compare what was sent and, through SqliteTestConnection's statement
 * log, which statements ran. The 40-part fixtures in m_dir are built once; the 1100-part fixture
 * in m_bigDir is built by whichever of paging or stopWhileBuildingAPage runs first, and setStates
 * rewrites which of its parts are published.
 */
#include "LocalFixtures.h"
#include "SqliteTestConnection.h"
#include "uAutoSyncPass.h"
#include "uErrors.h"
#include "uJson.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

// Lets TLocalProduct be a column type in the data-driven tests below.
Q_DECLARE_METATYPE(TLocalProduct)

namespace
{

// The pieces of the statements as the passes must write them.
const QString ListHead = "with tempList as (select ROW_NUMBER() OVER (ORDER BY a.Rid) RowNo, a.VynSyncState, "
                         "a.VynSyncStateDesc, a.PartNo, a.StockAmount, a.SalePrice1, a.SalePrice2, a.SalePrice3, "
                         "a.SalePrice4, a.SalePrice5 from (      select ";
// Quarn's inner select takes the state, its text description, the row id and the part number
// straight from PartsInfo. The Bossed and SiHui heads alias their own id and part columns to Rid
// and PartNo, so the outer select reads the same names.
const QString QuarnHead =
    "PartsInfo.VynSyncState, Case PartsInfo.VynSyncState when 0 then '未同步' when 1 then '未上架' "
    "when 2 then '已上架' when 3 then '已下架' else '' end VynSyncStateDesc,PartsInfo.Rid, "
    "PartsInfo.PartNo";
const QString BossedHead = "Kucshp_Info.VynSyncState, Case Kucshp_Info.VynSyncState when 0 then '未同步' when 1 then "
                           "'未上架' when 2 then '已上架' when 3 then '已下架' else '' end VynSyncStateDesc, "
                           "Kucshp_Info.Reco_No1 Rid, Kucshp_Info.Peij_No PartNo";
const QString SiHuiHead =
    "tbInfoPart.VynSyncState, Case tbInfoPart.VynSyncState when 0 then '未同步' when 1 then "
    "'未上架' when 2 then '已上架' when 3 then '已下架' else '' end VynSyncStateDesc,tbInfoPart.ID "
    "Rid, tbInfoPart.PartCode PartNo";
// Closes the inner select and the CTE, then takes up to 500 rows past an offset;
// AutoSyncPageStatement appends that offset after the trailing spaces.
const QString Tail = ") a ) " + QString(" select top 500 * from tempList where RowNo >  ");

// Keeps parts of the given table in state 1 or 2. The count and list statements share this clause,
// so the count equals the number of rows the pages return.
QString filter(const QString &table)
{
    return " and (" + table + ".VynSyncState = 1 or " + table + ".VynSyncState = 2) ";
}

} // namespace

// The database passes of timed publication: their statements, their items, and whole passes
// on each product's fixture (parts in state i % 4; see tests/data/make_local_fixtures.py).
class TestAutoSyncPass : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Holds the 1100-part Quarn fixture. The first of paging or stopWhileBuildingAPage to run
    // builds it and the other reuses it; each run first resets its states.
    QTemporaryDir m_bigDir;

    // One recorded upload: the operator and the items parsed from its Data field.
    struct Sent {
        QString operatorName;
        QList<JsonValue> items;
    };

    // Runs a whole pass whose upload hook parses each request's Data as JSON, fails the test
    // unless it is an array, and keeps one Sent per upload in order. The stop function is passed
    // on as given, empty by default.
    static QList<Sent> runPass(TLocalProduct product, TDbConnection &db, const TAutoSyncSettings &s,
                               std::function<bool()> stop = {})
    {
        QList<Sent> sent;
        TAutoSyncHooks hooks;
        hooks.StopRequested = std::move(stop);
        hooks.Upload = [&sent](const TPartUploadRequest &r) {
            bool ok = false;
            const JsonValue data = ParseJson(r.Data.toUtf8(), &ok);
            QVERIFY(ok && data.isArray());
            sent.append({r.Operator, data.items()});
        };
        RunAutoSyncPass(product, db, s, hooks);
        return sent;
    }

    // The platform price is SalePrice1 doubled and the circle price is SalePrice4 unchanged;
    // passOnFixture's expected 22.5 and 14.25 rest on these rates.
    static TAutoSyncSettings settings(const QString &stockNo = "W1", const QString &compNo = "C1")
    {
        TAutoSyncSettings s;
        s.ShopNo = "S0001";
        s.UserName = "demo";
        s.StockNo = stockNo;
        s.CompNo = compNo;
        s.PlatPriceField = "SalePrice1";
        s.SyncPlatPriceRate = 2;
        s.CirclePriceField = "SalePrice4";
        s.SyncCirclePriceRate = 1;
        return s;
    }

private slots:
    void initTestCase()
    {
        // 40 parts per product fixture; passOnFixture's expected part list counts up to this
        // number.
        const QString error = MakeLocalFixtures(m_dir.path(), 40);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // Each row gives the product, the warehouse and company, the three column mappings (empty
    // means not mapped) and the exact list and count SQL.
    void statements_data()
    {
        QTest::addColumn<TLocalProduct>("product");
        QTest::addColumn<QString>("stockNo");
        QTest::addColumn<QString>("compNo");
        QTest::addColumn<QString>("stockColumn");
        QTest::addColumn<QString>("price2Column");
        QTest::addColumn<QString>("price4Column");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("count");

        const QString quarnPrices = ", isnull(PartsInfoExpandPrice.SalePrice1,0.0) SalePrice1, "
                                    "isnull(PartsInfoExpandPrice.SalePrice2,0.0) SalePrice2, "
                                    "isnull(PartsInfoExpandPrice.SalePrice3,0.0) SalePrice3, "
                                    "isnull(PartsInfoExpandPrice.SalePrice4,0.0) SalePrice4, "
                                    "isnull(PartsInfoExpandPrice.SalePrice5,0.0) SalePrice5";
        // Company join for Quarn prices; each row closes the company literal after it.
        const QString quarnPriceJoin =
            "left join PartsInfoExpandPrice on PartsInfo.PartNo = PartsInfoExpandPrice.PartNo "
            "and PartsInfoExpandPrice.CompNo = '";
        {
            const QString joins =
                "left join PartsStock on PartsInfo.PartNo = PartsStock.PartNo and PartsStock.StockNo = "
                "'W1' " +
                quarnPriceJoin + "C1' ";
            // With a warehouse set, stock comes from PartsStock joined on that warehouse and
            // prices come from the chosen company's row.
            QTest::newRow("Quarn, warehouse set")
                << TLocalProduct::Quarn << "W1"
                << "C1"
                << ""
                << ""
                << ""
                << ListHead + QuarnHead + ", isnull(PartsStock.Amount,0.0) StockAmount" + quarnPrices +
                       " from PartsInfo " + joins + "where 1=1 " + filter("PartsInfo") + Tail
                << "select count(1) total from PartsInfo " + joins + "where 1=1 " + filter("PartsInfo");
        }
        {
            // An empty warehouse switches stock to PartsStockTotal with no warehouse condition.
            // The company C'2 must appear as C''2, its quote doubled inside the SQL literal.
            const QString joins =
                "left join PartsStockTotal on PartsInfo.PartNo = PartsStockTotal.PartNo " + quarnPriceJoin + "C''2' ";
            QString prices = quarnPrices;
            // Mapping price 2 to SalePrice5 makes the SalePrice2 alias read the SalePrice5 column.
            // Mapping stock to Amount leaves the stock expression as it is when unmapped.
            prices.replace("isnull(PartsInfoExpandPrice.SalePrice2,0.0)",
                           "isnull(PartsInfoExpandPrice.SalePrice5,0.0)");
            QTest::newRow("Quarn, all warehouses, mapped stock and price, quoted company")
                << TLocalProduct::Quarn << ""
                << "C'2"
                << "Amount"
                << "SalePrice5"
                << ""
                << ListHead + QuarnHead + ", isnull(PartsStockTotal.Amount,0.0) StockAmount" + prices +
                       " from PartsInfo " + joins + "where 1=1 " + filter("PartsInfo") + Tail
                << "select count(1) total from PartsInfo " + joins + "where 1=1 " + filter("PartsInfo");
        }
        // Bossed has only three price columns, so SalePrice4 and SalePrice5 are constant zeros
        // unless mapped.
        const QString bossedPrices =
            ", isnull(Kucshp_Zk.Jiag_x1,0.0) SalePrice1, isnull(Kucshp_Zk.Jiag_x2,0.0) SalePrice2, "
            "isnull(Kucshp_Zk.Jiag_x3,0.0) SalePrice3, Convert(numeric(24,6),0.0) SalePrice4, "
            "Convert(numeric(24,6),0.0) SalePrice5";
        const QString bossedWarehouse = "left join Kucshp_Fl on Kucshp_Info.Peij_No = Kucshp_Fl.Peij_No and "
                                        "Kucshp_Fl.Cangk_Dm = '";
        const QString bossedCompany = "left join Kucshp_Zk on Kucshp_Info.Peij_No = Kucshp_Zk.Peij_No and "
                                      "Kucshp_Zk.GongSiNo = '";
        {
            // BossedWD joins stock by warehouse code in Kucshp_Fl and prices by company number in
            // Kucshp_Zk.
            const QString joins = bossedWarehouse + "W1' " + bossedCompany + "C1' ";
            QTest::newRow("Bossed by company, warehouse set")
                << TLocalProduct::BossedWD << "W1"
                << "C1"
                << ""
                << ""
                << ""
                << ListHead + BossedHead + ", isnull(Kucshp_Fl.Peij_Kc,0.0) StockAmount" + bossedPrices +
                       " from Kucshp_Info " + joins + "where 1=1 " + filter("Kucshp_Info") + Tail
                << "select count(1) total from Kucshp_Info " + joins + "where 1=1 " + filter("Kucshp_Info");
        }
        {
            // With no warehouse, BossedWD sums Peij_kc per part from Kucshp_Zk in a grouped
            // subquery, while prices still come from the company's Kucshp_Zk row.
            const QString joins = QString("left join (select Peij_No, isnull(sum(isnull(Peij_kc,0.0)),0.0) Peij_kc ") +
                                  "from Kucshp_Zk Group By Peij_No) Kucshp_ZkSum on Kucshp_Info.Peij_No = "
                                  "Kucshp_ZkSum.Peij_No " +
                                  bossedCompany + "C1' ";
            QString prices = bossedPrices;
            // Mapping price 4 to Jiag_x3 replaces the constant zero for SalePrice4 with that
            // column.
            prices.replace("Convert(numeric(24,6),0.0) SalePrice4", "isnull(Kucshp_Zk.Jiag_x3,0.0) SalePrice4");
            QTest::newRow("Bossed by company, all warehouses, mapped price 4")
                << TLocalProduct::BossedWD << ""
                << "C1"
                << ""
                << ""
                << "Jiag_x3"
                << ListHead + BossedHead + ", isnull(Kucshp_ZkSum.Peij_Kc,0.0) StockAmount" + prices +
                       " from Kucshp_Info " + joins + "where 1=1 " + filter("Kucshp_Info") + Tail
                << "select count(1) total from Kucshp_Info " + joins + "where 1=1 " + filter("Kucshp_Info");
        }
        // BossedOther joins Kucshp_Zk on part number alone, with no company condition, so a part
        // with several Kucshp_Zk rows yields several rows; passOnFixture's twice column relies on
        // this.
        const QString bossedFixed = "left join Kucshp_Zk on Kucshp_Info.Peij_No = Kucshp_Zk.Peij_No ";
        {
            // BossedOther ignores the company, and the warehouse W'3 is written W''3.
            const QString joins = bossedFixed + bossedWarehouse + "W''3' ";
            QTest::newRow("Bossed, quoted warehouse, company unused")
                << TLocalProduct::BossedOther << "W'3"
                << "C1"
                << ""
                << ""
                << ""
                << ListHead + BossedHead + ", isnull(Kucshp_Fl.Peij_Kc,0.0) StockAmount" + bossedPrices +
                       " from Kucshp_Info " + joins + "where 1=1 " + filter("Kucshp_Info") + Tail
                << "select count(1) total from Kucshp_Info " + joins + "where 1=1 " + filter("Kucshp_Info");
        }
        // With neither warehouse nor company, BossedOther reads stock from the unconditioned
        // Kucshp_Zk join and adds no other join.
        QTest::newRow("Bossed, all warehouses")
            << TLocalProduct::BossedOther << ""
            << ""
            << ""
            << ""
            << ""
            << ListHead + BossedHead + ", isnull(Kucshp_Zk.Peij_Kc,0.0) StockAmount" + bossedPrices +
                   " from Kucshp_Info " + bossedFixed + "where 1=1 " + filter("Kucshp_Info") + Tail
            << "select count(1) total from Kucshp_Info " + bossedFixed + "where 1=1 " + filter("Kucshp_Info");

        // SiHui prices 1 to 3 come from OutPrice1 to OutPrice3; prices 4 and 5 are constant zeros.
        const QString siHuiPrices = ", isnull(tbInfoPartUnitsPrice.OutPrice1,0.0) SalePrice1, "
                                    "isnull(tbInfoPartUnitsPrice.OutPrice2,0.0) SalePrice2, "
                                    "isnull(tbInfoPartUnitsPrice.OutPrice3,0.0) SalePrice3, "
                                    "Convert(numeric(24,6),0.0) SalePrice4, Convert(numeric(24,6),0.0) SalePrice5";
        // Prices are matched by part inner code, a fixed unit value and the company's inner code.
        const QString siHuiPriceJoin = QString("left join tbInfoPartUnitsPrice on tbInfoPart.InnerCode = "
                                               "tbInfoPartUnitsPrice.PartInnerCode ") +
                                       "and tbInfoPartUnitsPrice.Unit = '基本单位' and "
                                       "tbInfoPartUnitsPrice.CompanyInnerCode = '";
        {
            // With a warehouse set, stock comes from tbStorageSub rows of that storage; mapping
            // stock to Amount leaves the expression as it is when unmapped.
            const QString joins = "left join tbStorageSub on tbInfoPart.InnerCode = tbStorageSub.PartInnerCode and "
                                  "tbStorageSub.StorageInnerCode = 'W1' " +
                                  siHuiPriceJoin + "C1' ";
            QTest::newRow("SiHui, warehouse set, mapped stock")
                << TLocalProduct::SiHui << "W1"
                << "C1"
                << "Amount"
                << ""
                << ""
                << ListHead + SiHuiHead + ", isnull(tbStorageSub.Amount,0.0) StockAmount" + siHuiPrices +
                       " from tbInfoPart " + joins + "where 1=1 " + filter("tbInfoPart") + Tail
                << "select count(1) total from tbInfoPart " + joins + "where 1=1 " + filter("tbInfoPart");
        }
        {
            // With no warehouse, SiHui sums Amount per part inner code from tbStorageSub.
            const QString joins =
                QString("left join (select PartInnerCode, isnull(sum(isnull(Amount,0.0)),0.0) Amount ") +
                "from tbStorageSub Group By PartInnerCode) tbStorageSubSum on tbInfoPart.InnerCode = "
                "tbStorageSubSum.PartInnerCode " +
                siHuiPriceJoin + "C1' ";
            QTest::newRow("SiHui, all warehouses")
                << TLocalProduct::SiHui << ""
                << "C1"
                << ""
                << ""
                << ""
                << ListHead + SiHuiHead + ", isnull(tbStorageSubSum.Amount,0.0) StockAmount" + siHuiPrices +
                       " from tbInfoPart " + joins + "where 1=1 " + filter("tbInfoPart") + Tail
                << "select count(1) total from tbInfoPart " + joins + "where 1=1 " + filter("tbInfoPart");
        }
    }
    // Builds the mapping from the row and compares the generated statements character for
    // character, spacing included.
    void statements()
    {
        QFETCH(TLocalProduct, product);
        QFETCH(QString, stockNo);
        QFETCH(QString, compNo);
        QFETCH(QString, stockColumn);
        QFETCH(QString, price2Column);
        QFETCH(QString, price4Column);
        QFETCH(QString, list);
        QFETCH(QString, count);
        TFieldConfig mapping;
        mapping.FieldConfigValueStockAmount = stockColumn;
        mapping.FieldConfigValueSalePrice2 = price2Column;
        mapping.FieldConfigValueSalePrice4 = price4Column;
        const TAutoSyncStatements st = AutoSyncStatements(product, mapping, stockNo, compNo);
        QCOMPARE(st.List, list);
        QCOMPARE(st.Count, count);
    }

    // Pages hold 500 rows, so 0 rows give no page, 500 give one, 501 give two and 1001 give three.
    // The offset is (page - 1) * 500, so page 3 of 1001 gives 1000. When the total fits one page
    // the offset is written " 0 " with spaces, while multi-page totals start at a bare "0".
    void pageStatements()
    {
        const QString l = AutoSyncStatements(TLocalProduct::Quarn, {}, "W1", "C1").List;
        QCOMPARE(AutoSyncPageCount(0), 0);
        QCOMPARE(AutoSyncPageCount(500), 1);
        QCOMPARE(AutoSyncPageCount(501), 2);
        QCOMPARE(AutoSyncPageCount(1001), 3);
        QCOMPARE(AutoSyncPageStatement(l, 500, 1), l + " 0 ");
        QCOMPARE(AutoSyncPageStatement(l, 501, 1), l + "0");
        QCOMPARE(AutoSyncPageStatement(l, 1001, 3), l + "1000");
    }

    // Each row gives the price settings, one row's stock and SalePrice3 text, and the exact JSON
    // item expected.
    void items_data()
    {
        QTest::addColumn<QString>("platField");
        QTest::addColumn<double>("platRate");
        QTest::addColumn<QString>("circleField");
        QTest::addColumn<double>("circleRate");
        QTest::addColumn<QString>("stock");
        QTest::addColumn<QString>("price3");
        QTest::addColumn<QString>("expected");
        // Price 10 * 1.5 = 15, money 15 * 3 = 45 and circle price 10 * 3 = 30, while amount
        // "3.000000" is written as 3.
        QTest::newRow("rates") << "SalePrice3" << 1.5 << "SalePrice3" << 3.0 << "3.000000"
                               << "10.000000"
                               << "{\"shopno\":\"S1\",\"partno\":\"P'1\",\"stockshowtype\":\"0\",\"amount\":\"3\","
                                  "\"issaling\":\"-1\",\"platpriceshowtype\":\"0\",\"price\":\"15\",\"money\":\"45\","
                                  "\"circlepriceshowtype\":\"0\",\"circleprice\":\"30\"}";
        // Empty price fields give price, money and circle price 0 even though SalePrice3 is 10,
        // and amount 2.5 keeps its fraction.
        QTest::newRow("hidden prices") << "" << 0.0 << "" << 0.0 << "2.500000"
                                       << "10.000000"
                                       << "{\"shopno\":\"S1\",\"partno\":\"P'1\",\"stockshowtype\":\"0\",\"amount\":"
                                          "\"2.5\",\"issaling\":\"-1\",\"platpriceshowtype\":\"0\",\"price\":\"0\","
                                          "\"money\":\"0\",\"circlepriceshowtype\":\"0\",\"circleprice\":\"0\"}";
        // A null SalePrice3 counts as 0, so price and money are 0 although the rate is 2.
        QTest::newRow("empty price text is 0")
            << "SalePrice3" << 2.0 << "SalePrice3" << 1.0 << "4"
            << ""
            << "{\"shopno\":\"S1\",\"partno\":\"P'1\",\"stockshowtype\":\"0\",\"amount\":\"4\",\"issaling\":\"-1\","
               "\"platpriceshowtype\":\"0\",\"price\":\"0\",\"money\":\"0\",\"circlepriceshowtype\":\"0\","
               "\"circleprice\":\"0\"}";
    }
    void items()
    {
        QFETCH(QString, platField);
        QFETCH(double, platRate);
        QFETCH(QString, circleField);
        QFETCH(double, circleRate);
        QFETCH(QString, stock);
        QFETCH(QString, price3);
        QFETCH(QString, expected);
        TDbRows rows;
        rows.columns = {"RowNo", "PartNo", "StockAmount", "SalePrice3"};
        // The row holds RowNo 1 and part P'1, whose quote stays single in the JSON; an empty
        // price3 becomes a null QVariant.
        rows.rows = {{1, "P'1", stock, price3.isEmpty() ? QVariant() : QVariant(price3)}};
        TAutoSyncSettings s;
        s.ShopNo = "S1";
        s.PlatPriceField = platField;
        s.SyncPlatPriceRate = platRate;
        s.CirclePriceField = circleField;
        s.SyncCirclePriceRate = circleRate;
        const TAutoSyncPartItem item = TAutoSyncPartItem::FromRecord(rows, 0, s);
        QCOMPARE(JsonObjectAscii(item.Pairs), expected);
        // Default settings leave ShopNo empty, and the item then carries no shopno key.
        QCOMPARE(JsonObjectAscii(TAutoSyncPartItem::FromRecord(rows, 0, {}).Pairs).contains("shopno"), false);
    }

    // Each pass on its fixture: only parts in state 1 or 2, with the chosen warehouse's stock
    // and the chosen company's prices.
    void passOnFixture_data()
    {
        QTest::addColumn<TLocalProduct>("product");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("circlePrice1");
        QTest::addColumn<QList<int>>("twice"); // parts with two price records and no company join
        // Quarn's first part has a circle price of 14.25 from its SalePrice4; the other products
        // give 0 because their SalePrice4 is the constant zero.
        QTest::newRow("Quarn") << TLocalProduct::Quarn << "Q"
                               << "14.25" << QList<int>{};
        QTest::newRow("Bossed by company") << TLocalProduct::BossedWD << "B"
                                           << "0" << QList<int>{};
        // Parts 5, 10, 25 and 30 have two Kucshp_Zk rows, so the BossedOther join sends them
        // twice.
        QTest::newRow("Bossed") << TLocalProduct::BossedOther << "B"
                                << "0" << QList<int>{5, 10, 25, 30};
        QTest::newRow("SiHui") << TLocalProduct::SiHui << "S"
                               << "0" << QList<int>{};
    }
    void passOnFixture()
    {
        QFETCH(TLocalProduct, product);
        QFETCH(QString, prefix);
        QFETCH(QString, circlePrice1);
        QFETCH(QList<int>, twice);
        // Each product reads its own fixture file from m_dir.
        SqliteTestConnection db(m_dir.filePath(FixtureFileOf(int(product))));
        db.Open();
        const QList<Sent> sent = runPass(product, db, settings());
        // The published parts fit one 500-row page, so exactly one upload arrives, sent under the
        // settings' user name.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].operatorName, QString("demo"));

        // Parts whose i % 4 is 1 or 2 are published, named prefix plus i padded to four digits,
        // e.g. Q0001, Q0002, Q0005; parts that appear twice are listed twice.
        QStringList expected;
        for (int i = 1; i <= 40; ++i)
            if (i % 4 == 1 || i % 4 == 2)
                for (int k = 0; k < (twice.contains(i) ? 2 : 1); ++k)
                    expected << QString("%1%2").arg(prefix).arg(i, 4, 10, QChar('0'));
        QStringList got;
        for (const JsonValue &item : sent[0].items)
            got << item.text("partno");
        // Sorted so the check covers which parts came and how often, not the upload order.
        got.sort();
        QCOMPARE(got, expected);

        // The first item in upload order is part 1. Its amount is 1.5 and its price 22.5 at the 2x
        // rate, so its SalePrice1 is 11.25, and money is 22.5 * 1.5 = 33.75.
        const JsonValue &first = sent[0].items[0];
        QCOMPARE(first.text("shopno"), QString("S0001"));
        QCOMPARE(first.text("amount"), QString("1.5"));
        QCOMPARE(first.text("price"), QString("22.5"));
        QCOMPARE(first.text("money"), QString("33.75"));
        QCOMPARE(first.text("circleprice"), circlePrice1);
        QCOMPARE(first.text("issaling"), QString("-1"));
        // only the count statement and one page ran
        QCOMPARE(db.statements().size(), 2);
    }

    void noPublishedPart()
    {
        // Uses its own 3-part fixture so the state reset leaves the shared files alone. With every
        // part in state 0 or 3 the count is 0, so only the count statement runs and nothing is
        // uploaded.
        QTemporaryDir dir;
        QVERIFY(MakeLocalFixtures(dir.path(), 3).isEmpty());
        setStates(dir.filePath("quarn.db"), 0);
        SqliteTestConnection db(dir.filePath("quarn.db"));
        db.Open();
        QVERIFY(runPass(TLocalProduct::Quarn, db, settings()).isEmpty());
        QCOMPARE(db.statements().size(), 1);
    }

    void closedConnectionDoesNothing()
    {
        // A connection that was never opened makes the pass return before any statement or upload.
        SqliteTestConnection db(m_dir.filePath("quarn.db"));
        QVERIFY(runPass(TLocalProduct::Quarn, db, settings()).isEmpty());
        QVERIFY(db.statements().isEmpty());
    }

    void failingStatementThrows()
    {
        SqliteTestConnection db(m_dir.filePath("sihui.db"));
        db.Open();
        // With no warehouse, SiHui reads stock from the tbStorageSubSum subquery, which has only
        // PartInnerCode and Amount. Mapping stock to OutPrice1 therefore makes the statement fail
        // and the pass throw ActionError.
        TAutoSyncSettings s = settings("");
        s.FieldConfig.FieldConfigValueStockAmount = "OutPrice1"; // not a column of the sum table
        QVERIFY_THROWS_EXCEPTION(ActionError, runPass(TLocalProduct::SiHui, db, s));
    }

    void paging_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<QStringList>("offsets");
        QTest::addColumn<QList<int>>("pageSizes");
        // A total of exactly 500 gives one page with offset " 0 ", while 501 and 1001 give full
        // pages of 500 and a last page of 1.
        QTest::newRow("500") << 500 << QStringList{" 0 "} << QList<int>{500};
        QTest::newRow("501") << 501 << QStringList{"0", "500"} << QList<int>{500, 1};
        QTest::newRow("1001") << 1001 << QStringList{"0", "500", "1000"} << QList<int>{500, 500, 1};
    }
    void paging()
    {
        QFETCH(int, total);
        QFETCH(QStringList, offsets);
        QFETCH(QList<int>, pageSizes);
        // The big fixture is built at most once for this test and stopWhileBuildingAPage.
        if (!QFile::exists(m_bigDir.filePath("quarn.db")))
            QVERIFY(MakeLocalFixtures(m_bigDir.path(), 1100).isEmpty());
        // Publishes the first total of the 1100 parts, so the count statement returns total.
        setStates(m_bigDir.filePath("quarn.db"), total);
        SqliteTestConnection db(m_bigDir.filePath("quarn.db"));
        db.Open();
        const TAutoSyncSettings s = settings();
        const QList<Sent> sent = runPass(TLocalProduct::Quarn, db, s);
        QList<int> sizes;
        QSet<QString> partNos;
        for (const Sent &page : sent) {
            sizes << int(page.items.size());
            for (const JsonValue &item : page.items)
                partNos.insert(item.text("partno"));
        }
        QCOMPARE(sizes, pageSizes);
        // As many distinct part numbers as published parts, so no part is sent twice or skipped
        // across pages.
        QCOMPARE(partNos.size(), total);

        const QString l = AutoSyncStatements(TLocalProduct::Quarn, {}, "W1", "C1").List;
        // The log must hold the count statement followed by one list statement per offset, in that
        // order.
        QStringList expected{AutoSyncStatements(TLocalProduct::Quarn, {}, "W1", "C1").Count};
        for (const QString &o : offsets)
            expected << l + o;
        QCOMPARE(db.statements(), expected);
    }

    // A stop while the second page is built: the first page stays sent, the second is dropped.
    void stopWhileBuildingAPage()
    {
        if (!QFile::exists(m_bigDir.filePath("quarn.db")))
            QVERIFY(MakeLocalFixtures(m_bigDir.path(), 1100).isEmpty());
        setStates(m_bigDir.filePath("quarn.db"), 1001);
        SqliteTestConnection db(m_bigDir.filePath("quarn.db"));
        db.Open();
        int asked = 0;
        QList<Sent> sent;
        TAutoSyncHooks hooks;
        // Counts the stop checks and reports a stop from the 601st on. The asserts below show this
        // comes after the first page's upload and while the second page is built.
        hooks.StopRequested = [&asked] { return ++asked > 600; };
        hooks.Upload = [&sent](const TPartUploadRequest &r) { sent.append({r.Operator, {}}); };
        // The stop ends the pass with SilentAbort rather than a normal return.
        QVERIFY_THROWS_EXCEPTION(SilentAbort, RunAutoSyncPass(TLocalProduct::Quarn, db, settings(), hooks));
        QCOMPARE(sent.size(), 1);
        // The count, the first page and the second page ran; the third page was never queried.
        QCOMPARE(db.statements().size(), 3);
    }

private:
    // The first `published` parts get states 1 and 2 in turn, the others 0 and 3.
    static void setStates(const QString &file, int published)
    {
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery q(db);
            // For example, with published = 3, Rids 1, 2 and 3 get states 2, 1 and 2, and Rids 4
            // and 5 get 0 and 3.
            QVERIFY(q.exec(QString("update PartsInfo set VynSyncState = case when Rid <= %1 then 1 + Rid % 2 "
                                   "else 3 * (Rid % 2) end")
                               .arg(published)));
            db.close();
        }
        // The connection is closed and its handle out of scope before the uniquely named
        // connection is removed.
        QSqlDatabase::removeDatabase(name);
    }
};

QTEST_GUILESS_MAIN(TestAutoSyncPass)
#include "tst_auto_sync_pass.moc"
