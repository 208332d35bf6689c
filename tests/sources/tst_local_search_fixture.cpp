/*
 * Builds the product fixture databases once into a temporary folder, then runs the generated data
 * and count statements against them and checks the returned rows and totals. initTestCase must run
 * first, because every test opens its product's file from m_dir through open(). run() sends both
 * statements over one connection. Expected values are worked out from the fixture layout: 40 parts
 * numbered 1 to 40, state i % 4, and a second price record for every fifth part in the other
 * Bossed series. Most tests are data-driven, with a TLocalProduct column per row.
 */
#include "LocalFixtures.h"
#include "SqliteTestConnection.h"
#include "uErrors.h"
#include "uLocalSearchSql.h"

#include <QTemporaryDir>
#include <QTest>

// Lets TLocalProduct be used as a QTest data column and read back with QFETCH.
Q_DECLARE_METATYPE(TLocalProduct)

// The search statements run on each product's fixture database (40 parts, state i % 4,
// two companies, three warehouses; see tests/data/make_local_fixtures.py).
class TestLocalSearchFixture : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Each call opens a new connection to the product's own fixture file, chosen through the
    // product's integer value; the caller owns it and it closes when the pointer is released.
    std::unique_ptr<SqliteTestConnection> open(TLocalProduct product)
    {
        auto c = std::make_unique<SqliteTestConnection>(m_dir.filePath(FixtureFileOf(int(product))));
        c->Open();
        return c;
    }

    struct Result
    {
        QList<TPartRow> rows;
        qint64 total;
    };

    // The defaults of 1000 rows on page 1 exceed the 40 to 48 rows any fixture yields, so the page
    // holds the whole result unless a test asks for paging.
    Result run(TLocalProduct product, const TLocalSearchInput &in, qint64 perPage = 1000, qint64 page = 1)
    {
        auto db = open(product);
        Result r;
        r.rows = PartRowsFromDb(db->Query(LocalDataStatement(product, in, perPage, page)));
        r.total = db->Query(LocalCountStatement(product, in)).value(0, "Total").toLongLong();
        return r;
    }


    // Returns the first row with that part number, or nullptr; the pointer points into rows and is
    // valid only while that list lives.
    static const TPartRow *find(const QList<TPartRow> &rows, const QString &partNo)
    {
        for (const TPartRow &r : rows)
            if (r.PartNo == partNo)
                return &r;
        return nullptr;
    }

    // Both Bossed products share the "B" prefix; the number is zero-padded to four digits, so
    // Quarn part 3 is "Q0003" and part 40 is "Q0040".
    static QString partNo(TLocalProduct product, int i)
    {
        const char *prefix = product == TLocalProduct::Quarn ? "Q" : product == TLocalProduct::SiHui ? "S" : "B";
        return QString("%1%2").arg(prefix).arg(i, 4, 10, QChar('0'));
    }

    static void addProducts()
    {
        QTest::addColumn<TLocalProduct>("product");
    }

