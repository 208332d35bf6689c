/*
 * Checks the text of the local search statements without a database, either verbatim or as
 * fragments that must or must not appear, for each product, with or without a warehouse, a
 * company, column mappings and criteria. The pieces test also proves that the count statement
 * filters the same rows as the data statement, by comparing the from, join and where text of both.
 * The other tests cover the quoting helpers for LIKE and equality literals, the statements that
 * add the state column and list warehouses and companies, the pager arithmetic and its integer
 * parsing, decimal value text, and reading the stored field mapping.
 */
#include "LocalFixtures.h"
#include "TestSupport.h"
#include "uLocalSearchSql.h"
#include "uPublicFunction.h"

#include <QTest>

#include <limits>

// Needed so TLocalProduct can be a QTest data column.
Q_DECLARE_METATYPE(TLocalProduct)

// The statements of the local searches as text, and the pager arithmetic.
class TestLocalSearchSql : public QObject
{
    Q_OBJECT


private slots:
    // With no mapping, each field reads the table's own column of the same name; an empty
    // warehouse takes stock from PartsStockTotal; page 1 of 50 gives "top 50" and "RowNo > 0"; the
    // count statement reuses the same from, joins and where text under a count(1) head.
    void quarnExampleVerbatim()
    {
        const TLocalSearchInput in = SearchInput("0");
        QCOMPARE(LocalDataStatement(TLocalProduct::Quarn, in, 50, 1),
                 QString("with tempList as (select ROW_NUMBER() OVER (ORDER BY a.Rid) RowNo, a.VynSyncState, "
                         "a.VynSyncStateDesc, a.PartNo, a.PartName, a.OENo, a.PartNum, a.PartUniversalNum, a.Brand, "
                         "a.ModeName, a.PartUniversalMode, a.Area, a.PartSpec, a.Standard, a.Make, a.Unit, a.StockAmount, "
                         "a.SalePrice1, a.SalePrice2, a.SalePrice3, a.SalePrice4, a.SalePrice5 from (      select "
                         "PartsInfo.VynSyncState, Case PartsInfo.VynSyncState when 0 then '未同步' when 1 then '未上架' "
                         "when 2 then '已上架' when 3 then '已下架' else '' end VynSyncStateDesc,PartsInfo.Rid, "
                         "PartsInfo.PartNo, PartsInfo.PartName, PartsInfo.PartNum, PartsInfo.PartUniversalNum, "
                         "PartsInfo.OENo, PartsInfo.ModeName, PartsInfo.PartUniversalMode, PartsInfo.Brand, "
                         "PartsInfo.Area, PartsInfo.Make, PartsInfo.PartSpec, PartsInfo.Standard, PartsInfo.Unit, "
                         "isnull(PartsStockTotal.Amount,0.0) StockAmount, isnull(PartsInfoExpandPrice.SalePrice1,0.0) "
                         "SalePrice1, isnull(PartsInfoExpandPrice.SalePrice2,0.0) SalePrice2, "
                         "isnull(PartsInfoExpandPrice.SalePrice3,0.0) SalePrice3, isnull(PartsInfoExpandPrice.SalePrice4,0.0) "
                         "SalePrice4, isnull(PartsInfoExpandPrice.SalePrice5,0.0) SalePrice5 from PartsInfo left join "
                         "PartsStockTotal on PartsInfo.PartNo = PartsStockTotal.PartNo left join PartsInfoExpandPrice on "
                         "PartsInfo.PartNo = PartsInfoExpandPrice.PartNo and PartsInfoExpandPrice.CompNo = 'C1' where 1=1  "
                         "and PartsInfo.VynSyncState = 0 ) a )  select top 50 * from tempList where RowNo > 0"));
        QCOMPARE(LocalCountStatement(TLocalProduct::Quarn, in),
                 QString("select count(1) total from PartsInfo left join PartsStockTotal on PartsInfo.PartNo = "
                         "PartsStockTotal.PartNo left join PartsInfoExpandPrice on PartsInfo.PartNo = "
                         "PartsInfoExpandPrice.PartNo and PartsInfoExpandPrice.CompNo = 'C1' where 1=1  and "
                         "PartsInfo.VynSyncState = 0 "));
    }

