/*
 * Tests TWorkbookReader and the part rows that ExcelPartRows makes from it. Workbooks are written
 * into one temporary directory per run, either from cell lists (workbook) or as named cases
 * (workbookCase, each written once and then reused). They are read, and their cell texts are
 * checked by count, by pinned cells and against xlrd's reading of a reference case. Other slots
 * pin the number, format and decimal text rules and the refusal messages. They also cover how
 * captions map to part fields, where a bad number stops the load, and how a row taker is fed.
 * Memory is measured in a child run of this same binary: main sees MeasureReadVariable and runs
 * measureRead instead of the tests.
 */
#include "Workbooks.h"
#include "uErrors.h"
#include "uExcelPartRows.h"
#include "uWorkbookReader.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <malloc.h>

#include <climits>
#include <cmath>
#include <cstdio>

namespace
{

// field=value checks on one loaded row
struct RowCheck {
    // Index into the loaded part rows, not the sheet row: 0 is the first part row below the
    // captions.
    int row;
    // Key passed to TPartRow::value, such as PartNo or SalePrice1.
    QString field;
    QString value;
};

// A cell whose text starts with `text` and is `length` characters long; -1: exactly `text`.
struct Pin {
    int row;
    int col;
    QString text;
    // With -1, checkPins also requires the cell to be absent when text is empty and present
    // otherwise; with a length, text is only a prefix.
    int length = -1;
};

// The nineteen captions, in the column order the part-row tests use; RowCells(0, captions) makes a
// full header row, and parts-150 holds 151 rows of 19 cells.
const QJsonArray captions = {"配件编码", "配件名称", "零件号", "通用件号", "OE号",     "配件车型", "通用车型",
                             "配件品牌", "配件产地", "品质",   "配件规格", "配件标准", "销售单位", "库存",
                             "价格1",    "价格2",    "价格3",  "价格4",    "价格5"};

// The whole file, or an empty array when it cannot be opened, which truncatedWorkbooks then
// rejects through its emptiness check.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// %1 takes the particular damage that each refusal row names.
const QString Damaged = QStringLiteral("文件已损坏（%1），请在Excel中打开并另存为Excel 97-2003工作簿后再加载");
// Expected both for a newer workbook case and for bytes that begin with a zip entry header.
const QString Newer =
    QStringLiteral("这是Excel 2007或更高版本的工作簿(.xlsx)，请在Excel中另存为Excel 97-2003工作簿后再加载");

// The child process that measures a read sets this to the workbook's path.
constexpr char MeasureReadVariable[] = "VYN_MEASURE_WORKBOOK_READ";

// Finds the first line that starts with key, e.g. "VmHWM:   12345 kB", and returns the first
// number after it (12345); returns -1 when no line has the key.
qint64 statusKiB(const QByteArray &status, const char *key)
{
    for (const QByteArray &line : status.split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong();
    return -1;
}

// This process's /proc status, read whole; empty when it cannot be opened.
QByteArray procStatus()
{
    QFile f(QStringLiteral("/proc/self/status"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// In a fresh process: what reading a workbook and making its part rows takes above what the
// process held before, as the highest resident size (the kernel's peak, reset first) and the
// highest address space (which also counts memory asked for and never touched). Prints
// "<resident KiB> <address space KiB> <part rows> <text of the last row's first cell>".
int measureRead(const QString &path)
{
    // Frees the heap's unused memory back to the system first, so freed blocks held from before do
    // not sit in the baseline resident size.
    malloc_trim(0);
    // The baseline is taken before the reset and before reading, so VmRSS and VmSize here are what
    // the process already held.
    const QByteArray before = procStatus();
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 to clear_refs resets the kernel's peak resident size to the current size, so VmHWM
    // afterwards is the peak since this point; exit code 2 tells the parent the reset failed.
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1)
        return 2;
    reset.close();
    TWorkbookReader book;
    try {
        book.Read(path);
    } catch (const ActionError &e) {
        // The refusal goes to stderr and exit code 1, which the parent shows as its failure
        // message.
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    // Making the part rows is inside the measured span, so memory taken by rows built from shared
    // strings counts too.
    const TExcelRows loaded = ExcelPartRows(book, 1);
    const QByteArray after = procStatus();
    // The text of the cell at the last row and first column, so the parent can see the read
    // reached the end of the sheet.
    const QString lastText = ReaderTexts(book).value({book.LastRow(), book.FirstCol()});
    // Peak resident size since the reset, less the resident size before: what the read added at
    // its highest.
    const qint64 resident = statusKiB(after, "VmHWM:") - statusKiB(before, "VmRSS:");
    // The same for address space: the peak less the size before, which counts memory reserved but
    // never touched.
    const qint64 space = statusKiB(after, "VmPeak:") - statusKiB(before, "VmSize:");
    // The parent splits this line on blanks and takes the fourth field as the last text.
    std::printf("%lld %lld %lld %s\n", qlonglong(resident), qlonglong(space), qlonglong(loaded.rows.size()),
                qPrintable(lastText));
    return 0;
}

} // namespace

// Lets QList<RowCheck> and QList<Pin> serve as test data columns.
Q_DECLARE_METATYPE(QList<RowCheck>)
Q_DECLARE_METATYPE(QList<Pin>)

class TestWorkbookReader : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Gives each generated workbook its own name in m_dir; it is incremented before use, so the
    // first file is w1.xls.
    int m_files = 0;

    // Cells go on the first sheet and each list in others onto a further sheet. A write error is
    // only warned about and the path is still returned, so the later Read fails with the reader's
    // own message.
    QString workbook(const QList<TestCell> &cells, const QList<QList<TestCell>> &others = {})
    {
        const QString path = m_dir.filePath(QStringLiteral("w%1.xls").arg(++m_files));
        const QString error = MakeWorkbook(path, cells, others);
        if (!error.isEmpty())
            qWarning("%s", qPrintable(error));
        return path;
    }

    // A named workbook of make_workbook.py, written once per run.
    QString workbookCase(const QString &name)
    {
        const QString path = m_dir.filePath(name + QStringLiteral(".xls"));
        // A case already written in this run is reused, since reference cases such as parts-150
        // are read by several slots.
        if (!QFile::exists(path)) {
            const QString error = MakeWorkbookCase(path, name);
            if (!error.isEmpty())
                qWarning("%s", qPrintable(error));
        }
        return path;
    }

    // Our reading against what xlrd reads from `reference`, cell by cell, and the used area.
    static void compareWithXlrd(const TWorkbookReader &book, const QString &reference, const SheetTexts &ours)
    {
        SheetTexts theirs;
        // XlrdTexts fills theirs from xlrd's reading of reference; an error there fails the check
        // before anything is compared.
        const QString error = XlrdTexts(reference, theirs);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Empty when both maps hold the same cells with the same texts; otherwise it describes the
        // first cell that differs.
        const QString difference = FirstDifference(ours, theirs);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // the used area spans exactly the cells read
        if (!ours.isEmpty()) {
            // Rows come from the first and last keys because the map orders keys by row and then
            // column; columns need a scan. E.g. cells (2,5) and (3,1) give rows 2 to 3 and columns
            // 1 to 5.
            int firstCol = INT_MAX, lastCol = -1;
            for (const auto &at : ours.keys()) {
                firstCol = qMin(firstCol, at.second);
                lastCol = qMax(lastCol, at.second);
            }
            QCOMPARE(book.FirstRow(), ours.firstKey().first);
            QCOMPARE(book.LastRow(), ours.lastKey().first);
            QCOMPARE(book.FirstCol(), firstCol);
            QCOMPARE(book.LastCol(), lastCol);
        } else {
            // A sheet with no cells read must leave the reader reporting itself empty.
            QVERIFY(book.IsEmpty());
        }
    }

    static void checkPins(const SheetTexts &ours, const QList<Pin> &pins)
    {
        for (const Pin &pin : pins) {
            // value gives an empty text for a cell that is not there, so contains is what tells an
            // absent cell from an empty one.
            const QString text = ours.value({pin.row, pin.col});
            const QString where =
                QStringLiteral("%1,%2: [%3] (%4)").arg(pin.row).arg(pin.col).arg(text.left(40)).arg(text.size());
            if (pin.length < 0)
                QVERIFY2(text == pin.text && ours.contains({pin.row, pin.col}) == !pin.text.isEmpty(),
                         qPrintable(where));
            else
                QVERIFY2(text.startsWith(pin.text) && text.size() == pin.length, qPrintable(where));
        }
    }

private slots:
    // Rows pin how a double becomes text: at most fifteen significant digits, halves rounded away
    // from zero, no trailing zeros, and exponent form only for very large or very small
    // magnitudes.
    void numberText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << 10.0 << "10";
        QTest::newRow("half") << 12.5 << "12.5";
        // 0.1 + 0.2 is 0.30000000000000004 in binary; at fifteen digits the noise rounds away.
        QTest::newRow("sum with binary noise") << (0.1 + 0.2) << "0.3";
        QTest::newRow("negative") << -3.75 << "-3.75";
        // Negative zero must not show its sign.
        QTest::newRow("negative zero") << -0.0 << "0";
        QTest::newRow("millions") << 1234567.891 << "1234567.891";
        QTest::newRow("small") << 1e-7 << "0.0000001";
        QTest::newRow("fifteen digits") << 123456789012345.0 << "123456789012345";
        QTest::newRow("one third") << (1.0 / 3.0) << "0.333333333333333";
        QTest::newRow("huge") << 1e20 << "1e+20";
        QTest::newRow("tiny") << 1.23e-10 << "1.23e-10";
        QTest::newRow("negative whole") << -536870912.0 << "-536870912";
        QTest::newRow("fourteen digits and a half") << 12345678901234.5 << "12345678901234.5";
        // Sixteen nines after rounding to fifteen digits carry all the way up, leaving 10.
        QTest::newRow("rounds up to a power of ten") << 9.999999999999999 << "10";
        QTest::newRow("not a number") << std::nan("") << "nan";
        // Sixteen significant digits: the sixteenth, 5, rounds the fifteenth from 2 up to 3,
        // giving .3.
        QTest::newRow("halfway rounds away from zero") << 33110032036284.25 << "33110032036284.3";
        // The same halfway case below zero: the fractional .5 rounds the magnitude up, to ...121.
        QTest::newRow("negative halfway") << -292412377032120.5 << "-292412377032121";
        QTest::newRow("below halfway") << 6169479240972.624 << "6169479240972.62";
        QTest::newRow("price with two decimals") << 19999.99 << "19999.99";
        QTest::newRow("price below one") << 0.07 << "0.07";
        QTest::newRow("smallest without exponent") << 1.5e-9 << "0.0000000015";
        // 1234567890123.456 has sixteen digits; fifteen keep two decimals, and .456 rounds to .46.
        QTest::newRow("sixteen digits round to fifteen") << 1234567890123.456 << "1234567890123.46";
        QTest::newRow("seventeen digits of binary noise") << 0.7999999999999999 << "0.8";
        // the logarithm of a value just below a power of ten counts one digit more
        QTest::newRow("nines below a power of ten") << 99999999999999.9 << "100000000000000";
        // Twelve whole digits plus three decimals, counted as thirteen whole digits: two decimals
        // remain, and .999 rounded to two carries to 1000000000000.
        QTest::newRow("nines with three decimals") << 999999999999.999 << "1000000000000";
    }

    void numberText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(TWorkbookReader::NumberText(value), text);
    }

    // Rows pin how a number format is sorted. Quoted text and a backslash-escaped letter count for
    // nothing, and [Red] and a locale tag do not make a date. [h] still makes a time, and mm means
    // a month alone but minutes beside ss.
    void shownBy_data()
    {
        using S = TWorkbookReader::TCell;
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("shown");
        QTest::newRow("general") << "General" << int(S::AsNumber);
        QTest::newRow("decimals") << "0.00" << int(S::AsNumber);
        QTest::newRow("red negatives") << "0.00_);[Red](0.00)" << int(S::AsNumber);
        QTest::newRow("scientific") << "0.00E+00" << int(S::AsNumber);
        QTest::newRow("text") << "@" << int(S::AsNumber);
        QTest::newRow("quoted unit") << "0\" 天\"" << int(S::AsNumber);
        QTest::newRow("escaped d") << "#,##0\\d" << int(S::AsNumber);
        QTest::newRow("date") << "yyyy-mm-dd" << int(S::AsDate);
        QTest::newRow("month and year") << "mmm-yy" << int(S::AsDate);
        QTest::newRow("month alone") << "mm" << int(S::AsDate);
        QTest::newRow("chinese date") << "yyyy\"年\"m\"月\"d\"日\"" << int(S::AsDate);
        QTest::newRow("locale and text section") << "[$-804]yyyy-mm-dd;@" << int(S::AsDate);
        QTest::newRow("time") << "h:mm:ss" << int(S::AsTime);
        QTest::newRow("minutes and seconds") << "mm:ss" << int(S::AsTime);
        QTest::newRow("tenths of a second") << "mm:ss.0" << int(S::AsTime);
        QTest::newRow("elapsed hours") << "[h]:mm:ss" << int(S::AsTime);
        QTest::newRow("am and pm") << "h:mm AM/PM" << int(S::AsTime);
        QTest::newRow("date and time") << "yyyy-mm-dd hh:mm:ss" << int(S::AsDateTime);
        QTest::newRow("short date and time") << "m/d/yy h:mm" << int(S::AsDateTime);
    }

    void shownBy()
    {
        QFETCH(QString, format);
        QFETCH(int, shown);
        QCOMPARE(int(TWorkbookReader::ShownBy(format)), shown);
    }

    void readsCellsAndTheUsedArea()
    {
        // The second sheet's cell at 30,10 must not widen the first sheet's used area.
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
        // The empty text at 6,4 is dropped, so column 4 is outside the area and the last column
        // stays 3.
        QCOMPARE(book.FirstRow(), 2);
        QCOMPARE(book.LastRow(), 6);
        QCOMPARE(book.FirstCol(), 1);
        QCOMPARE(book.LastCol(), 3);
        // 3e-5 shows as 0.00003 and 0.30000000000000004 as 0.3, following the NumberText rules.
        const SheetTexts expected = {{{2, 1}, "配件名称"},    {{3, 1}, "10"},           {{3, 2}, "12.5"},
                                     {{3, 3}, "0.00003"},     {{4, 3}, "123456789012"}, {{5, 2}, "0.3"},
                                     {{6, 1}, "刹车片（前）"}};
        QCOMPARE(ReaderTexts(book), expected);
        // The first used row, row 2, holds only the text at column 1, so that is the one header
        // cell.
        QCOMPARE(book.HeaderCells().size(), 1);
        QCOMPARE(book.HeaderCells().first().col, 1);
        QCOMPARE(book.HeaderCells().first().text.toString(), QString("配件名称"));

        // a second read lets the first workbook go; the area spans every row's cells
        book.Read(workbook({{0, 3, "x"}, {1, 1, 2}, {2, 5, "y"}}));
        // Row 0 alone spans only column 3; columns 1 and 5 come from the other rows.
        QCOMPARE(book.FirstRow(), 0);
        QCOMPARE(book.LastRow(), 2);
        QCOMPARE(book.FirstCol(), 1);
        QCOMPARE(book.LastCol(), 5);
        QCOMPARE(ReaderTexts(book).size(), 3);
    }

    void emptySheet()
    {
        TWorkbookReader book;
        // An empty first sheet reads as empty, even when a later sheet has cells, and gives no
        // part rows.
        book.Read(workbook({}, {{{0, 0, "第二页"}}}));
        QVERIFY(book.IsEmpty());
        QVERIFY(ReaderTexts(book).isEmpty());
        QCOMPARE(ExcelPartRows(book, 1).rows.size(), 0);
    }

    // Workbooks with records and containers of every kind: each reads as xlrd reads it.
    void workbooks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reference"); // the case xlrd reads for the comparison
        QTest::addColumn<int>("cells");
        QTest::addColumn<QList<Pin>>("pins");
        const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
        // An empty reference means the case is compared with xlrd's reading of itself; a named one
        // is a case built from the same cells.
        auto row = [](const char *name, const char *reference, int cells, const QList<Pin> &pins) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(*reference ? reference : name)
                                << cells << pins;
        };
        row("long-latin", "", 3, {{0, 0, "ahov", 20000}, {0, 1, "x"}, {1, 0, "after"}});
        row("long-chinese", "", 3, {{0, 0, "配件刹车", 10000}, {0, 1, "车片机油", 10000}, {1, 0, "后"}});
        row("long-chinese-then-short", "", 2, {{0, 0, "配件刹车", 10000}, {0, 1, "一"}});
        row("cell-17000", "", 3, {{1, 0, "ahov", 17000}, {2, 0, "A2"}});
        row("cell-32767", "", 3, {{0, 0, "配件ab配件ab", 32767}, {1, 0, "end"}});
        row("sst-8k", "", 900, {{0, 0, "ahovcjqxelsz-00000"}});
        // The pin at 10999,3 has an empty prefix, so it checks only that the text is 27 characters
        // long.
        row("sst-1m", "", 44000, {{0, 0, "配件刹车片", 17}, {10999, 3, "", 27}});
        row("flags-change", "", 7,
            {{0, 0, "abcabc", 300}, {0, 1, "中中", 245}, {0, 2, ""}, {0, 3, "end of a piece"}, {0, 7, "末"}});
        row("rich-phonetic", "", 5, {{0, 0, "粗体和斜体"}, {0, 1, "かな漢字"}, {0, 3, "plain"}, {0, 4, "尾巴", 40}});
        row("numbers", "", 23,
            {{0, 0, "0"},
             {1, 2, "536870912"},
             {2, 0, "0.3"},
             {2, 1, "0.333333333333333"},
             {2, 3, "1e+20"},
             {2, 4, "1.23e-10"},
             {3, 3, "0.0000000025"},
             {5, 0, "尾"}});
        // Must read to exactly the texts of numbers.
        row("big-sectors", "numbers", 23, {{1, 2, "536870912"}});
        // Cells outside the date range, such as 2958466 and -1, keep their number text.
        row("dates", "", 211,
            {{0, 1, "2024-03-05"},
             {0, 2, "1900-01-00"},
             {0, 6, "1900-02-29"},
             {0, 7, "1900-03-01"},
             {0, 8, "9999-12-31"},
             {0, 9, "2958466"},
             {0, 10, "-1"},
             {2, 1, "14:07:09"},
             {3, 1, "2024-03-05 14:07:09"},
             {3, 12, "2024-03-06 00:00:00"},
             {7, 1, "45356.5882986111"},
             {16, 0, "2024-03-05 14:07:09"},
             {16, 2, "08:30:15"}});
        row("dates-1904", "", 211, {{0, 1, "2028-03-06"}, {0, 2, "1904-01-01"}});
        // Booleans read as 1 and 0, and errors as their codes such as #DIV/0! and #N/A.
        row("booleans-errors", "", 10, {{0, 0, "1"}, {0, 1, "0"}, {1, 1, "#DIV/0!"}, {1, 6, "#N/A"}, {2, 0, "尾"}});
        row("formulas", "", 9,
            {{0, 1, "1900-01-01"},
             {1, 0, "12.5"},
             {1, 1, "公式文本"},
             {1, 2, "1"},
             {1, 3, "#DIV/0!"},
             {1, 4, ""},
             {1, 5, "2024-03-05"},
             {2, 0, "配件刹车", 9000},
             {2, 1, "0"},
             {3, 0, ""}});
        row("labels", "", 4, {{1, 0, "latin label"}, {1, 1, "中文标签"}, {1, 2, "rich 富文本"}, {2, 0, ""}});
        row("sparse", "", 4, {{3, 9, "5"}, {40, 2, "1.5"}, {20, 3, ""}});
        row("sheet-order", "", 2, {{0, 0, "配件编码"}, {1, 0, "A1"}});
        row("merged", "", 5, {{1, 0, "A1"}, {1, 1, "合并的名称"}, {2, 0, ""}, {3, 0, "A3"}});
        // nul holds a real NUL between a and b, which must survive reading.
        row("control-chars", "", 6, {{0, 0, nul}, {0, 2, "tab\there"}, {1, 0, "line\nbreak"}});
        row("chart-inside", "", 3, {{2, 0, "A1"}, {50, 50, ""}});
        row("mini-stream", "", 4, {{1, 1, "5"}});
        // A header row and 150 part rows, 19 cells each.
        row("parts-150", "", 151 * 19, {{150, 0, "P000150"}});
        // scattered and unsorted must read to exactly the texts of parts-150.
        row("scattered", "parts-150", 151 * 19, {{150, 0, "P000150"}});
        row("unsorted", "parts-150", 151 * 19, {{0, 0, "配件编码"}});
        row("large", "", 41 * 19, {{40, 0, "P000040"}});
    }

    void workbooks()
    {
        QFETCH(QString, name);
        QFETCH(QString, reference);
        QFETCH(int, cells);
        QFETCH(QList<Pin>, pins);
        TWorkbookReader book;
        // workbookCase writes the case only once, so the reference read below may reuse a file
        // that is already written.
        book.Read(workbookCase(name));
        const SheetTexts ours = ReaderTexts(book);
        QCOMPARE(ours.size(), cells);
        checkPins(ours, pins);
        compareWithXlrd(book, workbookCase(reference), ours);
    }

    // Workbooks of two other spreadsheet programs (tests/data/make_other_writer_fixtures.py):
    // MULRK, shared formulas, INDEX and DBCELL, results in STRING records.
    void otherWriters_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("cells");
        QTest::addColumn<QList<Pin>>("pins");
        // How many part rows load before the stop; stop is the start of the message that ends the
        // load.
        QTest::addColumn<int>("partRows");
        QTest::addColumn<QString>("stop");
        // The #DIV/0! pinned at row 4 counts from 0, while the stop text counts rows from 1 and
        // names row 5.
        QTest::newRow("Gnumeric") << "gnumeric-parts.xls" << 28
                                  << QList<Pin>{{2, 3, "10"},    {2, 5, "2024-03-06"},
                                                {4, 0, "A1-x"},  {4, 1, "配件刹车", 9000},
                                                {4, 2, "1"},     {4, 3, "#DIV/0!"},
                                                {4, 4, "0"},     {4, 5, "12:00:00"},
                                                {5, 0, "1e+20"}, {5, 2, "0.333333333333333"}}
                                  << 3 << "Excel第5行“价格1”列的内容不是数字：#DIV/0!";
        QTest::newRow("LibreOffice") << "libreoffice-parts.xls" << 298
                                     << QList<Pin>{{1, 6, "2024-03-02"}, {31, 1, "900"},
                                                   {40, 4, "41984"},     {41, 1, "配件刹车", 9000},
                                                   {41, 2, "1"},         {41, 3, "#DIV/0!"},
                                                   {43, 4, "0.0000001"}, {43, 5, "123456789012345"}}
                                     << 40 << "Excel第42行“价格1”列的内容不是数字：#DIV/0!";
    }

    void otherWriters()
    {
        QFETCH(QString, file);
        QFETCH(int, cells);
        QFETCH(QList<Pin>, pins);
        QFETCH(int, partRows);
        QFETCH(QString, stop);
        // VYN_TEST_DATA is a string macro naming the test data directory.
        const QString path = QStringLiteral(VYN_TEST_DATA "/other-writers/") + file;
        TWorkbookReader book;
        book.Read(path);
        const SheetTexts ours = ReaderTexts(book);
        QCOMPARE(ours.size(), cells);
        checkPins(ours, pins);
        // These fixtures serve as their own reference for xlrd.
        compareWithXlrd(book, path, ours);
        const TExcelRows loaded = ExcelPartRows(book, 1);
        QCOMPARE(loaded.rows.size(), partRows);
        QVERIFY2(loaded.stopText.startsWith(stop), qPrintable(loaded.stopText));
    }

    // Files that are no Excel 97-2003 workbook, or one that cannot be read: refused, each with
    // its reason.
    void refusedWorkbooks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        const QString older =
            QStringLiteral("这是早期版本（Excel 95或更早）的工作簿，请在Excel中另存为Excel 97-2003工作簿后再加载");
        const QString encrypted = QStringLiteral("工作簿设有打开密码（已加密），请在Excel中取消密码并保存后再加载");
        const QString notWorkbook = QStringLiteral("不是有效的Excel 97-2003工作簿(.xls)");
        QTest::newRow("encrypted") << "encrypted" << encrypted;
        // A newer workbook with a password gets the encryption reason, not the newer-workbook one.
        QTest::newRow("newer workbook with a password") << "encrypted-newer" << encrypted;
        QTest::newRow("Excel 95 book") << "biff5-book" << older;
        QTest::newRow("Excel 95 records in a workbook stream") << "biff5-workbook" << older;
        QTest::newRow("Excel 4.0") << "biff4" << older;
        QTest::newRow("a document of another program") << "word" << notWorkbook;
        QTest::newRow("a newer workbook") << "xlsx" << Newer;
        QTest::newRow("chain that loops") << "chain-loop" << Damaged.arg("扇区链循环");
        QTest::newRow("chain that leaves the file") << "chain-beyond" << Damaged.arg("扇区链断裂");
        QTest::newRow("chain shorter than its stream") << "chain-short" << Damaged.arg("数据流不完整");
        QTest::newRow("table extension that loops") << "difat-loop" << Damaged.arg("扇区表损坏");
        QTest::newRow("shared string cut short") << "sst-short" << Damaged.arg("共享字符串表损坏");
        QTest::newRow("shared string beyond the table") << "sst-index-beyond" << Damaged.arg("共享字符串表损坏");
        QTest::newRow("sheet cut short") << "sheet-cut" << Damaged.arg("数据流不完整");
        QTest::newRow("no sheet") << "no-sheet" << QStringLiteral("工作簿中没有工作表");
    }

    void refusedWorkbooks()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        // Each case must be refused, and the refusal must leave the reader with no cells and no
        // header cells.
        TWorkbookReader book;
        try {
            book.Read(workbookCase(name));
            QFAIL("no error");
        } catch (const ActionError &e) {
            QCOMPARE(e.message(), QStringLiteral("无法读取Excel文件“%1.xls”：%2").arg(name, reason));
        }
        QVERIFY(book.IsEmpty());
        QVERIFY(book.HeaderCells().isEmpty());
    }

    void unreadableFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        // A null array means no file is written, unlike the empty array of the next row, which
        // writes a zero-length file.
        QTest::newRow("missing") << QByteArray() << "文件不存在或无法打开";
        QTest::newRow("empty") << QByteArray("") << "不是有效的Excel 97-2003工作簿(.xls)";
        QTest::newRow("text") << QByteArray("配件编码,库存\nA1,5\n") << "不是有效的Excel 97-2003工作簿(.xls)";
        // The signature padded with zeros to 512 bytes is a complete but damaged header; the
        // signature alone is an incomplete one.
        QTest::newRow("compound header only")
            << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0') << Damaged.arg("文件头损坏");
        QTest::newRow("compound signature only")
            << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << Damaged.arg("文件头不完整");
        // A zip file begins with the header of its first entry; other files that begin "PK",
        // an empty zip file among them, are no workbook at all.
        QTest::newRow("zip entry header alone") << QByteArray("PK\x03\x04", 4) << Newer;
        QTest::newRow("PK alone") << QByteArray("PK") << "不是有效的Excel 97-2003工作簿(.xls)";
        QTest::newRow("zip entry header cut short") << QByteArray("PK\x03") << "不是有效的Excel 97-2003工作簿(.xls)";
        // An empty zip file begins with its end record, not an entry header, so it is not taken
        // for a newer workbook.
        QTest::newRow("empty zip file") << QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')
                                        << "不是有效的Excel 97-2003工作簿(.xls)";
        QTest::newRow("PK and text") << QByteArray("PK配件编码,库存\nA1,5\n") << "不是有效的Excel 97-2003工作簿(.xls)";
    }

    void unreadableFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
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
            // QFileInfo gives the bare file name that the message quotes.
            QCOMPARE(e.message(), QStringLiteral("无法读取Excel文件“%1”：%2").arg(QFileInfo(path).fileName(), reason));
        }
        QVERIFY(book.IsEmpty());
    }

    // A workbook cut anywhere is refused as damaged: never a crash, never a shorter sheet.
    void truncatedWorkbooks()
    {
        for (const QString &name : {QStringLiteral("parts-150"), QStringLiteral("mini-stream")}) {
            const QByteArray bytes = fileBytes(workbookCase(name));
            QVERIFY(!bytes.isEmpty());
            // Cuts from 8 bytes upward in about 97 steps, each at least one byte long. E.g. a
            // 50000-byte file is cut every 515 bytes; the whole file is never tried, since keep
            // stays below its size.
            for (int keep = 8; keep < bytes.size(); keep += qMax(1, int(bytes.size() / 97))) {
                TWorkbookReader book;
                try {
                    // Reads from memory under the given name, so no file is written for each cut.
                    book.ReadBytes(bytes.left(keep), QStringLiteral("cut.xls"));
                    QFAIL(qPrintable(QStringLiteral("%1 cut to %2 bytes was read").arg(name).arg(keep)));
                } catch (const ActionError &e) {
                    // Any damage reason passes, as long as the refusal is the damaged-file one.
                    QVERIFY2(e.message().contains(QStringLiteral("文件已损坏")), qPrintable(e.message()));
                }
            }
        }
    }

    // Rows pin ExcelDecimalText. It takes trimmed plain decimals with an optional sign, point and
    // exponent, rounds half up to six decimals and drops trailing zeros and the minus on zero.
    // Commas, units, words and nineteen or more digits give no number.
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
        // Rounded to six decimals this becomes zero, so its minus goes too.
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
        // The seventh decimal, 5, rounds the sixth up from 6 to 7.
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
        // ok starts true, so a false result shows the call itself set it.
        bool ok = true;
        const QString out = ExcelDecimalText(text, ok);
        QCOMPARE(ok, decimal != QLatin1String("!"));
        // The text is compared only when a number was expected.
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
        // A blank stock cell and absent cells load as empty texts, a numeric part code loads as
        // its number text, and " 8.50 " loads as 8.5.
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

        // Captions are looked for only in the first row. With a title above them nothing maps, so
        // codes are empty and unmapped numbers are 0, and the caption row itself loads as a part
        // row.
        QTest::newRow("title row above the captions")
            << RowCells(0, {"配件库存表"}) + RowCells(1, captions) +
                   RowCells(2,
                            {"A1", "刹车片", QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(),
                             QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), 5, 10})
            << 2 << QList<RowCheck>{{0, "PartNo", ""},      {0, "PartName", ""}, {0, "StockAmount", "0"},
                                    {0, "SalePrice1", "0"}, {1, "PartNo", ""},   {1, "StockAmount", "0"},
                                    {1, "SalePrice5", "0"}}
            << QString();

        // Captions must match exactly: with a blank before or after, the stock and price columns
        // are not found and read 0.
        QTest::newRow("caption with a blank is no caption")
            << RowCells(0, {"配件编码", " 库存", "价格1 "}) + RowCells(1, {"A1", 5, 10}) << 1
            << QList<RowCheck>{{0, "PartNo", "A1"}, {0, "StockAmount", "0"}, {0, "SalePrice1", "0"}} << QString();

        // When a caption repeats, the rightmost column is the one read.
        QTest::newRow("two stock columns: the rightmost")
            << RowCells(0, {"库存", "配件编码", "库存"}) + RowCells(1, {1, "A1", 2}) << 1
            << QList<RowCheck>{{0, "StockAmount", "2"}} << QString();

        // A sheet row with no cells still loads, numbered 2: its mapped fields are empty and its
        // unmapped prices are 0.
        QTest::newRow("empty row inside")
            << RowCells(0, {"配件编码", "库存", "价格1"}) + RowCells(1, {"A1", 5, 10}) + RowCells(3, {"A3", 6, 11}) << 3
            << QList<RowCheck>{{1, "RowNo", "2"},     {1, "PartNo", ""},      {1, "StockAmount", ""},
                               {1, "SalePrice1", ""}, {1, "SalePrice2", "0"}, {1, "PartName", ""},
                               {2, "PartNo", "A3"},   {2, "RowNo", "3"}}
            << QString();

        // Quality is cut to four characters and unit to ten.
        QTest::newRow("quality cut to four characters")
            << RowCells(0, {"配件编码", "品质", "销售单位"}) +
                   RowCells(1, {"A1", "原厂正品件", "一二三四五六七八九十十一"})
            << 1 << QList<RowCheck>{{0, "Make", "原厂正品"}, {0, "Unit", "一二三四五六七八九十"}} << QString();

        // Fields with no column of their own get 0.
        QTest::newRow("no price column") << RowCells(0, {"配件编码", "库存"}) + RowCells(1, {"A1", 5}) << 1
                                         << QList<RowCheck>{{0, "SalePrice1", "0"},
                                                            {0, "SalePrice3", "0"},
                                                            {0, "StockAmount", "5"}}
                                         << QString();

        QTest::newRow("captions only") << RowCells(0, captions) << 0 << QList<RowCheck>{} << QString();

        // A stock that is no number stops the load before its row: A3 is named as row 4, and only
        // A1 and A2 load, the text 6 counting as a number.
        QTest::newRow("stock that is no number stops the load")
            << RowCells(0, {"配件编码", "库存", "价格1"}) + RowCells(1, {"A1", 5, 10}) + RowCells(2, {"A2", "6", 11}) +
                   RowCells(3, {"A3", "五件", 12}) + RowCells(4, {"A4", 7, 13})
            << 2 << QList<RowCheck>{{1, "PartNo", "A2"}, {1, "StockAmount", "6"}} << QStringLiteral("第4行“库存”列");

        // 1,5 is no number, so the load stops at its row and nothing loads.
        QTest::newRow("price that is no number stops the load")
            << RowCells(0, {"配件编码", "价格3"}) + RowCells(1, {"A1", "1,5"}) << 0 << QList<RowCheck>{}
            << QStringLiteral("第2行“价格3”列");

        // Price and stock are both bad in row 3, but the stock is named: fields are checked in
        // field order, not column order.
        QTest::newRow("two bad cells in a row: the stock is named, as fields go")
            << RowCells(0, {"配件编码", "价格1", "库存"}) + RowCells(1, {"A1", 1, 2}) + RowCells(2, {"A2", "x", "y"})
            << 1 << QList<RowCheck>{{0, "SalePrice1", "1"}} << QStringLiteral("第3行“库存”列的内容不是数字：y");

        QTest::newRow("control characters kept")
            << RowCells(0, {"配件编码", "配件名称"}) +
                   RowCells(1, {QStringLiteral("A") + QChar(0) + QStringLiteral("1"), "刹车\t片\n（前）\x01"})
            << 1
            << QList<RowCheck>{{0, "PartNo", QStringLiteral("A") + QChar(0) + QStringLiteral("1")},
                               {0, "PartName", "刹车\t片\n（前）\x01"}}
            << QString();
    }

    // Cells in any order, the header row's last: the same rows as the sheet in order.
    void unsortedSheetGivesTheSameRows()
    {
        TWorkbookReader sorted, unsorted;
        sorted.Read(workbookCase("parts-150"));
        unsorted.Read(workbookCase("unsorted"));
        const TExcelRows expected = ExcelPartRows(sorted, 1);
        const TExcelRows loaded = ExcelPartRows(unsorted, 1);
        QCOMPARE(expected.rows.size(), 150);
        QCOMPARE(loaded.stopText, QString());
        // The rows are compared whole with ==, field by field.
        QVERIFY(loaded.rows == expected.rows);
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
        // c.row indexes the loaded rows, so the row count is checked before this loop.
        for (const RowCheck &c : checks)
            QCOMPARE(loaded.rows[c.row].value(c.field), c.value);
        // An empty stop demands no stop text; otherwise the text need only contain the piece.
        if (stop.isEmpty())
            QCOMPARE(loaded.stopText, QString());
        else
            QVERIFY2(loaded.stopText.contains(stop), qPrintable(loaded.stopText));
    }

    // A sheet in a file above 7 MB, whose allocation table goes on past the header: the rows
    // stay in order, numbered without a gap, and a bad cell far down keeps exactly the rows
    // above it.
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
        const int rows = 26000;
        const QString path = m_dir.filePath(QStringLiteral("large%1.xls").arg(badRow));
        const QString error = MakePartsWorkbook(path, rows, badRow);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(QFileInfo(path).size() > 7 * 1024 * 1024);
        TWorkbookReader book;
        book.Read(path);
        const TExcelRows loaded = ExcelPartRows(book, 1);
        // A bad stock at part badRow stops the load before it: 13001 leaves 13000 rows and 1
        // leaves none.
        const int expected = badRow > 0 ? badRow - 1 : rows;
        QCOMPARE(loaded.rows.size(), expected);
        for (int i = 0; i < expected; ++i) {
            const TPartRow &r = loaded.rows[i];
            // Part i, counting from 0, must be numbered i + 1, coded like P000001 and hold stock
            // (i + 1) % 500, e.g. 0 for the 500th part.
            if (r.RowNo != QString::number(i + 1) ||
                r.PartNo != QStringLiteral("P%1").arg(i + 1, 6, 10, QLatin1Char('0')) ||
                r.StockAmount != QString::number((i + 1) % 500))
                QFAIL(qPrintable(QStringLiteral("row %1: %2 %3 %4").arg(i).arg(r.RowNo, r.PartNo, r.StockAmount)));
        }
        // The message names sheet row badRow + 1, since the header row comes first, and counts the
        // rows already loaded.
        if (badRow > 0)
            QVERIFY2(loaded.stopText.contains(QStringLiteral("第%1行“库存”列").arg(badRow + 1)) &&
                         loaded.stopText.contains(QStringLiteral("%1行已加载").arg(badRow - 1)),
                     qPrintable(loaded.stopText));
        else
            QCOMPARE(loaded.stopText, QString());
    }

    // However many strings its table holds, whatever count it claims and however often a cell
    // uses one, a workbook is read within four times its size: a shared string costs its
    // characters and an offset, once.
    void sharedStringsWithinFourTimesTheFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("lastText");
        QTest::newRow("2,000,000 strings of one letter") << "sst-2m-one-char" << 1 << "b";
        QTest::newRow("a count far beyond the strings held") << "sst-count-beyond" << 1 << "b";
        QTest::newRow("a long string in a thousand header cells") << "sst-in-many-header-cells" << 1 << "b";
        QTest::newRow("a long string in a thousand part rows") << "sst-in-many-rows" << 1001 << "b";
    }

    void sharedStringsWithinFourTimesTheFile()
    {
        QFETCH(QString, name);
        QFETCH(int, rows);
        QFETCH(QString, lastText);
        const QString path = workbookCase(name);
        const qint64 fileKiB = QFileInfo(path).size() / 1024;
        // The case must exceed 7000 KiB for the four-times bound to be measured on a large file.
        QVERIFY(fileKiB > 7000);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(MeasureReadVariable), path);
        child.setProcessEnvironment(env);
        // The child is this same binary; main sees the variable and measures instead of testing,
        // so each figure starts from a fresh process.
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(120000));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 child.readAllStandardError().constData());
        // The output is trimmed of its line end and split into the four fields that measureRead
        // prints.
        const QList<QByteArray> out = child.readAllStandardOutput().trimmed().split(' ');
        QCOMPARE(out.size(), 4);
        QCOMPARE(out[2].toInt(), rows);
        QCOMPARE(QString::fromUtf8(out[3]), lastText);
        const qint64 resident = out[0].toLongLong(), space = out[1].toLongLong();
        const QByteArray figures = QStringLiteral("file %1 KiB, resident peak %2 KiB, address space peak %3 KiB")
                                       .arg(fileKiB)
                                       .arg(resident)
                                       .arg(space)
                                       .toUtf8();
        qInfo("%s", figures.constData());