private slots:
    // MakeLocalFixtures returns an empty string on success, otherwise the error text shown by the
    // failure.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString error = MakeLocalFixtures(m_dir.path());
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // Four products times the filters -1, 0, 4 and 3 give 16 rows.
    void stateFilters_data()
    {
        QTest::addColumn<TLocalProduct>("product");
        QTest::addColumn<QString>("filter");
        for (auto [product, name] : {std::pair{TLocalProduct::Quarn, "quarn"}, {TLocalProduct::BossedWD, "bossedWD"},
                                     {TLocalProduct::BossedOther, "bossedOther"}, {TLocalProduct::SiHui, "sihui"}})
            for (const char *filter : {"-1", "0", "4", "3"})
                QTest::addRow("%s %s", name, filter) << product << QString(filter);
    }

    // Filter "-1" keeps every state, "4" keeps states 1 and 2, and any other filter keeps the
    // equal state; for filter "0" that is i = 4, 8, ..., 40, so 10 parts, or 12 rows for the other
    // Bossed series, where i = 20 and 40 are also multiples of 5.
    void stateFilters()
    {
        QFETCH(TLocalProduct, product);
        QFETCH(QString, filter);
        const Result r = run(product, SearchInput(filter));
        qint64 expected = 0;
        for (int i = 1; i <= 40; ++i) {
            const int state = i % 4;
            const bool match = filter == "-1" || (filter == "4" ? state == 1 || state == 2 : state == filter.toInt());
            // the other Bossed series joins every price record: every fifth part has two
            if (match)
                expected += product == TLocalProduct::BossedOther && i % 5 == 0 ? 2 : 1;
        }
        QCOMPARE(r.total, expected);
        QCOMPARE(qint64(r.rows.size()), expected);
        // Row numbers must run 1, 2, 3 in the returned order, and each row's description must be
        // the caption at its state's index.
        static const QStringList captions = {"未同步", "未上架", "已上架", "已下架"};
        for (int k = 0; k < r.rows.size(); ++k) {
            QCOMPARE(r.rows[k].RowNo, QString::number(k + 1));
            QCOMPARE(r.rows[k].VynSyncStateDesc, captions[r.rows[k].VynSyncState]);
        }
    }

    // Part 10 is a multiple of 5, so it appears twice with distinct row numbers; the prices are
    // sorted because the test does not fix which of the two rows comes first.
    void bossedOtherDuplicateRows()
    {
        const Result r = run(TLocalProduct::BossedOther, SearchInput());
        QList<const TPartRow *> fives;
        for (const TPartRow &row : r.rows)
            if (row.PartNo == "B0010")
                fives << &row;
        QCOMPARE(fives.size(), 2);
        QVERIFY(fives[0]->RowNo != fives[1]->RowNo);
        QStringList prices = {fives[0]->SalePrice1, fives[1]->SalePrice1};
        prices.sort();
        QCOMPARE(prices, QStringList({"20.25", "30.25"}));
    }

    // An empty warehouse means the sum over all warehouses; part 9 carries twelve integer and six
    // fractional digits to check that the stock text keeps full precision, and part 3 has nothing
    // in W3, so it reads "0".
    void stockSources_data()
    {
        QTest::addColumn<TLocalProduct>("product");
        QTest::addColumn<QString>("warehouse");
        QTest::addColumn<int>("part");
        QTest::addColumn<QString>("stock");
        QTest::newRow("quarn all") << TLocalProduct::Quarn << "" << 2 << "14.500000";
        QTest::newRow("quarn W1") << TLocalProduct::Quarn << "W1" << 2 << "2.500000";
        QTest::newRow("quarn W3 none") << TLocalProduct::Quarn << "W3" << 3 << "0";
        QTest::newRow("quarn exact all") << TLocalProduct::Quarn << "" << 9 << "123456789014.123456";
        QTest::newRow("quarn exact W1") << TLocalProduct::Quarn << "W1" << 9 << "123456789012.123456";
        QTest::newRow("bossedWD summed") << TLocalProduct::BossedWD << "" << 10 << "22.5";
        QTest::newRow("bossedWD W2") << TLocalProduct::BossedWD << "W2" << 10 << "2";
        QTest::newRow("sihui summed") << TLocalProduct::SiHui << "" << 4 << "16.5";
        QTest::newRow("sihui W3") << TLocalProduct::SiHui << "W3" << 4 << "10";
        QTest::newRow("bossedOther W1") << TLocalProduct::BossedOther << "W1" << 3 << "3.5";
    }

    void stockSources()
    {
        QFETCH(TLocalProduct, product);
        QFETCH(QString, warehouse);
        QFETCH(int, part);
        QFETCH(QString, stock);
        // State "-1" keeps every part, so the wanted part is always in the page.
        const Result r = run(product, SearchInput("-1", warehouse));
        const TPartRow *row = find(r.rows, partNo(product, part));
        QVERIFY(row);
        QCOMPARE(row->StockAmount, stock);
    }

    // The company chooses the price record; BossedWD and SiHui fill only three prices, so prices 4
    // and 5 read "0", and a company without a record reads "0" everywhere; "C'2" also checks
    // quoting.
    void pricesOfTheChosenCompany_data()
    {
        QTest::addColumn<TLocalProduct>("product");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QStringList>("prices");
        QTest::newRow("quarn C1") << TLocalProduct::Quarn << "C1" << QStringList{"13.25", "14.25", "15.25", "16.25", "17.25"};
        QTest::newRow("quarn C'2") << TLocalProduct::Quarn << "C'2" << QStringList{"23.25", "24.25", "25.25", "26.25", "27.25"};
        QTest::newRow("bossedWD C'2 none") << TLocalProduct::BossedWD << "C'2" << QStringList{"0", "0", "0", "0", "0"};
        QTest::newRow("bossedWD C1") << TLocalProduct::BossedWD << "C1" << QStringList{"13.25", "14.25", "15.25", "0", "0"};
        QTest::newRow("sihui base unit") << TLocalProduct::SiHui << "C'2" << QStringList{"23.25", "24.25", "25.25", "0", "0"};
    }

    void pricesOfTheChosenCompany()
    {
        QFETCH(TLocalProduct, product);
        QFETCH(QString, company);
        QFETCH(QStringList, prices);
        const Result r = run(product, SearchInput("-1", "", company));
        // The company-filtered price join must neither drop nor repeat parts, so all 40 are
        // counted.
        QCOMPARE(r.total, 40);
        const TPartRow *row = find(r.rows, partNo(product, 3));
        QVERIFY(row);
        QCOMPARE(QStringList({row->SalePrice1, row->SalePrice2, row->SalePrice3, row->SalePrice4, row->SalePrice5}), prices);
    }

    // A criterion on a field that the product has no column for is dropped, so the total stays
    // unfiltered (48 for the other Bossed series because of its repeated rows); where a column
    // exists, "zzz" matches nothing.
    void unmappedCriteriaIgnored_data()
    {
        QTest::addColumn<TLocalProduct>("product");
        QTest::addColumn<int>("field");
        QTest::addColumn<qint64>("total");
        QTest::newRow("bossed OE") << TLocalProduct::BossedWD << int(cfOENo) << qint64(40);
        QTest::newRow("bossed PartSpec") << TLocalProduct::BossedOther << int(cfPartSpec) << qint64(48);
        QTest::newRow("bossed standard") << TLocalProduct::BossedWD << int(cfStandard) << qint64(40);
        QTest::newRow("sihui OE") << TLocalProduct::SiHui << int(cfOENo) << qint64(40);
        QTest::newRow("sihui standard") << TLocalProduct::SiHui << int(cfStandard) << qint64(40);
        QTest::newRow("sihui PartSpec searches") << TLocalProduct::SiHui << int(cfPartSpec) << qint64(0);
        QTest::newRow("quarn OE searches") << TLocalProduct::Quarn << int(cfOENo) << qint64(0);
    }

    void unmappedCriteriaIgnored()
    {
        QFETCH(TLocalProduct, product);
        QFETCH(int, field);
        QFETCH(qint64, total);
        TLocalSearchInput in = SearchInput();
        in.criteria[field] = "zzz";
        const Result r = run(product, in);
        QCOMPARE(r.total, total);
        for (const TPartRow &row : r.rows) {
            // Dropped fields must also read as empty text in every row.
            if (field == cfOENo)
                QCOMPARE(row.OENo, QString());
            if (field == cfStandard)
                QCOMPARE(row.Standard, QString());
        }
    }

    // SiHui searches its own spec column without a mapping; parts with i divisible by 3 have a
    // null spec and cannot match, so of parts 1 and 10 to 19, the expected list omits 12, 15 and
    // 18.
    void siHuiUnmappedSpecShowsSpec()
    {
        TLocalSearchInput in = SearchInput();
        in.criteria[cfPartSpec] = "规格1";
        const Result r = run(TLocalProduct::SiHui, in);
        QStringList expected;
        for (int i = 1; i <= 40; ++i)
            if (i % 3 != 0 && QString("规格%1").arg(i).contains("规格1"))
                expected << partNo(TLocalProduct::SiHui, i);
        QStringList got;
        for (const TPartRow &row : r.rows) {
            got << row.PartNo;
            QVERIFY(row.PartSpec.startsWith("规格1"));
        }
        QCOMPARE(got, expected);
        QCOMPARE(find(run(TLocalProduct::SiHui, SearchInput()).rows, "S0003")->PartSpec, QString()); // null PartSpec reads empty
    }

    void mappedColumnsRead()
    {
        TLocalSearchInput in = SearchInput();
        // A mapped column replaces the field's default in both the selected value and the
        // criterion; price 4 mapped to jiag_x1 reads the same column as price 1.
        in.mapping.FieldConfigValueBrand = "peij_cd";   // the origin column shown as the brand
        in.mapping.FieldConfigValueSalePrice4 = "jiag_x1";
        in.criteria[cfBrand] = "产地2";
        const Result r = run(TLocalProduct::BossedWD, in);
        // Parts with i % 3 == 2 are 2, 5, ..., 38, which is 13 parts.
        QCOMPARE(r.total, 13); // i % 3 == 2 for i in 1..40
        for (const TPartRow &row : r.rows) {
            QCOMPARE(row.Brand, QString("产地2"));
            QCOMPARE(row.SalePrice4, row.SalePrice1);
        }
    }

    void criteriaMatchLiterally_data()
    {
        QTest::addColumn<TLocalProduct>("product");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("part");
        // Quote, percent, underscore, bracket and backslash each name exactly one fixture part,
        // for three products, giving 15 rows.
        const std::pair<const char *, int> cases[] = {{"O'Ring", 1}, {"50%", 2}, {"A_B", 4}, {"[X]", 6}, {"a\\b", 8}};
        for (auto [product, name] : {std::pair{TLocalProduct::Quarn, "quarn"}, {TLocalProduct::BossedWD, "bossedWD"},
                                     {TLocalProduct::SiHui, "sihui"}})
            for (auto [text, part] : cases)
                QTest::addRow("%s %s", name, text) << product << QString(text) << part;
    }

    void criteriaMatchLiterally()
    {
        QFETCH(TLocalProduct, product);
        QFETCH(QString, text);
        QFETCH(int, part);
        TLocalSearchInput in = SearchInput();
        in.criteria[cfPartName] = text;
        const Result r = run(product, in);
        // Exactly one match proves that no character acted as a LIKE wildcard.
        QCOMPARE(r.total, 1);
        QCOMPARE(r.rows.size(), 1);
        QCOMPARE(r.rows[0].PartNo, partNo(product, part));
    }

    void partNoCriterionUsesTheProductsColumn()
    {
        TLocalSearchInput in = SearchInput();
        // The search uses the product's own part number column whatever this mapping says.
        in.mapping.FieldConfigValuePartNo = "Peij_Mc"; // not used by the search
        in.partNo = "B001";
        const Result r = run(TLocalProduct::BossedWD, in);
        QCOMPARE(r.total, 10); // B0010 .. B0019
        // Taken as a wildcard, the underscore would match parts such as B0011; taken literally, it
        // matches nothing.
        in.partNo = "B00_1";
        QCOMPARE(run(TLocalProduct::BossedWD, in).total, 0);
    }

    void pageOfRows()
    {
        // Page 3 of 15 rows covers rows 31 to 45 of 40, so 10 rows come back, numbered over the
        // whole result rather than within the page.
        const Result r = run(TLocalProduct::Quarn, SearchInput(), 15, 3);
        QCOMPARE(r.total, 40);
        QCOMPARE(r.rows.size(), 10);
        QCOMPARE(r.rows.first().RowNo, QString("31"));
        QCOMPARE(r.rows.last().PartNo, QString("Q0040"));
    }

    // A mapped column missing from the table makes the query throw ActionError.
    void rejectedStatement()
    {
        TLocalSearchInput in = SearchInput();
        in.mapping.FieldConfigValueStockAmount = "NoSuchColumn";
        auto db = open(TLocalProduct::Quarn);
        QVERIFY_THROWS_EXCEPTION(ActionError, db->Query(LocalDataStatement(TLocalProduct::Quarn, in, 50, 1)));
    }
};

QTEST_GUILESS_MAIN(TestLocalSearchFixture)
#include "tst_local_search_fixture.moc"