    // Page 3 of 20 gives "RowNo > 40", that is (3 - 1) x 20. Mapped columns are written as given
    // (peij_mc, peij_kc, jiag_x2, peij_dw), while unmapped ones keep their defaults. OENo,
    // PartSpec and Standard become '' and the OE criterion is dropped. Prices 4 and 5 are constant
    // zero. The part number is trimmed to B1 and comes last among the conditions, after the state
    // and the criteria. Quotes are doubled in both the LIKE text and the company literal.
    void bossedWdMappedWarehouseVerbatim()
    {
        TLocalSearchInput in = SearchInput("4", "W1", "C'2");
        in.mapping.FieldConfigValuePartName = "peij_mc";
        in.mapping.FieldConfigValueStockAmount = "peij_kc";
        in.mapping.FieldConfigValueSalePrice2 = "jiag_x2";
        in.mapping.FieldConfigValueUnit = "peij_dw";
        in.partNo = " B1 ";
        in.criteria[cfPartName] = "O'R";
        in.criteria[cfOENo] = "ignored";
        in.criteria[cfArea] = "产地";
        QCOMPARE(LocalDataStatement(TLocalProduct::BossedWD, in, 20, 3),
                 QString("with tempList as (select ROW_NUMBER() OVER (ORDER BY a.Rid) RowNo, a.VynSyncState, "
                         "a.VynSyncStateDesc, a.PartNo, a.PartName, a.OENo, a.PartNum, a.PartUniversalNum, a.Brand, "
                         "a.ModeName, a.PartUniversalMode, a.Area, a.PartSpec, a.Standard, a.Make, a.Unit, a.StockAmount, "
                         "a.SalePrice1, a.SalePrice2, a.SalePrice3, a.SalePrice4, a.SalePrice5 from (      select "
                         "Kucshp_Info.VynSyncState, Case Kucshp_Info.VynSyncState when 0 then '未同步' when 1 then '未上架' "
                         "when 2 then '已上架' when 3 then '已下架' else '' end VynSyncStateDesc, Kucshp_Info.Reco_No1 Rid, "
                         "Kucshp_Info.Peij_No PartNo, Kucshp_Info.peij_mc PartName, Kucshp_Info.Peij_Th PartNum, "
                         "Kucshp_Info.Peij_Th_Ty PartUniversalNum, '' OENo, Kucshp_Info.Peij_Cx ModeName, "
                         "Kucshp_Info.Peij_Cx_Ty PartUniversalMode, Kucshp_Info.Peij_PP Brand, Kucshp_Info.Peij_Cd Area, "
                         "Kucshp_Info.Peij_Jk Make, '' PartSpec, '' Standard, Kucshp_Info.peij_dw Unit, "
                         "isnull(Kucshp_Fl.peij_kc,0.0) StockAmount, isnull(Kucshp_Zk.Jiag_x1,0.0) SalePrice1, "
                         "isnull(Kucshp_Zk.jiag_x2,0.0) SalePrice2, isnull(Kucshp_Zk.Jiag_x3,0.0) SalePrice3, "
                         "Convert(numeric(24,6),0.0) SalePrice4, Convert(numeric(24,6),0.0) SalePrice5 from Kucshp_Info "
                         "left join Kucshp_Fl on Kucshp_Info.Peij_No = Kucshp_Fl.Peij_No and Kucshp_Fl.Cangk_Dm = 'W1' "
                         "left join Kucshp_Zk on Kucshp_Info.Peij_No = Kucshp_Zk.Peij_No and Kucshp_Zk.GongSiNo = 'C''2' "
                         "where 1=1  and (Kucshp_Info.VynSyncState = 1 or Kucshp_Info.VynSyncState = 2)  and "
                         "Kucshp_Info.peij_mc like '%O''R%'  and Kucshp_Info.Peij_cd like '%产地%'  and Kucshp_Info.Peij_No "
                         "like '%B1%') a )  select top 20 * from tempList where RowNo > 40"));
    }

