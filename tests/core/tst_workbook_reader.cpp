#include "Workbooks.h"
#include "uErrors.h"
#include "uExcelPartRows.h"
#include "uWorkbookReader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// field=value checks on one loaded row
struct RowCheck {
    int row;
    QString field;
    QString value;
};

const QJsonArray captions = {"配件编码", "配件名称", "零件号", "通用件号", "OE号",     "配件车型", "通用车型",
                             "配件品牌", "配件产地", "品质",   "配件规格", "配件标准", "销售单位", "库存",
                             "价格1",    "价格2",    "价格3",  "价格4",    "价格5"};

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

Q_DECLARE_METATYPE(QList<RowCheck>)

class TestWorkbookReader : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_files = 0;

    QString workbook(const QList<TestCell> &cells, const QList<QList<TestCell>> &others = {})
    {
        const QString path = m_dir.filePath(QStringLiteral("w%1.xls").arg(++m_files));
        const QString error = MakeWorkbook(path, cells, others);
        if (!error.isEmpty())
            qWarning("%s", qPrintable(error));
        return path;
    }

private slots:
    void numberText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << 10.0 << "10";
        QTest::newRow("half") << 12.5 << "12.5";
        QTest::newRow("sum with binary noise") << (0.1 + 0.2) << "0.3";
        QTest::newRow("negative") << -3.75 << "-3.75";
        QTest::newRow("negative zero") << -0.0 << "0";
        QTest::newRow("millions") << 1234567.891 << "1234567.891";
        QTest::newRow("small") << 1e-7 << "0.0000001";
        QTest::newRow("fifteen digits") << 123456789012345.0 << "123456789012345";
        QTest::newRow("one third") << (1.0 / 3.0) << "0.333333333333333";
        QTest::newRow("huge") << 1e20 << "1e+20";
        QTest::newRow("tiny") << 1.23e-10 << "1.23e-10";
    }

    void numberText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(TWorkbookReader::NumberText(value), text);
    }

    void readsCellsAndTheUsedArea()
    {
        const QString path = workbook({{2, 1, "配件名称"},
                                       {3, 1, 10},
                                       {3, 2, 12.5},
                                       {4, 3, 123456789012.0},
                                       {5, 2, 0.30000000000000004},
                                       {6, 1, "刹车片（前）"},
                                       {6, 4, ""}, // an empty text holds nothing
                                       {3, 3, 3e-5}},
                                      {{{0, 0, "第二页"}, {30, 10, 1}}});
        TWorkbookReader book;
        book.Read(path);
        QCOMPARE(book.FirstRow(), 2);
        QCOMPARE(book.LastRow(), 6);
        QCOMPARE(book.FirstCol(), 1);
        QCOMPARE(book.LastCol(), 3);
        QVERIFY(book.CellExists(3, 1));
        QVERIFY(!book.CellExists(2, 2));
        QVERIFY(!book.CellExists(6, 4));
        QVERIFY(!book.CellExists(-1, 0));
        QVERIFY(!book.CellExists(70000, 0));
        QCOMPARE(book.CellText(2, 1), QString("配件名称"));
        QCOMPARE(book.CellText(3, 1), QString("10"));
        QCOMPARE(book.CellText(3, 2), QString("12.5"));
        QCOMPARE(book.CellText(4, 3), QString("123456789012"));
        QCOMPARE(book.CellText(5, 2), QString("0.3"));
        QCOMPARE(book.CellText(3, 3), QString("0.00003"));
        QCOMPARE(book.CellText(6, 1), QString("刹车片（前）"));
        QCOMPARE(book.CellText(2, 2), QString());

        // a second read lets the first workbook go; the area spans every row's cells
        book.Read(workbook({{0, 3, "x"}, {1, 1, 2}, {2, 5, "y"}}));
        QCOMPARE(book.FirstRow(), 0);
        QCOMPARE(book.LastRow(), 2);
        QCOMPARE(book.FirstCol(), 1);
        QCOMPARE(book.LastCol(), 5);
        QCOMPARE(book.CellText(3, 1), QString());
    }

    void emptySheet()
    {
        TWorkbookReader book;
        book.Read(workbook({}, {{{0, 0, "第二页"}}}));
        QVERIFY(book.IsEmpty());
        QCOMPARE(ExcelPartRows(book, 1).rows.size(), 0);
    }

    void unreadableFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("text") << QByteArray("配件编码,库存\nA1,5\n");
        QTest::newRow("zip of a newer workbook") << QByteArray("PK\x03\x04\x14\x00\x06\x00", 8);
        QTest::newRow("compound header only")
            << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0');
    }

    void unreadableFiles()
    {
        QFETCH(QByteArray, bytes);
        const QString path = m_dir.filePath(QStringLiteral("bad%1.xls").arg(++m_files));
        if (!bytes.isNull()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        TWorkbookReader book;
        try {
            book.Read(path);
            QFAIL("no error");
        } catch (const ActionError &e) {
            QVERIFY2(e.message().contains(QFileInfo(path).fileName()), qPrintable(e.message()));
        }
        QVERIFY(book.IsEmpty());
    }

    // A damaged workbook is refused or read; it never brings the program down.
    void truncatedWorkbooks()
    {
        const QString whole = m_dir.filePath("whole.xls");
        QVERIFY(MakePartsWorkbook(whole, 300).isEmpty());
        const QByteArray bytes = fileBytes(whole);
        int refused = 0;
        for (const double share : {0.05, 0.3, 0.5, 0.8, 0.97}) {
            const QString cut = m_dir.filePath(QStringLiteral("cut%1.xls").arg(share));
            QFile f(cut);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes.left(qsizetype(bytes.size() * share)));
            f.close();
            TWorkbookReader book;
            try {
                book.Read(cut);
                ExcelPartRows(book, 1);
            } catch (const ActionError &) {
                ++refused;
            }
        }
        QVERIFY(refused >= 1);
    }

    void decimalText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("decimal"); // "!" = no number
        QTest::newRow("integer") << "10"
                                 << "10";
        QTest::newRow("trailing zeros") << "12.500"
                                        << "12.5";
        QTest::newRow("blanks around") << " 7 "
                                       << "7";
        QTest::newRow("leading zeros") << "007.50"
                                       << "7.5";
        QTest::newRow("negative") << "-3"
                                  << "-3";
        QTest::newRow("negative zero") << "-0.0000001"
                                       << "0";
        QTest::newRow("minus zero") << "-0"
                                    << "0";
        QTest::newRow("zero") << "0"
                              << "0";
        QTest::newRow("zero point five") << "0.5"
                                         << "0.5";
        QTest::newRow("zero point fifty") << "0.50"
                                          << "0.5";
        QTest::newRow("double zero") << "00.5"
                                     << "0.5";
        QTest::newRow("negative fraction") << "-12.5"
                                           << "-12.5";
        QTest::newRow("point at the end") << "12."
                                          << "12";
        QTest::newRow("plus sign") << "+3"
                                   << "3";
        QTest::newRow("six decimals kept") << "1.123456"
                                           << "1.123456";
        QTest::newRow("seventh rounds up") << "1.1234565"
                                           << "1.123457";
        QTest::newRow("carry into whole") << "9.9999999"
                                          << "10";
        QTest::newRow("exponent") << "1.5E3"
                                  << "1500";
        QTest::newRow("negative exponent") << "25e-2"
                                           << "0.25";
        QTest::newRow("leading point") << ".5"
                                       << "0.5";
        QTest::newRow("eighteen digits") << "123456789012345678"
                                         << "123456789012345678";
        QTest::newRow("nineteen digits") << "1234567890123456789"
                                         << "!";
        QTest::newRow("word") << "五"
                              << "!";
        QTest::newRow("unit") << "5件"
                              << "!";
        QTest::newRow("comma") << "1,5"
                               << "!";
        QTest::newRow("thousands") << "1,000"
                                   << "!";
        QTest::newRow("two points") << "1.2.3"
                                    << "!";
        QTest::newRow("point only") << "."
                                    << "!";
        QTest::newRow("empty") << ""
                               << "!";
    }

    void decimalText()
    {
        QFETCH(QString, text);
        QFETCH(QString, decimal);
        bool ok = true;
        const QString out = ExcelDecimalText(text, ok);
        QCOMPARE(ok, decimal != QLatin1String("!"));
        if (ok)
            QCOMPARE(out, decimal);
    }

    void partRows_data()
    {
        QTest::addColumn<QList<TestCell>>("cells");
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<QList<RowCheck>>("checks");
        QTest::addColumn<QString>("stop"); // a piece of the stop text; empty = no stop

        const QList<TestCell> header = RowCells(0, captions);
        QTest::newRow("all columns, numbers and texts")
            << header +
                   RowCells(1, {"A1", "刹车片", "N1", "U1", "OE1", "帕萨特", "通用", "博世", "德国", "原厂", "10x5",
                                "GB", "个", 5, 10, 12.5, "7", " 8.50 ", 0}) +
                   RowCells(2, {12345, "机油滤清器（大）", QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(),
                                QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(),
                                QJsonValue(), "  "})
            << 2
            << QList<RowCheck>{{0, "RowNo", "1"},
                               {0, "PartNo", "A1"},
                               {0, "PartName", "刹车片"},
                               {0, "OENo", "OE1"},
                               {0, "ModeName", "帕萨特"},
                               {0, "Unit", "个"},
                               {0, "StockAmount", "5"},
                               {0, "SalePrice1", "10"},
                               {0, "SalePrice2", "12.5"},
                               {0, "SalePrice3", "7"},
                               {0, "SalePrice4", "8.5"},
                               {0, "SalePrice5", "0"},
                               {0, "VynSyncStateDesc", "未同步"},
                               {1, "RowNo", "2"},
                               {1, "PartNo", "12345"},
                               {1, "PartName", "机油滤清器（大）"},
                               {1, "PartNum", ""},
                               {1, "StockAmount", ""},
                               {1, "SalePrice1", ""}}
            << QString();

        QTest::newRow("title row above the captions")
            << RowCells(0, {"配件库存表"}) + RowCells(1, captions) +
                   RowCells(2,
                            {"A1", "刹车片", QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(),
                             QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), 5, 10})
            << 2 << QList<RowCheck>{{0, "PartNo", ""},      {0, "PartName", ""}, {0, "StockAmount", "0"},
                                    {0, "SalePrice1", "0"}, {1, "PartNo", ""},   {1, "StockAmount", "0"},
                                    {1, "SalePrice5", "0"}}
            << QString();

        QTest::newRow("caption with a blank is no caption")
            << RowCells(0, {"配件编码", " 库存", "价格1 "}) + RowCells(1, {"A1", 5, 10}) << 1
            << QList<RowCheck>{{0, "PartNo", "A1"}, {0, "StockAmount", "0"}, {0, "SalePrice1", "0"}} << QString();

        QTest::newRow("two stock columns: the rightmost")
            << RowCells(0, {"库存", "配件编码", "库存"}) + RowCells(1, {1, "A1", 2}) << 1
            << QList<RowCheck>{{0, "StockAmount", "2"}} << QString();

        QTest::newRow("empty row inside")
            << RowCells(0, {"配件编码", "库存", "价格1"}) + RowCells(1, {"A1", 5, 10}) + RowCells(3, {"A3", 6, 11}) << 3
            << QList<RowCheck>{{1, "RowNo", "2"},     {1, "PartNo", ""},      {1, "StockAmount", ""},
                               {1, "SalePrice1", ""}, {1, "SalePrice2", "0"}, {1, "PartName", ""},
                               {2, "PartNo", "A3"},   {2, "RowNo", "3"}}
            << QString();

        QTest::newRow("quality cut to four characters")
            << RowCells(0, {"配件编码", "品质", "销售单位"}) +
                   RowCells(1, {"A1", "原厂正品件", "一二三四五六七八九十十一"})
            << 1 << QList<RowCheck>{{0, "Make", "原厂正品"}, {0, "Unit", "一二三四五六七八九十"}} << QString();

        QTest::newRow("no price column") << RowCells(0, {"配件编码", "库存"}) + RowCells(1, {"A1", 5}) << 1
                                         << QList<RowCheck>{{0, "SalePrice1", "0"},
                                                            {0, "SalePrice3", "0"},
                                                            {0, "StockAmount", "5"}}
                                         << QString();

        QTest::newRow("captions only") << RowCells(0, captions) << 0 << QList<RowCheck>{} << QString();

        QTest::newRow("stock that is no number stops the load")
            << RowCells(0, {"配件编码", "库存", "价格1"}) + RowCells(1, {"A1", 5, 10}) + RowCells(2, {"A2", "6", 11}) +
                   RowCells(3, {"A3", "五件", 12}) + RowCells(4, {"A4", 7, 13})
            << 2 << QList<RowCheck>{{1, "PartNo", "A2"}, {1, "StockAmount", "6"}} << QStringLiteral("第4行“库存”列");

        QTest::newRow("price that is no number stops the load")
            << RowCells(0, {"配件编码", "价格3"}) + RowCells(1, {"A1", "1,5"}) << 0 << QList<RowCheck>{}
            << QStringLiteral("第2行“价格3”列");
    }

    void partRows()
    {
        QFETCH(QList<TestCell>, cells);
        QFETCH(int, rowCount);
        QFETCH(QList<RowCheck>, checks);
        QFETCH(QString, stop);
        TWorkbookReader book;
        book.Read(workbook(cells));
        const TExcelRows loaded = ExcelPartRows(book, 1);
        QCOMPARE(loaded.rows.size(), rowCount);
        for (const RowCheck &c : checks)
            QCOMPARE(loaded.rows[c.row].value(c.field), c.value);
        if (stop.isEmpty())
            QCOMPARE(loaded.stopText, QString());
        else
            QVERIFY2(loaded.stopText.contains(stop), qPrintable(loaded.stopText));
    }

    // A large sheet is converted in stretches: the rows stay in order, numbered without a
    // gap, and a bad cell far down keeps exactly the rows above it.
    void largeSheet_data()
    {
        QTest::addColumn<int>("badRow");
        QTest::newRow("all numbers") << 0;
        QTest::newRow("bad stock far down") << 13001;
        QTest::newRow("bad stock in the first row") << 1;
    }

    void largeSheet()
    {
        QFETCH(int, badRow);
        const int rows = 20000;
        const QString path = m_dir.filePath(QStringLiteral("large%1.xls").arg(badRow));
        const QString error = MakePartsWorkbook(path, rows, badRow);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        TWorkbookReader book;
        book.Read(path);
        const TExcelRows loaded = ExcelPartRows(book, 1);
        const int expected = badRow > 0 ? badRow - 1 : rows;
        QCOMPARE(loaded.rows.size(), expected);
        for (int i = 0; i < expected; ++i) {
            const TPartRow &r = loaded.rows[i];
            if (r.RowNo != QString::number(i + 1) ||
                r.PartNo != QStringLiteral("P%1").arg(i + 1, 6, 10, QLatin1Char('0')) ||
                r.StockAmount != QString::number((i + 1) % 500))
                QFAIL(qPrintable(QStringLiteral("row %1: %2 %3 %4").arg(i).arg(r.RowNo, r.PartNo, r.StockAmount)));
        }
        if (badRow > 0)
            QVERIFY2(loaded.stopText.contains(QStringLiteral("第%1行“库存”列").arg(badRow + 1)) &&
                         loaded.stopText.contains(QStringLiteral("%1行已加载").arg(badRow - 1)),
                     qPrintable(loaded.stopText));
        else
            QCOMPARE(loaded.stopText, QString());
    }

    void rowsNumberedFromTheGivenNumber()
    {
        TWorkbookReader book;
        book.Read(workbook(RowCells(0, {"配件编码"}) + RowCells(1, {"A"}) + RowCells(2, {"B"})));
        const TExcelRows loaded = ExcelPartRows(book, 41);
        QCOMPARE(loaded.rows.size(), 2);
        QCOMPARE(loaded.rows[0].RowNo, QString("41"));
        QCOMPARE(loaded.rows[1].RowNo, QString("42"));
    }
};

QTEST_GUILESS_MAIN(TestWorkbookReader)
#include "tst_workbook_reader.moc"