#ifdef __SANITIZE_ADDRESS__
        // AddressSanitizer pads every block, keeps freed blocks resident for a while, adds its
        // shadow memory and serves small blocks from an area it reserved at start: neither
        // figure then says what the reader asked for. The workbook has still been read under it.
        QSKIP("memory figures are not the reader's own under AddressSanitizer");
#endif
        // A positive resident figure also shows that the peak reset worked and that the read took
        // memory.
        QVERIFY2(resident > 0 && resident <= 4 * fileKiB, figures.constData());
        QVERIFY2(space <= 4 * fileKiB, figures.constData());
    }

    // Rows handed to a taker: every row once, in order, on the calling thread, each as it is in
    // the result, which is what a load without a taker gives. A sheet in row order hands them
    // in pieces while it is read (a large one from a thread of its own), any other all at the end.
    void rowsHandedToATaker_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("badRow");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("inPieces");
        // A stock that is no number in a later piece still leaves earlier pieces handed during the
        // read; one in the first piece leaves a single hand-over.
        QTest::newRow("large sheet in row order") << "parts" << 0 << 3000 << true;
        QTest::newRow("a stock that is no number far down") << "parts" << 2500 << 2499 << true;
        QTest::newRow("a stock that is no number in the first piece") << "parts" << 7 << 6 << false;
        QTest::newRow("large sheet out of order") << "unsorted-large" << 0 << 3000 << false;
        QTest::newRow("small sheet") << "parts-150" << 0 << 150 << false;
    }

    void rowsHandedToATaker()
    {
        QFETCH(QString, name);
        QFETCH(int, badRow);
        QFETCH(int, rows);
        QFETCH(bool, inPieces);
        QString path;
        // parts cases are generated per bad row, while the others are named cases.
        if (name == QLatin1String("parts")) {
            path = m_dir.filePath(QStringLiteral("parts-3000-%1.xls").arg(badRow));
            const QString error = MakePartsWorkbook(path, 3000, badRow);
            QVERIFY2(error.isEmpty(), qPrintable(error));
        } else {
            path = workbookCase(name);
        }
        TWorkbookReader book;
        book.Read(path);
        // A load without a taker is what the taken rows must match.
        const TExcelRows expected = ExcelPartRows(book, 1);

        QList<TPartRow> taken;
        QList<qsizetype> pieces;
        bool elsewhere = false;
        // Records whether any call ran off the main thread, each piece's size, and copies of its
        // rows; returning true asks for more.
        const TExcelRows loaded = ExcelPartRows(book, 1, [&](const TPartRow *part, qsizetype count) {
            elsewhere = elsewhere || QThread::currentThread() != QCoreApplication::instance()->thread();
            pieces << count;
            for (qsizetype i = 0; i < count; ++i)
                taken << part[i];
            return true;
        });
        QVERIFY(!elsewhere);
        QCOMPARE(loaded.rows.size(), rows);
        QVERIFY(loaded.rows == expected.rows);
        QCOMPARE(loaded.stopText, expected.stopText);
        QCOMPARE(taken.size(), rows);
        for (qsizetype i = 0; i < rows; ++i)
            if (!(taken[i] == loaded.rows[i]))
                QFAIL(
                    qPrintable(QStringLiteral("row %1 handed as %2 %3, loaded as %4 %5")
                                   .arg(i)
                                   .arg(taken[i].RowNo, taken[i].PartNo, loaded.rows[i].RowNo, loaded.rows[i].PartNo)));
        // More than one call means pieces were handed while the sheet was read.
        QCOMPARE(pieces.size() > 1, inPieces);
    }

    // A taker that wants no more rows ends the load with the rows it was given; one that throws
    // ends it with its exception.
    void takerEndsTheLoad_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("lastPiece");
        QTest::newRow("large sheet, second piece") << 3000 << 2;
        QTest::newRow("large sheet, first piece") << 3000 << 1;
        QTest::newRow("small sheet") << 150 << 1;
    }

    void takerEndsTheLoad()
    {
        QFETCH(int, rows);
        QFETCH(int, lastPiece);
        const QString path = m_dir.filePath(QStringLiteral("ends-%1.xls").arg(rows));
        if (!QFile::exists(path)) {
            const QString error = MakePartsWorkbook(path, rows);
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
        TWorkbookReader book;
        book.Read(path);
        const TExcelRows all = ExcelPartRows(book, 1);

        int pieces = 0;
        qsizetype given = 0;
        // Returns false on the lastPiece-th call, so exactly that many pieces are handed.
        const TExcelRows loaded = ExcelPartRows(book, 1, [&](const TPartRow *, qsizetype count) {
            given += count;
            return ++pieces < lastPiece;
        });
        QCOMPARE(pieces, lastPiece);
        // A sheet under 1024 rows may come in one piece holding every row; a larger one must keep
        // rows that were never handed.
        QVERIFY(given < rows || rows < 1024);
        QCOMPARE(loaded.rows.size(), given);
        // The result is exactly the rows handed, the first given rows of the full load, with no
        // stop text.
        QVERIFY(loaded.rows == all.rows.mid(0, given));
        QCOMPARE(loaded.stopText, QString());

        pieces = 0;
        // The ActionError thrown on the lastPiece-th call must reach the caller, and no piece
        // follows it.
        QVERIFY_THROWS_EXCEPTION(ActionError, ExcelPartRows(book, 1, [&](const TPartRow *, qsizetype) {
                                     if (++pieces == lastPiece)
                                         throw ActionError(QStringLiteral("存储失败"));
                                     return true;
                                 }));
        QCOMPARE(pieces, lastPiece);
    }

    // Each text of the rows is a text of its own, not a view into the workbook: it ends in a
    // '\0', outlives the rows and the reader it came from, and changing it leaves the others as
    // they were.
    void rowTextsAreTextsOfTheirOwn()
    {
        TWorkbookReader book;
        book.Read(workbookCase("parts-150"));
        QList<TPartRow> rows = ExcelPartRows(book, 1).rows;
        QCOMPARE(rows.size(), 150);
        QString code = rows[3].PartNo;
        const QString number = rows[3].OENo;
        const QString next = rows[4].PartNo;
        const QString rowNo = rows[4].RowNo;
        // The rows and the reader are gone before the texts are used, so a text that pointed into
        // their memory would show here.
        rows.clear();
        book.Close();
        for (const QString *text : std::initializer_list<const QString *>{&code, &number, &next, &rowNo})
            QCOMPARE(text->utf16()[text->size()], u'\0');
        // Writing to one copy must leave the other texts as they were.
        code[0] = QLatin1Char('Z');
        code.append(QStringLiteral("-改"));
        QCOMPARE(code, QStringLiteral("Z000004-改"));
        QCOMPARE(number, QStringLiteral("OE-00000028"));
        QCOMPARE(next, QStringLiteral("P000005"));
        QCOMPARE(rowNo, QStringLiteral("5"));
    }

    void rowsNumberedFromTheGivenNumber()
    {
        TWorkbookReader book;
        book.Read(workbook(RowCells(0, {"配件编码"}) + RowCells(1, {"A"}) + RowCells(2, {"B"})));
        // The second argument is the number given to the first part row.
        const TExcelRows loaded = ExcelPartRows(book, 41);
        QCOMPARE(loaded.rows.size(), 2);
        QCOMPARE(loaded.rows[0].RowNo, QString("41"));
        QCOMPARE(loaded.rows[1].RowNo, QString("42"));
    }
};

int main(int argc, char **argv)
{
    // Checked before any QCoreApplication exists, so the measuring child does only the read.
    if (qEnvironmentVariableIsSet(MeasureReadVariable))
        return measureRead(qEnvironmentVariable(MeasureReadVariable));
    QCoreApplication app(argc, argv);
    TestWorkbookReader test;
    // Lets test data be found relative to this source file.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_workbook_reader.moc"