    // Mapping entries are "index=column" and go through TFieldConfig::mapped(index); criteria are
    // "index=text". The two numberings differ: in the first row, mapping 1 and criterion 0 both
    // concern the part name.
    void pieces_data()
    {
        QTest::addColumn<TLocalProduct>("product");
        QTest::addColumn<QStringList>("mapping"); // key=value over TFieldConfig's mapped fields by index
        QTest::addColumn<QString>("warehouse");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("criteria"); // index=text
        QTest::addColumn<QStringList>("inData");
        QTest::addColumn<QStringList>("notInData");
        QTest::addColumn<QString>("countTail");

        QTest::newRow("quarn all, mapped name")
            << TLocalProduct::Quarn << QStringList{"1=PartName"} << "" << "-1" << QStringList{"0=刹车"}
            << QStringList{", PartsInfo.PartName PartName", "where 1=1  and PartsInfo.PartName like '%刹车%' ) a )"}
            << QStringList{"VynSyncState = "} << "where 1=1  and PartsInfo.PartName like '%刹车%' ";
        // Only the control characters at the ends (\x01 and the tab) are trimmed; the full-width
        // space and the no-break space stay inside the LIKE text.
        QTest::newRow("quarn criteria: full-width blanks kept, control characters trimmed")
            << TLocalProduct::Quarn << QStringList{"1=PartName"} << ""
            << "-1" << QStringList{QStringLiteral("0=\x01\u3000刹车\u00A0\t")}
            << QStringList{QStringLiteral("where 1=1  and PartsInfo.PartName like '%\u3000刹车\u00A0%' ) a )")}
            << QStringList{"\x01", "\t"}
            << QStringLiteral("where 1=1  and PartsInfo.PartName like '%\u3000刹车\u00A0%' ");
        // A criterion made only of control characters trims to nothing and adds no condition.
        QTest::newRow("quarn criterion of control characters adds nothing")
            << TLocalProduct::Quarn << QStringList{"1=PartName"} << ""
            << "-1" << QStringList{"0=\x01\x1F\r\n"} << QStringList{"where 1=1 ) a )"} << QStringList{"like"}
            << "where 1=1 ";
        // With a warehouse, Quarn reads stock from PartsStock filtered by StockNo instead of
        // PartsStockTotal, and the quote in W'1 is doubled.
        QTest::newRow("quarn warehouse, state 3")
            << TLocalProduct::Quarn << QStringList{} << "W'1" << "3" << QStringList{}
            << QStringList{", isnull(PartsStock.Amount,0.0) StockAmount",
                           "left join PartsStock on PartsInfo.PartNo = PartsStock.PartNo and PartsStock.StockNo = 'W''1' "}
            << QStringList{"PartsStockTotal"} << "where 1=1  and PartsInfo.VynSyncState = 3 ";
        // Across all warehouses, BossedWD sums Kucshp_Zk stock per part in a grouped subquery; the
        // OE, spec and standard criteria are dropped while those fields are unmapped.
        QTest::newRow("bossedWD all warehouses")
            << TLocalProduct::BossedWD << QStringList{} << "" << "-1" << QStringList{"3=OE1", "9=规格", "10=标准"}
            << QStringList{", isnull(Kucshp_ZkSum.Peij_Kc,0.0) StockAmount",
                           "left join (select Peij_No, isnull(sum(isnull(Peij_kc,0.0)),0.0) Peij_kc from Kucshp_Zk Group By "
                           "Peij_No) Kucshp_ZkSum on Kucshp_Info.Peij_No = Kucshp_ZkSum.Peij_No left join Kucshp_Zk on "
                           "Kucshp_Info.Peij_No = Kucshp_Zk.Peij_No and Kucshp_Zk.GongSiNo = 'C1' where 1=1 ) a )"}
            << QStringList{"OE1", "规格", "标准"} << "where 1=1 ";
        // Once OENo and PartSpec are mapped, they are selected from, and searched in, the mapped
        // columns.
        QTest::newRow("bossedWD mapped OE and PartSpec")
            << TLocalProduct::BossedWD << QStringList{"2=peij_th", "9=peij_cx"} << "" << "-1" << QStringList{"3=OE1", "9=规格"}
            << QStringList{", Kucshp_Info.peij_th OENo", ", Kucshp_Info.peij_cx PartSpec",
                           " and Kucshp_Info.peij_th like '%OE1%'  and Kucshp_Info.peij_cx like '%规格%' "}
            << QStringList{"'' OENo", "'' PartSpec"}
            << "where 1=1  and Kucshp_Info.peij_th like '%OE1%'  and Kucshp_Info.peij_cx like '%规格%' ";
        // The other Bossed series joins Kucshp_Zk with no company condition, which is why each
        // extra price record becomes an extra row; across all warehouses its stock comes straight
        // from that join.
        QTest::newRow("bossedOther all warehouses")
            << TLocalProduct::BossedOther << QStringList{} << "" << "0" << QStringList{}
            << QStringList{", isnull(Kucshp_Zk.Peij_Kc,0.0) StockAmount",
                           " from Kucshp_Info left join Kucshp_Zk on Kucshp_Info.Peij_No = Kucshp_Zk.Peij_No where 1=1 "}
            << QStringList{"GongSiNo", "Kucshp_Fl", "Kucshp_ZkSum"} << "where 1=1  and Kucshp_Info.VynSyncState = 0 ";
        // With a warehouse, Kucshp_Fl is joined after Kucshp_Zk, filtered by Cangk_Dm.
        QTest::newRow("bossedOther warehouse")
            << TLocalProduct::BossedOther << QStringList{} << "W3" << "-1" << QStringList{}
            << QStringList{", isnull(Kucshp_Fl.Peij_Kc,0.0) StockAmount",
                           "left join Kucshp_Zk on Kucshp_Info.Peij_No = Kucshp_Zk.Peij_No left join Kucshp_Fl on "
                           "Kucshp_Info.Peij_No = Kucshp_Fl.Peij_No and Kucshp_Fl.Cangk_Dm = 'W3' where 1=1 "}
            << QStringList{"GongSiNo"} << "where 1=1 ";
        // SiHui prices come from the base-unit row of the chosen company; criterion 1 searches
        // SpecialType and criterion 9 searches Spec. The conditions follow field index order (1
        // before 9), not the order in which they are given.
        QTest::newRow("sihui all warehouses, unmapped PartSpec searches")
            << TLocalProduct::SiHui << QStringList{} << "" << "4" << QStringList{"3=OE", "9=规格", "10=标准", "1=ST"}
            << QStringList{", isnull(tbInfoPart.Spec,'') PartSpec", ", isnull(tbStorageSubSum.Amount,0.0) StockAmount",
                           "left join (select PartInnerCode, isnull(sum(isnull(Amount,0.0)),0.0) Amount from tbStorageSub "
                           "Group By PartInnerCode) tbStorageSubSum on tbInfoPart.InnerCode = tbStorageSubSum.PartInnerCode "
                           "left join tbInfoPartUnitsPrice on tbInfoPart.InnerCode = tbInfoPartUnitsPrice.PartInnerCode and "
                           "tbInfoPartUnitsPrice.Unit = '基本单位' and tbInfoPartUnitsPrice.CompanyInnerCode = 'C1' where 1=1 ",
                           ", Convert(numeric(24,6),0.0) SalePrice4"}
            << QStringList{"OE%", "标准"}
            << "where 1=1  and (tbInfoPart.VynSyncState = 1 or tbInfoPart.VynSyncState = 2)  and tbInfoPart.SpecialType "
               "like '%ST%'  and tbInfoPart.Spec like '%规格%' ";
        // Mapping 17 makes price 4 read OutPrice1 instead of the constant zero.
        QTest::newRow("sihui warehouse, mapped price 4")
            << TLocalProduct::SiHui << QStringList{"17=OutPrice1"} << "W1" << "-1" << QStringList{}
            << QStringList{", isnull(tbStorageSub.Amount,0.0) StockAmount", ", isnull(tbInfoPartUnitsPrice.OutPrice1,0.0) SalePrice4",
                           "left join tbStorageSub on tbInfoPart.InnerCode = tbStorageSub.PartInnerCode and "
                           "tbStorageSub.StorageInnerCode = 'W1' left join"}
            << QStringList{"Convert(numeric(24,6),0.0) SalePrice4"} << "where 1=1 ";
    }

    void pieces()
    {
        QFETCH(TLocalProduct, product);
        QFETCH(QStringList, mapping);
        QFETCH(QString, warehouse);
        QFETCH(QString, state);
        QFETCH(QStringList, criteria);
        QFETCH(QStringList, inData);
        QFETCH(QStringList, notInData);
        QFETCH(QString, countTail);
        TLocalSearchInput in = SearchInput(state, warehouse);
        for (const QString &m : mapping)
            in.mapping.mapped(m.section('=', 0, 0).toInt()) = m.section('=', 1);
        for (const QString &c : criteria)
            in.criteria[c.section('=', 0, 0).toInt()] = c.section('=', 1);
        const QString data = LocalDataStatement(product, in, 50, 1);
        for (const QString &piece : inData)
            QVERIFY2(data.contains(piece), qPrintable(piece + "\n in \n" + data));
        for (const QString &piece : notInData)
            QVERIFY2(!data.contains(piece), qPrintable(piece + "\n in \n" + data));
        const QString count = LocalCountStatement(product, in);
        QVERIFY2(count.endsWith(countTail), qPrintable(count));
        // both statements filter the same rows: the count is the data statement's from, joins and conditions
        const QString from = LocalProductSql(product).fromPiece;
        QCOMPARE(data.mid(data.indexOf(from) + from.size()).section(") a ) ", 0, 0),
                 count.mid(LocalProductSql(product).countHead.size()));
    }

    // LIKE text doubles quotes and wraps %, _ and [ in brackets so that each matches itself.
    void likeTextMatchesLiterally_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("body");
        QTest::newRow("quote") << "O'Ring" << "O''Ring";
        QTest::newRow("percent") << "50%" << "50[%]";
        QTest::newRow("underscore") << "A_B" << "A[_]B";
        QTest::newRow("bracket") << "[X]" << "[[]X]";
        QTest::newRow("all") << "'%_[" << "''[%][_][[]";
        QTest::newRow("plain") << "刹车片" << "刹车片";
    }

    void likeTextMatchesLiterally()
    {
        QFETCH(QString, text);
        QFETCH(QString, body);
        QCOMPARE(SqlLikeText(text), body);
        TLocalSearchInput in = SearchInput();
        in.partNo = text;
        // The SiHui part number is searched in PartCode, and its condition is the last in the
        // list.
        QVERIFY(LocalConditionList(TLocalProduct::SiHui, in).endsWith(" and tbInfoPart.PartCode like '%" + body + "%'"));
    }

    // Equality literals only double quotes; %, _ and [ stay as they are because they carry no
    // meaning outside LIKE.
    void equalityLiteralsDoubleQuotesOnly()
    {
        QCOMPARE(SqlStringText("C'2_%["), QString("C''2_%["));
        QVERIFY(LocalJoins(TLocalProduct::Quarn, "W_1", "C%'").endsWith("PartsInfoExpandPrice.CompNo = 'C%''' "));
    }

    // The state column is added only if missing, with default 0 and a constraint named after the
    // table. Each warehouse list starts with an all-warehouses row whose StockNo is empty: Quarn
    // filters by company and orders by Rid, so that row (Rid 0) comes first, while the other
    // Bossed series ignores the company and orders by StockNo. That series has no company query at
    // all.
    void openingStatements()
    {
        QCOMPARE(LocalStateColumnStatement(TLocalProduct::Quarn),
                 QString("if not exists(select 1 from syscolumns c inner join sysobjects o on c.id = o.id where o.xtype = "
                         "'U' and o.name = 'PartsInfo' and c.name = 'VynSyncState') begin   ALTER TABLE dbo.PartsInfo ADD "
                         "VynSyncState int NOT NULL CONSTRAINT DF_PartsInfo_VynSyncState DEFAULT 0 end "));
        QVERIFY(LocalStateColumnStatement(TLocalProduct::BossedOther).contains("DF_Kucshp_Info_VynSyncState"));
        QCOMPARE(LocalWarehouseQuery(TLocalProduct::Quarn, "C'2"),
                 QString("select c.StockNo, c.StockName from (select 0 Rid, '' StockNo, '全部仓库总数量' StockName union "
                         "all select a.rid, a.StockNo, b.CompName+':'+a.StockName StockName from StockInfo a inner join "
                         "Company b on a.CompNo = b.CompNo where a.CompNo = 'C''2') c order by c.Rid "));
        QCOMPARE(LocalWarehouseQuery(TLocalProduct::BossedOther, "ignored"),
                 QString("select c.StockNo, c.StockName from (select '' StockNo, '全部仓库总数量' StockName union all "
                         "select a.Cangk_dm StockNo, a.Cangk_mc StockName from sm_cangk a) c order by c.StockNo "));
        QVERIFY(LocalCompanyQuery(TLocalProduct::BossedOther).isEmpty());
        QCOMPARE(LocalCompanyQuery(TLocalProduct::SiHui),
                 QString("select InnerCode CompNo, CompanyName CompName from tbInfoCompany order by CompNo "));
    }

    void pager_data()
    {
        QTest::addColumn<qint64>("perPage");
        QTest::addColumn<qint64>("page");
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("pageCount");
        QTest::addColumn<QString>("region");
        QTest::addColumn<bool>("firstPrev");
        QTest::addColumn<bool>("nextLast");
        QTest::newRow("first of 120") << qint64(50) << qint64(1) << qint64(50) << qint64(120) << "3" << "1--50" << false << true;
        QTest::newRow("last of 120") << qint64(50) << qint64(3) << qint64(20) << qint64(120) << "3" << "101--120" << true << true;
        QTest::newRow("100 rows") << qint64(50) << qint64(2) << qint64(50) << qint64(100) << "2" << "51--100" << true << true;
        QTest::newRow("empty") << qint64(50) << qint64(1) << qint64(0) << qint64(0) << "0" << "1--0" << false << false;
        QTest::newRow("beyond the end") << qint64(50) << qint64(5) << qint64(0) << qint64(30) << "1" << "201--200" << true << false;
        const qint64 max = std::numeric_limits<qint64>::max();
        QTest::newRow("total INT64_MAX") << qint64(50) << qint64(1) << qint64(50) << max << "184467440737095517" << "1--50" << false << true;
        QTest::newRow("total INT64_MAX, 7 a page") << qint64(7) << qint64(2) << qint64(7) << max << "1317624576693539401" << "8--14" << true << true;
        QTest::newRow("total below 0") << qint64(50) << qint64(1) << qint64(0) << qint64(-51) << "0" << "1--0" << false << false;
    }

    // The page count is the ceiling of total over perPage, for example 120 / 50 gives 3. The
    // region runs from (page - 1) x perPage + 1 for rows rows, so page 3 with 20 rows gives
    // 101--120, and an empty page gives an end one below its start. First and previous are enabled
    // only past page 1. The INT64_MAX totals check the ceiling at the top of the range, where
    // adding perPage - 1 to the total would overflow. A negative total counts no pages but is
    // still shown as its number.
    void pager()
    {
        QFETCH(qint64, perPage);
        QFETCH(qint64, page);
        QFETCH(qint64, rows);
        QFETCH(qint64, total);
        QFETCH(QString, pageCount);
        QFETCH(QString, region);
        QFETCH(bool, firstPrev);
        QFETCH(bool, nextLast);
        const TPagerView v = LocalPagerView(perPage, page, rows, total);
        QCOMPARE(v.pageCount, pageCount);
        QCOMPARE(v.curRowNoRegion, region);
        QCOMPARE(v.rowCount, QString::number(total));
        QCOMPARE(v.firstAndPrevEnabled, firstPrev);
        QCOMPARE(v.nextAndLastEnabled, nextLast);
    }

    // ASCII blanks and control characters are trimmed, but the full-width and no-break spaces are
    // not. Signs are allowed; fractions, letters and empty text give no value. PageOffset is (page
    // - 1) x perPage, and 0 for page 0 or below, so 1000 x 2999999 gives 2999999000. PagerFits
    // holds while perPage x page stays within qint64: 9 x (10^18 - 1) does, while 10^19 and 2 x
    // INT64_MAX do not.
    void pagerIntegers()
    {
        QCOMPARE(ReadPagerInteger(" 12 "), std::optional<qint64>(12));
        QCOMPARE(ReadPagerInteger("-3"), std::optional<qint64>(-3));
        QCOMPARE(ReadPagerInteger("1.5"), std::nullopt);
        QCOMPARE(ReadPagerInteger("abc"), std::nullopt);
        QCOMPARE(ReadPagerInteger(""), std::nullopt);
        QCOMPARE(ReadPagerInteger("\t12\x01\r\n"), std::optional<qint64>(12));
        QCOMPARE(ReadPagerInteger(QStringLiteral("12\u3000")), std::nullopt);
        QCOMPARE(ReadPagerInteger(QStringLiteral("\u00A012")), std::nullopt);
        QCOMPARE(PageOffset(50, 0), qint64(0));
        QCOMPARE(PageOffset(50, -4), qint64(0));
        QCOMPARE(PageOffset(1000, 3000000), qint64(2999999000));
        QVERIFY(PagerFits(1000, 3000000));
        QVERIFY(PagerFits(999999999999999999, 9)); // 9 x (10^18 - 1) still fits
        QVERIFY(!PagerFits(999999999999999999, 10));
        QVERIFY(!PagerFits(10000000000, 1000000000));
        QVERIFY(!PagerFits(std::numeric_limits<qint64>::max(), 2));
        QVERIFY(PagerFits(std::numeric_limits<qint64>::max(), 1));
    }

    // Null gives empty text, doubles are written in shortest form without an exponent even for
    // 1e20, and a string is kept as it is, so it keeps more digits than a double could hold.
    void decimalValues()
    {
        QCOMPARE(DecimalValueText(QVariant()), QString());
        QCOMPARE(DecimalValueText(QVariant(12.5)), QString("12.5"));
        QCOMPARE(DecimalValueText(QVariant(0.1)), QString("0.1"));
        QCOMPARE(DecimalValueText(QVariant(1e20)), QString("100000000000000000000"));
        QCOMPARE(DecimalValueText(QVariant(qlonglong(3))), QString("3"));
        QCOMPARE(DecimalValueText(QVariant(QString("123456789012.123456"))), QString("123456789012.123456"));
    }

    // With nothing stored, only the part number has a default, and that default depends on the
    // product. The stored value "无" reads back as empty, and it clears even the part number
    // default. SoftType is "1" for the other Bossed series and "2" for SiHui, and SoftVersion
    // stays empty.
    void storedMapping()
    {
        TestProgramFolder folder;
        // nothing stored: the part number alone has a default
        TFieldConfig c = ReadLocalFieldConfig(TLocalProduct::BossedOther);
        QCOMPARE(c.SoftType, QString("1"));
        QCOMPARE(c.FieldConfigValuePartNo, QString("Peij_No"));
        QVERIFY(c.FieldConfigValuePartName.isEmpty());
        QCOMPARE(ReadLocalFieldConfig(TLocalProduct::BossedWD).FieldConfigValuePartNo, QString("PartNo"));
        WriteConfigString(Config::SectionLocalSiHui, Config::KeyFieldConfigPartName, "PartName");
        WriteConfigString(Config::SectionLocalSiHui, Config::KeyFieldConfigBrand, "无");
        WriteConfigString(Config::SectionLocalSiHui, Config::KeyFieldConfigPartNo, "无");
        c = ReadLocalFieldConfig(TLocalProduct::SiHui);
        QCOMPARE(c.SoftType, QString("2"));
        QCOMPARE(c.FieldConfigValuePartName, QString("PartName"));
        QVERIFY(c.FieldConfigValueBrand.isEmpty());
        QVERIFY(c.FieldConfigValuePartNo.isEmpty());
        QVERIFY(c.SoftVersion.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLocalSearchSql)
#include "tst_local_search_sql.moc"
