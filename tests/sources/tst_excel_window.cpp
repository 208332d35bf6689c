/*
 * Drives the Excel part window TFrmBaseSearchExcelData through its QAction commands and checks
 * what it shows, what it writes to the SQLite staging file "Data.db" in the current directory, and
 * what it posts to the local PlatformStandIn server. Most tests build a Fixture before the window,
 * because the fixture puts the built template beside the program, switches the current directory
 * and exports VYN_PLATFORM_URL, and the window relies on all three. File and message dialogs are
 * scripted through Msg: SetNextFileName answers the next file choice, and ShownMessages records
 * each box shown. Rows come from workbooks written by MakeWorkbook, and answerOptions answers the
 * options dialog before the sync command fires.
 */
#include "PlatformStandIn.h"
#include "TestSupport.h"
#include "UploadEndpoints.h"
#include "Workbooks.h"
#include "uBaseSearchExcelData.h"
#include "uDataSyncConfig.h"
#include "uExcelPartRows.h"
#include "uMessageBox.h"
#include "uPartGrid.h"
#include "uPublicFunction.h"
#include "uStagingDatabase.h"
#include "uUpLoadProgress.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

namespace
{

// Path of the template as the build produced it. Fixture copies it beside the program, and saved
// files are compared against its bytes.
const QString BuiltTemplate = QStringLiteral(VYN_BINARY_DIR "/Src/ExcelTemplate/Excel模板.xls");

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened yields a marker text instead of an empty array, so comparing a
    // missing file with real workbook bytes fails.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// One test's surroundings: a program folder holding the built template, a current directory
// for "Data.db", scripted boxes and the stand-in.
struct Fixture {
    // Holds ExcelTemplate/Excel模板.xls for the window's template command. templateCopyFails removes
    // that file to make the copy fail.
    TestProgramFolder folder;
    QTemporaryDir work;
    // Initialised before the constructor body changes the current directory, so it keeps the
    // test's starting directory for the destructor to restore.
    QString oldDir = QDir::currentPath();
    StandIn::PlatformStandIn standIn;

    Fixture()
    {
        QDir(folder.path()).mkpath("ExcelTemplate");
        QFile::copy(BuiltTemplate, folder.filePath("ExcelTemplate/Excel模板.xls"));
        // The window creates Data.db in the current directory, so each test gets its own staging
        // file here. stored() reads it back by the same path.
        QDir::setCurrent(work.path());
        // The URL is exported only when the server is listening. Otherwise VYN_PLATFORM_URL keeps
        // whatever value it held before.
        if (standIn.listen())
            qputenv("VYN_PLATFORM_URL", standIn.baseUrl().toUtf8());
        // A short poll interval keeps the progress dialog's follow-up of an upload key quick. The
        // destructor restores DefaultUploadPollInterval so later tests run at the normal pace.
        TFrmUpLoadProgress::SetUploadPollInterval(20);
        // Sign-in values set for the test's span. ClearSignInValues in the destructor resets them.
        GlobalUserName = QStringLiteral("demo");
        GlobalShopNo = QStringLiteral("S0001");
    }
    ~Fixture()
    {
        // The current directory is restored first, while the work folder still exists. Members are
        // destroyed only after this body, so the QTemporaryDir then removes a folder that is no
        // longer current.
        QDir::setCurrent(oldDir);
        TFrmUpLoadProgress::SetUploadPollInterval(TFrmUpLoadProgress::DefaultUploadPollInterval);
        ClearSignInValues();
    }
    // Upload endpoints attached to this fixture's server. Tests use them to script replies and to
    // read the items, keys and validation errors that were received.
    StandIn::UploadEndpoints *upload() { return StandIn::UploadEndpoints::of(&standIn); }
    QString path(const QString &name) const { return work.filePath(name); }

    // Loads a workbook of these cells through the window's command.
    void load(TFrmBaseSearchExcelData &w, const QList<TestCell> &cells, const QString &name = "parts.xls")
    {
        const QString error = MakeWorkbook(path(name), cells);
        // QVERIFY2 returns from this helper only. The failure is recorded, but the calling test
        // goes on past the load.
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The scripted name answers the window's file dialog, so triggering the action loads this
        // workbook without user input.
        Msg::SetNextFileName(path(name));
        w.findChild<QAction *>("actUpLoadExcel")->trigger();
    }

    // Runs a query on a separate connection to Data.db and joins the first column of each result
    // row with commas. SQL NULL is written as "<null>", and a failed query or an empty result
    // gives an empty string.
    QString stored(const QString &sql)
    {
        QStringList out;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
            db.setDatabaseName(work.filePath("Data.db"));
            db.open();
            QSqlQuery q(db);
            q.exec(sql);
            while (q.next())
                out << (q.value(0).isNull() ? QStringLiteral("<null>") : q.value(0).toString());
        }
        QSqlDatabase::removeDatabase("check");
        return out.join(',');
    }
};

// RowCells(0, partCaptions) makes these the sheet's caption row. Data rows give their values in
// the same column order, so the fourth value of a row falls under "价格1".
const QJsonArray partCaptions = {"配件编码", "配件名称", "库存", "价格1", "价格2"};

// Lists one field of every grid row, in grid order, read through TPartRow::value.
QStringList column(const TPartGridModel *model, const QString &field)
{
    QStringList out;
    for (const TPartRow &r : model->rows())
        out << r.value(field);
    return out;
}

// Answers the options dialog with OK, the platform price at `rate` (empty: hidden).
void answerOptions(const QString &rate = QStringLiteral("1"), bool shelf = false)
{
    // Registers handling for a TFrmDataSyncConfig shown modally. The first lambda accepts any such
    // dialog, and the second fills it and clicks OK, so the sync command continues without a
    // person answering.
    whenModal<TFrmDataSyncConfig>([](TFrmDataSyncConfig *) { return true; },
                                  [rate, shelf](TFrmDataSyncConfig *d) {
                                      // With shelf set, accepted rows end as "已上架" in
                                      // summaryAndWriteBack. The default run in
                                      // keyFollowedInTheProgressDialog ends them as "未上架".
                                      if (shelf)
                                          d->rzRdBtnSyncAndShelfToUp->setChecked(true);
                                      d->rzNumEdtPlatPriceRate->setText(rate);
                                      d->rzBmpBtnOk->click();
                                  });
}

} // namespace

// Each private slot is one test case. A slot ending in _data supplies the rows that QFETCH reads
// in the slot of the same name, and each QTest::newRow names one run.
class TestExcelWindow : public QObject
{
    Q_OBJECT
private slots:
    // Pins the window's fixed face: title, modal and maximised state, toolbar captions, the zero
    // selection tip, the 21 grid column titles in order, and the footer of an empty grid.
    void layoutAndFixedColumns()
    {
        Fixture fx;
        TFrmBaseSearchExcelData w;
        QCOMPARE(w.windowTitle(), QString("查询目标数据"));
        QVERIFY(w.isModal());
        QVERIFY(w.windowState() & Qt::WindowMaximized);
        const QList<QPair<QString, QString>> buttons = {{"rzBitBtnDownLoadExcelTemplate", "下载Excel模板"},
                                                        {"rzBitBtnUpLoadExcel", "加载Excel文件"},
                                                        {"rzBitBtnClearSearch", "清除数据"},
                                                        {"rzBitBtnBatchSync", "同步配件"}};
        for (const auto &b : buttons)
            QCOMPARE(w.findChild<QToolButton *>(b.first)->text(), b.second);
        QCOMPARE(w.findChild<QCheckBox *>("rzCheckBoxSelectAll")->text(), QString("全选"));
        QCOMPARE(w.findChild<QLabel *>("RzLabelSelectTip")->text(), QString("已选中0条记录"));

        QStringList titles;
        for (const TPartGridColumn &c : w.gridModel()->columns())
            titles << c.title;
        QCOMPARE(titles, QStringList({"行号",     "配件状态", "配件编码", "配件名称", "零件号", "通用件号", "OE号",
                                      "配件车型", "通用车型", "配件品牌", "配件产地", "品质",   "配件规格", "配件标准",
                                      "销售单位", "库存",     "价格1",    "价格2",    "价格3",  "价格4",    "价格5"}));
        QCOMPARE(w.grid()->footerText("RowNo"), QString("合计："));
        QCOMPARE(w.grid()->footerText("PartName"), QString("记录数：0"));
        // creating the window created the staging file in the current directory
        QVERIFY(QFile::exists(fx.path("Data.db")));
    }

    // The template beside the program is the built one, with every caption in the first row.
    void builtTemplateHoldsTheCaptions()
    {
        Fixture fx;
        TWorkbookReader book;
        book.Read(ExcelTemplatePath());
        // First and last row are both 0, so the template holds only the caption row. The span
        // check below also rules out blank or extra cells beside the captions, since FirstCol to
        // LastCol must cover exactly as many cells as ExcelColumns has captions.
        QCOMPARE(book.FirstRow(), 0);
        QCOMPARE(book.LastRow(), 0);
        QStringList captions;
        for (const TWorkbookReader::THeaderCell &cell : book.HeaderCells())
            captions << cell.text.toString();
        QStringList expected;
        for (const TExcelColumn &c : ExcelColumns())
            expected << c.caption;
        QCOMPARE(captions, expected);
        QCOMPARE(book.LastCol() - book.FirstCol() + 1, int(expected.size()));
    }

    // Shows how the saved name is formed: ".xls" is added unless the name already ends in
    // lower-case ".xls". So "模板.XLS" and "模板.xlsx" both gain it, and the point in the folder
    // "v1.2" does not count as an extension.
    void templateSaved_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("no extension") << "模板"
                                      << "模板.xls";
        QTest::newRow("upper case") << "模板.XLS"
                                    << "模板.XLS.xls";
        QTest::newRow("newer format") << "模板.xlsx"
                                      << "模板.xlsx.xls";
        QTest::newRow("xls") << "模板.xls"
                             << "模板.xls";
        QTest::newRow("point in the folder") << "v1.2/模板"
                                             << "v1.2/模板.xls";
        // old.xls already exists with other bytes, and the save must replace them with the
        // template's bytes.
        QTest::newRow("existing file replaced") << "old.xls"
                                                << "old.xls";
    }

    void templateSaved()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        Fixture fx;
        // Made before the window acts, so the "point in the folder" row has a folder to save into.
        // old.xls is written in every run but matters only to the replacement row.
        QDir(fx.work.path()).mkpath("v1.2");
        QFile old(fx.path("old.xls"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("older bytes");
        old.close();
        TFrmBaseSearchExcelData w;
        Msg::SetNextFileName(fx.path(chosen));
        w.findChild<QAction *>("actDownLoadExcelTemplate")->trigger();
        // The saved file must equal the built template byte for byte.
        QCOMPARE(fileBytes(fx.path(written)), fileBytes(BuiltTemplate));
        QCOMPARE(Msg::ShownMessages().size(), 1);
        const Msg::Shown box = Msg::ShownMessages().first();
        QCOMPARE(box.text, QString("Excel下载成功！"));
        QCOMPARE(box.caption, QString("提示"));
        // Success is reported in a box captioned "提示" that still carries the warning icon, and the
        // test pins both.
        QCOMPARE(box.icon, Msg::Icon::Warning);
    }

    void templateCancelled()
    {
        Fixture fx;
        TFrmBaseSearchExcelData w;
        w.findChild<QAction *>("actDownLoadExcelTemplate")->trigger(); // no name: cancelled
        // With no scripted name the dialog returns nothing. No box appears, and the work folder
        // holds only the staging file the window created.
        QVERIFY(Msg::ShownMessages().isEmpty());
        QCOMPARE(QDir(fx.work.path()).entryList(QDir::Files), QStringList{"Data.db"});
    }

    // A copy that fails says why instead of reporting success.
    void templateCopyFails_data()
    {
        QTest::addColumn<QString>("target"); // relative to the work folder unless absolute
        QTest::addColumn<bool>("templateThere");
        QTest::addColumn<QString>("reason");
        // An absolute target passes through QDir::filePath unchanged, so this row writes under
        // /proc, and the reason must name that full target.
        QTest::newRow("read-only folder") << "/proc/模板" << true << "/proc/模板.xls";
        // Data.db is a file here but is used as a folder in the target path. The message names the
        // file that could not be written.
        QTest::newRow("folder is a file") << "Data.db/模板" << true << "模板.xls";
        // Removing the template beside the program leaves the copy without a source, so the
        // message names the template file.
        QTest::newRow("no template beside the program") << "模板" << false << "Excel模板.xls";
    }

    void templateCopyFails()
    {
        QFETCH(QString, target);
        QFETCH(bool, templateThere);
        QFETCH(QString, reason);
        Fixture fx;
        if (!templateThere)
            QVERIFY(QFile::remove(fx.folder.filePath("ExcelTemplate/Excel模板.xls")));
        TFrmBaseSearchExcelData w;
        Msg::SetNextFileName(QDir(fx.work.path()).filePath(target));
        w.findChild<QAction *>("actDownLoadExcelTemplate")->trigger();
        QCOMPARE(Msg::ShownMessages().size(), 1);
        const Msg::Shown box = Msg::ShownMessages().first();
        QCOMPARE(box.caption, QString("警告"));
        QCOMPARE(box.icon, Msg::Icon::Warning);
        // The reason is matched in native separators, so paths in the message appear in the
        // platform's form.
        QVERIFY2(box.text.contains(QDir::toNativeSeparators(reason)), qPrintable(box.text));
        QVERIFY(!box.text.contains("成功"));
        // No 模板.xls may appear in the work folder in any row, including the missing-template row,
        // whose target would have been there.
        QVERIFY(!QFile::exists(fx.path("模板.xls")));
    }

    // CopyExcelTemplate returns an empty string on success and an error text otherwise. A copy
    // from a missing source leaves the existing target's bytes untouched, while a good copy
    // replaces them.
    void copyKeepsTheOldFileWhenTheTemplateIsMissing()
    {
        QTemporaryDir dir;
        QFile old(dir.filePath("keep.xls"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("keep me");
        old.close();
        QVERIFY(!CopyExcelTemplate(dir.filePath("missing.xls"), dir.filePath("keep.xls")).isEmpty());
        QCOMPARE(fileBytes(dir.filePath("keep.xls")), QByteArray("keep me"));
        QVERIFY(CopyExcelTemplate(BuiltTemplate, dir.filePath("keep.xls")).isEmpty());
        QCOMPARE(fileBytes(dir.filePath("keep.xls")), fileBytes(BuiltTemplate));
    }

    // The second load shows only its own rows, numbered from 1; the file keeps both.
    void loadingTwice()
    {
        Fixture fx;
        TFrmBaseSearchExcelData w;
        fx.load(w, RowCells(0, partCaptions) + RowCells(1, {"A1", "刹车片", 5, 10}) +
                       RowCells(2, {"A2", "机油", 6, 11}) + RowCells(3, {"A3", "火花塞", 7, 12}));
        QCOMPARE(column(w.gridModel(), "PartNo"), QStringList({"A1", "A2", "A3"}));
        fx.load(w, RowCells(0, partCaptions) + RowCells(1, {"B1", "雨刮", 1, 2}) + RowCells(2, {"B2", "灯泡", 3, 4}),
                "second.xls");
        QVERIFY(Msg::ShownMessages().isEmpty());
        QCOMPARE(column(w.gridModel(), "PartNo"), QStringList({"B1", "B2"}));
        QCOMPARE(column(w.gridModel(), "RowNo"), QStringList({"1", "2"}));
        QCOMPARE(column(w.gridModel(), "VynSyncStateDesc"), QStringList({"未同步", "未同步"}));
        // The file keeps every load in rowid order, and RowNo restarts at 1 for each load: A1/1 to
        // A3/3 from the first load, then B1/1 and B2/2 from the second.
        QCOMPARE(fx.stored("select PartNo || '/' || RowNo from PartsInfo order by rowid"),
                 QString("A1/1,A2/2,A3/3,B1/1,B2/2"));
        // Loading writes no sync state to the file. All five rows keep both state columns NULL,
        // while the grid shows "未同步".
        QCOMPARE(fx.stored("select count(*) from PartsInfo where VynSyncState is null and VynSyncStateDesc is null"),
                 QString("5"));
        QCOMPARE(fx.stored("select PartName from PartsInfo where PartNo='A3'"), QString("火花塞"));
    }

    // A stock or price that is no number stops the load; the rows above it stay, shown and stored.
    void loadStopsAtACellThatIsNoNumber()
    {
        Fixture fx;
        TFrmBaseSearchExcelData w;
        // Sheet index 3 holds "十二元" under "价格1". The message counts rows from 1, so it reports
        // "第4行", and A4 below it is never loaded.
        fx.load(w, RowCells(0, partCaptions) + RowCells(1, {"A1", "刹车片", 5, 10}) +
                       RowCells(2, {"A2", "机油", 6, 11}) + RowCells(3, {"A3", "火花塞", 7, "十二元"}) +
                       RowCells(4, {"A4", "雨刮", 8, 13}));
        QCOMPARE(column(w.gridModel(), "PartNo"), QStringList({"A1", "A2"}));
        QCOMPARE(fx.stored("select PartNo from PartsInfo order by rowid"), QString("A1,A2"));
        QCOMPARE(Msg::ShownMessages().size(), 1);
        const Msg::Shown box = Msg::ShownMessages().first();
        // A bad cell value is shown as an ordinary box (Kind::Box). An unreadable workbook uses
        // Kind::StandardError instead.
        QCOMPARE(box.kind, Msg::Kind::Box);
        QCOMPARE(box.caption, QString("警告"));
        QVERIFY2(box.text.contains("第4行") && box.text.contains("“价格1”"), qPrintable(box.text));
    }

    // A full list goes into the file while it is read: a stock that is no number far down, or
    // a row that the file refuses, ends the load there, with exactly the rows above it shown
    // and stored.
    void largeListStoredAsItIsRead_data()
    {
        QTest::addColumn<int>("badRow");
        QTest::addColumn<bool>("fileRefuses");
        QTest::addColumn<int>("rows");
        // MakePartsWorkbook writes 3000 part rows and receives badRow. rows is how many of them
        // must end up in both the grid and the file.
        QTest::newRow("whole list") << 0 << false << 3000;
        QTest::newRow("a stock that is no number") << 2500 << false << 2499;
        // The sheet is clean here, but a trigger in a prepared Data.db aborts the insert of
        // P002500, so the 2499 rows before it remain.
        QTest::newRow("a row the file refuses") << 0 << true << 2499;
    }

    void largeListStoredAsItIsRead()
    {
        QFETCH(int, badRow);
        QFETCH(bool, fileRefuses);
        QFETCH(int, rows);
        Fixture fx;
        // The staging table is created ahead of the window with CreateTableSql, so the window
        // opens an existing table that carries the trigger. RAISE(ABORT) makes that one insert
        // fail with the text "disk is full".
        if (fileRefuses) {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "prepare");
            db.setDatabaseName(fx.path("Data.db"));
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(TStagingDatabase::CreateTableSql()));
            QVERIFY(q.exec("CREATE TRIGGER full BEFORE INSERT ON PartsInfo WHEN NEW.PartNo = 'P002500' "
                           "BEGIN SELECT RAISE(ABORT, 'disk is full'); END"));
            q.finish();
            db.close();
        }
        // Runs after db has gone out of scope in either branch, so no handle still uses the
        // "prepare" connection.
        QSqlDatabase::removeDatabase("prepare");
        const QString error = MakePartsWorkbook(fx.path("list.xls"), 3000, badRow);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        TFrmBaseSearchExcelData w;
        Msg::SetNextFileName(fx.path("list.xls"));
        w.findChild<QAction *>("actUpLoadExcel")->trigger();

        const QStringList codes = column(w.gridModel(), "PartNo");
        QCOMPARE(codes.size(), rows);
        // Codes are "P" plus six zero-padded digits. With rows = 2499, the last code must be
        // "P002499" and the last RowNo "2499".
        QCOMPARE(codes.last(), QStringLiteral("P%1").arg(rows, 6, 10, QLatin1Char('0')));
        QCOMPARE(column(w.gridModel(), "RowNo").last(), QString::number(rows));
        // The row count, max(RowNo) and the count of distinct codes must all equal rows, which
        // shows no row was duplicated or skipped on the way to the file.
        QCOMPARE(fx.stored("select count(*) || '/' || max(RowNo) || '/' || count(distinct PartNo) from PartsInfo"),
                 QStringLiteral("%1/%1/%1").arg(rows));
        // Spot-checks one stored row well inside the range in every run, so the values read at row
        // 1234 must come through however the load ends.
        QCOMPARE(
            fx.stored("select PartNo || ' ' || StockAmount || ' ' || SalePrice2 from PartsInfo where RowNo = 1234"),
            QString("P001234 234 69.5"));
        if (badRow == 0 && !fileRefuses) {
            QVERIFY2(Msg::ShownMessages().isEmpty(), qPrintable(Msg::ShownTexts().join('\n')));
            return;
        }
        QCOMPARE(Msg::ShownMessages().size(), 1);
        const Msg::Shown box = Msg::ShownMessages().first();
        // A refused insert surfaces as a StandardError box carrying the database's text. A bad
        // stock value gives a Kind::Box naming row 2501 and the 2499 rows loaded.
        if (fileRefuses) {
            QCOMPARE(box.kind, Msg::Kind::StandardError);
            QVERIFY2(box.text.contains("disk is full"), qPrintable(box.text));
        } else {
            QCOMPARE(box.kind, Msg::Kind::Box);
            QVERIFY2(box.text.contains("第2501行") && box.text.contains("2499行已加载"), qPrintable(box.text));
        }
    }

    // Sheets that crashed the program, or lost it, with the workbook library of old: each loads
    // whole, its long texts cut to their columns, a NUL kept where it stands.
    void longAndOddTextsLoad_data()
    {
        QTest::addColumn<QList<TestCell>>("cells");
        QTest::addColumn<QStringList>("partNames");
        // Ten characters repeated 1000 times give 10,000, and the latin text gives 17 × 1000 =
        // 17,000. other has the same length as chinese but differs at both ends, so the two rows
        // are different texts.
        const QString chinese = QString(QStringLiteral("配件刹车片机油滤清器")).repeated(1000);
        const QString latin = QString(QStringLiteral("abcdefghijklmnopq")).repeated(1000);
        const QString nul = QStringLiteral("刹车") + QChar(0) + QStringLiteral("片");
        const QString other = chinese.mid(1) + QStringLiteral("末");
        // Each long name is expected cut to its first 200 characters in both the grid and the
        // file. The NUL row expects its text whole, with the NUL in place.
        QTest::newRow("two cells of 10,000 Chinese characters")
            << RowCells(0, partCaptions) + RowCells(1, {"A1", chinese, 5}) + RowCells(2, {"A2", other, 6})
            << QStringList{chinese.left(200), other.left(200)};
        QTest::newRow("10,000 Chinese characters and one")
            << RowCells(0, partCaptions) + RowCells(1, {"A1", chinese, 5}) + RowCells(2, {"A2", "一"})
            << QStringList{chinese.left(200), "一"};
        QTest::newRow("17,000 characters")
            << RowCells(0, partCaptions) + RowCells(1, {"A1", latin, 5}) << QStringList{latin.left(200)};
        QTest::newRow("a NUL inside") << RowCells(0, partCaptions) + RowCells(1, {"A1", nul, 5}) << QStringList{nul};
    }

    void longAndOddTextsLoad()
    {
        QFETCH(QList<TestCell>, cells);
        QFETCH(QStringList, partNames);
        Fixture fx;
        TFrmBaseSearchExcelData w;
        fx.load(w, cells);
        // No box of any kind may appear, not even a notice about the cut texts.
        QCOMPARE(Msg::ShownTexts(), QStringList());
        QCOMPARE(column(w.gridModel(), "PartName"), partNames);
        QStringList stored;
        // Upper-case hex of the UTF-8 bytes is compared against SQLite's hex(), so the NUL inside
        // a name is compared like any other byte.
        for (const QString &name : partNames)
            stored << QString::fromLatin1(name.toUtf8().toHex().toUpper());
        QCOMPARE(fx.stored("select hex(PartName) from PartsInfo order by rowid"), stored.join(','));
    }

    // A workbook that cannot be read is refused in the standard error box, with its reason;
    // the grid stays empty and the staging file as it was.
    void refusedWorkbookTellsWhy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::newRow("encrypted") << "encrypted"
                                   << "encrypted.xls"
                                   << "工作簿设有打开密码（已加密），请在Excel中取消密码并保存后再加载";
        QTest::newRow("Excel 95") << "biff5-book"
                                  << "biff5-book.xls"
                                  << "这是早期版本（Excel 95或更早）的工作簿，请在Excel中另存为Excel "
                                     "97-2003工作簿后再加载";
        QTest::newRow("sheet cut short")
            << "sheet-cut"
            << "sheet-cut.xls"
            << "文件已损坏（数据流不完整），请在Excel中打开并另存为Excel 97-2003工作簿后再加载";
        QTest::newRow("chain that loops")
            << "chain-loop"
            << "chain-loop.xls"
            << "文件已损坏（扇区链循环），请在Excel中打开并另存为Excel 97-2003工作簿后再加载";
        // The next row gives the same .xlsx reason for a file named .xls, so the kind of workbook
        // is judged from its content, not its extension.
        QTest::newRow("a workbook of Excel 2007 or later")
            << "xlsx"
            << "库存.xlsx"
            << "这是Excel 2007或更高版本的工作簿(.xlsx)，请在Excel中另存为Excel 97-2003工作簿后再加载";
        QTest::newRow("a workbook of Excel 2007 or later renamed .xls")
            << "xlsx"
            << "库存.xls"
            << "这是Excel 2007或更高版本的工作簿(.xlsx)，请在Excel中另存为Excel 97-2003工作簿后再加载";
        QTest::newRow("a document of another program") << "word"
                                                       << "word.xls"
                                                       << "不是有效的Excel 97-2003工作簿(.xls)";
    }

    void refusedWorkbookTellsWhy()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QFETCH(QString, reason);
        Fixture fx;
        TFrmBaseSearchExcelData w;
        // One good row is loaded first, so the file holds 1 row. After the refused load the grid
        // is empty, while the file still counts that row.
        fx.load(w, RowCells(0, partCaptions) + RowCells(1, {"A1", "刹车片", 5, 10}));
        const QString path = fx.path(file);
        const QString error = MakeWorkbookCase(path, name);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        Msg::SetNextFileName(path);
        w.findChild<QAction *>("actUpLoadExcel")->trigger();
        QCOMPARE(Msg::ShownMessages().size(), 1);
        QCOMPARE(Msg::ShownMessages().first().kind, Msg::Kind::StandardError);
        // The message names the file by its name alone, without the folder, followed by the
        // reason.
        QCOMPARE(Msg::ShownTexts().first(), QStringLiteral("无法读取Excel文件“%1”：%2").arg(file, reason));
        QCOMPARE(w.gridModel()->partRowCount(), 0);
        QCOMPARE(fx.stored("select count(*) from PartsInfo"), QString("1"));
    }

    void unreadableWorkbookShowsTheError()
    {
        Fixture fx;
        TFrmBaseSearchExcelData w;
        fx.load(w, RowCells(0, partCaptions) + RowCells(1, {"A1", "刹车片", 5, 10}));
        QFile bad(fx.path("bad.xls"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // Plain text saved under .xls is no workbook, and the error box must name the file.
        bad.write("配件编码,库存\n");
        bad.close();
        Msg::SetNextFileName(fx.path("bad.xls"));
        w.findChild<QAction *>("actUpLoadExcel")->trigger();
        QCOMPARE(Msg::ShownMessages().size(), 1);
        QCOMPARE(Msg::ShownMessages().first().kind, Msg::Kind::StandardError);
        QVERIFY(Msg::ShownTexts().first().contains("bad.xls"));
        // The grid model stays open and empty after the failure, so later commands still work on
        // it.
        QVERIFY(w.gridModel()->isOpen());
        QCOMPARE(w.gridModel()->partRowCount(), 0);
        QCOMPARE(fx.stored("select count(*) from PartsInfo"), QString("1"));

        // a cancelled choice leaves the grid empty and the file as it was
        w.findChild<QAction *>("actUpLoadExcel")->trigger();
        QCOMPARE(w.gridModel()->partRowCount(), 0);
        QCOMPARE(fx.stored("select count(*) from PartsInfo"), QString("1"));
    }

    void gridQueryThatCannotOpen()
    {
        Fixture fx;
        {
            // The window starts over a PartsInfo table that has only a PartNo column. The load
            // then fails at the grid's query and shows only this warning, even though never.xls
            // does not exist.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "foreign");
            db.setDatabaseName(fx.path("Data.db"));
            QVERIFY(db.open());
            QSqlQuery(db).exec("CREATE TABLE PartsInfo (PartNo TEXT)");
        }
        QSqlDatabase::removeDatabase("foreign");
        TFrmBaseSearchExcelData w;
        Msg::SetNextFileName(fx.path("never.xls"));
        w.findChild<QAction *>("actUpLoadExcel")->trigger();
        QCOMPARE(Msg::ShownTexts(), QStringList{"数据原打开失败！"});
        QCOMPARE(Msg::ShownMessages().first().caption, QString("警告"));
    }

    void selectionKeepsSelectAllAndTipInStep()
    {
        Fixture fx;
        TFrmBaseSearchExcelData w;
        auto *all = w.findChild<QCheckBox *>("rzCheckBoxSelectAll");
        auto *tip = w.findChild<QLabel *>("RzLabelSelectTip");
        fx.load(w, RowCells(0, partCaptions) + RowCells(1, {"A1"}) + RowCells(2, {"A2"}) + RowCells(3, {"A3"}));
        TPartGridModel *model = w.gridModel();
        // Rows 0 and 2 of three are checked, so the tip counts 2 and "全选" stays unticked until row
        // 1 completes the set.
        model->setChecked(0, true);
        model->setChecked(2, true);
        QCOMPARE(tip->text(), QString("已选中2条记录"));
        QVERIFY(!all->isChecked());
        model->setChecked(1, true);
        QVERIFY(all->isChecked());
        QCOMPARE(tip->text(), QString("已选中3条记录"));
        all->click();
        QCOMPARE(model->checkedCount(), 0);
        QCOMPARE(tip->text(), QString("已选中0条记录"));
        all->click();
        QCOMPARE(model->checkedCount(), 3);
        QCOMPARE(tip->text(), QString("已选中3条记录"));
        // Clearing empties the grid and unticks "全选", but the three stored rows stay in the file.
        w.findChild<QAction *>("actClearSearch")->trigger();
        QCOMPARE(model->partRowCount(), 0);
        QVERIFY(!all->isChecked());
        QCOMPARE(tip->text(), QString("已选中0条记录"));
        QCOMPARE(fx.stored("select count(*) from PartsInfo"), QString("3"));
    }

    // "全选" is ticked only while every row of a grid that holds rows is selected, whatever
    // order the dealer clicks, loads and clears in.
    void selectAllNeverTickedOverUnselectedRows_data()
    {
        // Each run follows its steps, must then end with nothing selected and "全选" unticked, and
        // one more click must select exactly the rows present.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("rows");
        QTest::newRow("click on the empty grid") << QStringList{"click"} << 0;
        // A click on an empty grid must not leave "全选" ticked for rows loaded afterwards.
        QTest::newRow("load after a click on the empty grid") << QStringList{"click", "load"} << 2;
        QTest::newRow("click after clearing") << QStringList{"load", "clear", "click"} << 0;
        // A new load replaces the selected rows with unselected ones, so the tick from the earlier
        // click must go.
        QTest::newRow("second load after selecting all") << QStringList{"load", "click", "load"} << 2;
    }

    void selectAllNeverTickedOverUnselectedRows()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, rows);
        Fixture fx;
        TFrmBaseSearchExcelData w;
        auto *all = w.findChild<QCheckBox *>("rzCheckBoxSelectAll");
        auto *tip = w.findChild<QLabel *>("RzLabelSelectTip");
        for (const QString &step : steps) {
            // Any step other than "click" or "load" clears the grid.
            if (step == "click")
                all->click();
            else if (step == "load")
                fx.load(w, RowCells(0, partCaptions) + RowCells(1, {"A1"}) + RowCells(2, {"A2"}));
            else
                w.findChild<QAction *>("actClearSearch")->trigger();
        }
        QCOMPARE(w.gridModel()->partRowCount(), rows);
        QCOMPARE(w.gridModel()->checkedCount(), 0);
        QVERIFY(!all->isChecked());
        QCOMPARE(tip->text(), QString("已选中0条记录"));
        // the next click still selects every row there is
        all->click();
        // With no rows the click leaves "全选" unticked. With two rows it ticks and selects both.
        QCOMPARE(all->isChecked(), rows > 0);
        QCOMPARE(w.gridModel()->checkedCount(), rows);
        QCOMPARE(tip->text(), QString("已选中%1条记录").arg(rows));
    }

    // A selected row without part number stops the upload before the options dialog.
    void partNumberCheck_data()
    {
        QTest::addColumn<QList<TestCell>>("cells");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("currentRow");
        // The second data row has an empty code but a name, so the message names the part and grid
        // row 1 becomes current. The null code in the next row goes unreported, since only one
        // message may show.
        QTest::newRow("with a part name")
            << RowCells(0, partCaptions) + RowCells(1, {"A1", "刹车片", 5, 10}) +
                   RowCells(2, {"", "机油滤清器", 5, 10}) + RowCells(3, {QJsonValue(), "火花塞", 5})
            << "配件:机油滤清器 编码不能为空！" << 1;
        // Row 2's code and name are both null, so the message carries no name and grid row 2
        // becomes current.
        QTest::newRow("without a part name") << RowCells(0, partCaptions) + RowCells(1, {"A1", "刹车片", 5, 10}) +
                                                    RowCells(2, {"A2"}) + RowCells(3, {QJsonValue(), QJsonValue(), 5})
                                             << "配件编码不能为空！" << 2;
        // With a title row above the captions, the test expects grid row 0 to be reported for a
        // missing code.
        QTest::newRow("title row above the captions")
            << RowCells(0, {"配件库存表"}) + RowCells(1, partCaptions) + RowCells(2, {"A1", "刹车片", 5, 10})
            << "配件编码不能为空！" << 0;
    }

    void partNumberCheck()
    {
        QFETCH(QList<TestCell>, cells);
        QFETCH(QString, message);
        QFETCH(int, currentRow);
        Fixture fx;
        TFrmBaseSearchExcelData w;
        w.show();
        fx.load(w, cells);
        w.findChild<QCheckBox *>("rzCheckBoxSelectAll")->click();
        // a watcher of this test's own, gone with it
        bool optionsShown = false;
        // Polls every 10 ms for a TFrmDataSyncConfig as the active modal widget. If one appears,
        // it is noted and rejected, so the test fails instead of hanging.
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, &watcher, [&optionsShown] {
            if (auto *d = qobject_cast<TFrmDataSyncConfig *>(QApplication::activeModalWidget())) {
                optionsShown = true;
                d->reject();
            }
        });
        watcher.start(10);
        w.findChild<QAction *>("actBatchSync")->trigger();
        QCOMPARE(Msg::ShownTexts(), QStringList{message});
        QCOMPARE(Msg::ShownMessages().first().caption, QString("警告"));
        QCOMPARE(w.grid()->currentIndex().row(), currentRow);
        // The missing code must stop the command before the options dialog, and nothing may reach
        // the upload endpoint or its validator.
        QVERIFY(!optionsShown);
        QVERIFY(fx.upload()->receivedItems().isEmpty());
        QVERIFY(fx.upload()->validationErrors().isEmpty());
    }

    void nothingSelected()
    {
        Fixture fx;
        TFrmBaseSearchExcelData w;
        fx.load(w, RowCells(0, partCaptions) + RowCells(1, {"A1"}));
        // Rows are loaded but none are checked, so the sync command only shows this warning.
        w.findChild<QAction *>("actBatchSync")->trigger();
        QCOMPARE(Msg::ShownTexts(), QStringList{"请选择要同步的记录！"});
    }

    // Each row tells what it carries; the stand-in checks key order and flags.
    void flagsReachThePlatform()
    {
        Fixture fx;
        TFrmBaseSearchExcelData w;
        // The four rows cover each case: stock and price, empty stock with a price, stock without
        // a price, and neither.
        fx.load(w, RowCells(0, partCaptions) + RowCells(1, {"A1", "刹车片", 5, 10}) +
                       RowCells(2, {"A2", "机油", "", 10}) + RowCells(3, {"A3", "火花塞", 5}) +
                       RowCells(4, {"A4", "雨刮"}));
        w.findChild<QCheckBox *>("rzCheckBoxSelectAll")->click();
        // answerAtOnce makes the upload endpoint reply straight away, and the options dialog is
        // answered with rate 1.5 before the command runs.
        fx.upload()->answerAtOnce();
        answerOptions("1.5");
        w.findChild<QAction *>("actBatchSync")->trigger();
        QCOMPARE(fx.upload()->validationErrors(), QStringList());
        const QList<StandIn::ReceivedItem> items = fx.upload()->receivedItems();
        QCOMPARE(items.size(), 4);
        auto line = [](const StandIn::ReceivedItem &i) {
            QStringList out;
            for (const char *k : {"flagupdatepricetype", "amount", "price", "money"})
                out << QString::fromLatin1(k) + "=" + (i.has(k) ? i.value(k) : QStringLiteral("-"));
            return out.join(' ');
        };
        // At rate 1.5, A1 sends price 10 × 1.5 = 15 and money 5 × 15 = 75 with flag 0. A2 has no
        // stock and sends the sheet price 10 unchanged with flag 1. A3 sends only stock with flag
        // 2, and A4 sends neither with flag -1.
        QCOMPARE(line(items[0]), QString("flagupdatepricetype=0 amount=5 price=15 money=75"));
        QCOMPARE(line(items[1]), QString("flagupdatepricetype=1 amount=- price=10 money=-"));
        QCOMPARE(line(items[2]), QString("flagupdatepricetype=2 amount=5 price=- money=-"));
        QCOMPARE(line(items[3]), QString("flagupdatepricetype=-1 amount=- price=- money=-"));
        // The keys of a full item must come in exactly this order. The empty validationErrors
        // above shows every item passed the endpoint's checks.
        QCOMPARE(items[0].keys(), QStringList({"shopno", "partno", "partname", "stockshowtype", "issaling",
                                               "platpriceshowtype", "amount", "price", "money", "flagupdatepricetype",
                                               "circlepriceshowtype", "circleprice"}));
    }

    // A row whose price comes out as no finite number stops the upload before its request,
    // naming the part.
    void nonFinitePriceRefusesTheUpload()
    {
        Fixture fx;
        TFrmBaseSearchExcelData w;
        // A1's price 10 × 1e300 stays finite, but A2's 1e9 × 1e300 = 1e309 exceeds the largest
        // double. So the check names A2, and no request is posted.
        fx.load(w,
                RowCells(0, partCaptions) + RowCells(1, {"A1", "刹车片", 5, 10}) + RowCells(2, {"A2", "机油", 5, 1e9}));
        w.findChild<QCheckBox *>("rzCheckBoxSelectAll")->click();
        fx.upload()->answerAtOnce();
        answerOptions("1e300"); // pasted: a finite rate
        w.findChild<QAction *>("actBatchSync")->trigger();
        QCOMPARE(Msg::ShownTexts(), QStringList{QStringLiteral("配件“A2”的价格或金额超出范围，无法发布！")});
        QCOMPARE(fx.standIn.http().received("/uploadtool/parts/batchUploadPartByTool").size(), 0);
        // A refused upload writes no state back, so both rows stay "未同步".
        QCOMPARE(column(w.gridModel(), "VynSyncStateDesc"), (QStringList{"未同步", "未同步"}));
    }

    // Without "keyno": the summary every time, then the new state in the grid's rows only.
    void summaryAndWriteBack_data()
    {
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("states");
        // Three of the four rows are selected. The summary counts only those three, each line
        // ending in a carriage return, and the unselected fourth row keeps "未同步".
        QTest::newRow("none refused") << QStringList() << "本次上传总数：3条，\r成功：3条，\r失败：0条\r"
                                      << QStringList({"已上架", "已上架", "已上架", "未同步"});
        QTest::newRow("first refused") << QStringList{"A1"} << "本次上传总数：3条，\r成功：2条，\r失败：1条\r"
                                       << QStringList({"未同步", "已上架", "已上架", "未同步"});
    }

    void summaryAndWriteBack()
    {
        QFETCH(QStringList, refused);
        QFETCH(QString, summary);
        QFETCH(QStringList, states);
        Fixture fx;
        TFrmBaseSearchExcelData w;
        fx.load(w, RowCells(0, partCaptions) + RowCells(1, {"A1", "刹车片", 5, 10}) +
                       RowCells(2, {"A2", "机油", 6, 11}) + RowCells(3, {"A3", "火花塞", 7, 12}) +
                       RowCells(4, {"A4", "雨刮", 8, 13}));
        TPartGridModel *model = w.gridModel();
        // Rows are checked in the order 2, 0, 1, yet the first item received is A1, so items
        // follow grid order, not click order.
        model->setChecked(2, true);
        model->setChecked(0, true);
        model->setChecked(1, true);
        // The refused list makes the endpoint reject those codes. answerOptions with shelf set
        // picks sync-and-shelve, so accepted rows show "已上架".
        fx.upload()->answerAtOnce(refused);
        answerOptions("1", true);
        w.findChild<QAction *>("actBatchSync")->trigger();
        QCOMPARE(fx.upload()->receivedItems().size(), 3);
        QCOMPARE(fx.upload()->receivedItems()[0].value("partno"), QString("A1"));
        QCOMPARE(Msg::ShownTexts(), QStringList{summary});
        QCOMPARE(Msg::ShownMessages().first().caption, QString("提示"));
        QCOMPARE(column(model, "VynSyncStateDesc"), states);
        // The state number is set on the grid row, 2 for row 1, while the file keeps all four rows
        // with NULL states. Write-back reaches the grid only.
        QCOMPARE(model->row(1).VynSyncState, 2);
        QCOMPARE(fx.stored("select count(*) from PartsInfo where VynSyncState is null and VynSyncStateDesc is null"),
                 QString("4"));
    }

    void keyFollowedInTheProgressDialog()
    {
        Fixture fx;
        TFrmBaseSearchExcelData w;
        fx.load(w, RowCells(0, partCaptions) + RowCells(1, {"A1", "刹车片", 5, 10}) +
                       RowCells(2, {"A2", "机油", 6, 11}) + RowCells(3, {"A3", "火花塞", 7, 12}));
        w.findChild<QCheckBox *>("rzCheckBoxSelectAll")->click();
        // The endpoint answers with key K9 and refuses A2. The progress dialog then polls that key
        // and asks for its removal.
        fx.upload()->answerInBackground("K9", {"A2"}, 1);
        answerOptions();
        w.findChild<QAction *>("actBatchSync")->trigger();
        QCOMPARE(fx.upload()->polledKeys().value(0), QString("K9"));
        QCOMPARE(fx.upload()->removedKeys(), QStringList{"K9"});
        // Without the shelf option, accepted rows show "未上架" and the refused A2 keeps "未同步". The
        // file still holds NULL states for all three rows.
        QCOMPARE(column(w.gridModel(), "VynSyncStateDesc"), QStringList({"未上架", "未同步", "未上架"}));
        QCOMPARE(fx.stored("select count(*) from PartsInfo where VynSyncState is null"), QString("3"));
    }

    void excelItem_data()
    {
        QTest::addColumn<QString>("stock");
        QTest::addColumn<QString>("price1");
        QTest::addColumn<QString>("platPriceField"); // empty: hidden
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("expected"); // flag amount price money circleprice, "-" when absent
        QTest::newRow("both") << "5"
                              << "10"
                              << "SalePrice1" << 1.5 << "0 5 15 75 0";
        // Without stock, the price goes out unchanged, 10 rather than 15, and no money key is
        // sent.
        QTest::newRow("price only, no rate") << ""
                                             << "10"
                                             << "SalePrice1" << 1.5 << "1 - 10 - 0";
        QTest::newRow("stock only") << "5"
                                    << ""
                                    << "SalePrice1" << 1.5 << "2 5 - - 0";
        QTest::newRow("neither") << ""
                                 << ""
                                 << "SalePrice1" << 1.5 << "-1 - - - 0";
        // A price of "0" counts as a price present: flag 0, with price and money both 0.
        QTest::newRow("no price column") << "5"
                                         << "0"
                                         << "SalePrice1" << 1.5 << "0 5 0 0 0";
        QTest::newRow("no price column, no stock") << ""
                                                   << "0"
                                                   << "SalePrice1" << 1.5 << "1 - 0 - 0";
        // With the platform price hidden, price 1 is ignored and the row is sent as stock only.
        QTest::newRow("hidden price") << "5"
                                      << "10"
                                      << "" << 0.0 << "2 5 - - 0";
        // Rate 2 gives price 3.3 × 2 = 6.6 and money 12.5 × 6.6 = 82.5.
        QTest::newRow("fractions") << "12.5"
                                   << "3.3"
                                   << "SalePrice1" << 2.0 << "0 12.5 6.6 82.5 0";
        // The price is read from SalePrice2, which the test body sets to "8": 8 × 1 = 8, and money
        // is 4 × 8 = 32.
        QTest::newRow("other price column") << "4"
                                            << "10"
                                            << "SalePrice2" << 1.0 << "0 4 8 32 0";
    }

    void excelItem()
    {
        QFETCH(QString, stock);
        QFETCH(QString, price1);
        QFETCH(QString, platPriceField);
        QFETCH(double, rate);
        QFETCH(QString, expected);
        TPartRow row;
        row.PartNo = "A1";
        row.PartName = "刹车片";
        row.StockAmount = stock;
        row.SalePrice1 = price1;
        row.SalePrice2 = "8";
        TSyncOptions o;
        o.PlatPriceField = platPriceField;
        // An empty field marks the platform price hidden, as the data column's note says.
        o.SyncPlatPriceType = platPriceField.isEmpty() ? ShowTypeHide : ShowTypeShow;
        o.SyncPlatPriceRate = rate;
        const TUploadPartItem item = ExcelUploadPartItem(row, o, "S1");
        QStringList got;
        QStringList keys;
        // keys keeps only pairs that have a value, so a key counts as sent when its value is
        // non-empty. got uses the same rule and writes "-" for the rest.
        for (const auto &p : item.Pairs)
            if (!p.second.isEmpty())
                keys << p.first;
        for (const char *k : {"flagupdatepricetype", "amount", "price", "money", "circleprice"}) {
            QString v;
            for (const auto &p : item.Pairs)
                if (p.first == QLatin1String(k))
                    v = p.second;
            got << (v.isEmpty() ? QStringLiteral("-") : v);
        }
        QCOMPARE(got.join(' '), expected);
        // the sent keys follow the Excel order
        QStringList order = ExcelUploadPartItemKeys();
        // Filtering the full key list down to the sent keys must reproduce the sent keys exactly,
        // so no sent key is out of order.
        order.removeIf([&keys](const QString &k) { return !keys.contains(k); });
        QCOMPARE(keys, order);
        QVERIFY(UploadPartItemsJson({item}).contains(R"("partname":"\u5239\u8F66\u7247")"));
    }

    void excelItemCirclePrice()
    {
        TPartRow row;
        row.PartNo = "A1";
        row.SalePrice3 = "8";
        TSyncOptions o;
        o.PlatPriceField = "SalePrice1";
        o.CirclePriceField = "SalePrice3";
        o.SyncCirclePriceRate = 1.25;
        // The circle price is SalePrice3 times its rate, 8 × 1.25 = 10, and is sent as the last
        // pair. An empty source gives "0".
        QCOMPARE(ExcelUploadPartItem(row, o, "S1").Pairs.last(), qMakePair(QString("circleprice"), QString("10")));
        row.SalePrice3.clear();
        QCOMPARE(ExcelUploadPartItem(row, o, "S1").Pairs.last().second, QString("0"));
    }

    // The stand-in takes the Excel item only in its own key order and with a flag that agrees
    // with the keys sent.
    void standInChecksTheExcelItem_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("valid");
        // an item with every key that is always sent, and the stock and price keys between
        const auto item = [](const QByteArray &middle) {
            return R"([{"shopno":"S1","partno":"A","stockshowtype":"0","issaling":"0","platpriceshowtype":"0",)" +
                   middle + R"(,"circlepriceshowtype":"0","circleprice":"0"}])";
        };
        QTest::newRow("both") << item(R"("amount":"5","price":"15","money":"75","flagupdatepricetype":"0")") << true;
        QTest::newRow("price only") << item(R"("price":"10","flagupdatepricetype":"1")") << true;
        QTest::newRow("stock only") << item(R"("amount":"5","flagupdatepricetype":"2")") << true;
        QTest::newRow("neither") << item(R"("flagupdatepricetype":"-1")") << true;
        // amount sits right after stockshowtype and the flag right after platpriceshowtype, an
        // order the endpoint refuses.
        QTest::newRow("stock after the show types only")
            << QByteArray(
                   R"([{"shopno":"S1","partno":"A","stockshowtype":"0","amount":"5","issaling":"0",)"
                   R"("platpriceshowtype":"0","flagupdatepricetype":"2","circlepriceshowtype":"0","circleprice":"0"}])")
            << false;
        QTest::newRow("flag after the circle price")
            << QByteArray(R"([{"shopno":"S1","partno":"A","stockshowtype":"0","issaling":"0","platpriceshowtype":"0",)"
                          R"("circlepriceshowtype":"0","circleprice":"0","flagupdatepricetype":"-1"}])")
            << false;
        // Flag 0 needs amount, price and money all present.
        QTest::newRow("both without money") << item(R"("amount":"5","price":"15","flagupdatepricetype":"0")") << false;
        QTest::newRow("price only with stock")
            << item(R"("amount":"5","price":"10","flagupdatepricetype":"1")") << false;
        QTest::newRow("neither with price") << item(R"("price":"10","flagupdatepricetype":"-1")") << false;
        QTest::newRow("unknown flag") << item(R"("flagupdatepricetype":"3")") << false;
        QTest::newRow("no flag") << item(R"("amount":"5")") << false;
    }

    void standInChecksTheExcelItem()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, valid);
        // Builds a multipart POST with operator and data fields and passes it to Validate
        // directly, with no network involved.
        StandIn::HttpRequest request;
        request.method = "POST";
        request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("multipart/form-data; boundary=b")));
        TMultipartForm form("b");
        form.AddUtf8Field("operator", "u");
        form.AddUtf8Field("data", QString::fromUtf8(data));
        request.body = form.body();
        QString op;
        QList<StandIn::ReceivedItem> items;
        const QString error = StandIn::UploadEndpoints::Validate(request, op, items);
        // An empty error means the item was accepted, so validity is read from whether the error
        // text is empty.
        QVERIFY2(error.isEmpty() == valid, qPrintable(error));
    }

    // Closing lets the staging file go; a window opened later finds its table.
    // The loaded rows and the states written back live in the grid only: a stray Esc must not
    // throw them away with the window; the close box still closes it.
    void escapeKeepsTheWindowOpen()
    {
        Fixture fx;
        TFrmBaseSearchExcelData w;
        fx.load(w, RowCells(0, partCaptions) + RowCells(1, {"A1"}) + RowCells(2, {"A2"}));
        w.gridModel()->setChecked(1, true);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        // Esc goes with focus on the grid, the window itself and the select-all box in turn, and
        // after each the window must still be visible.
        for (QWidget *target : {static_cast<QWidget *>(w.grid()), static_cast<QWidget *>(&w),
                                static_cast<QWidget *>(w.findChild<QCheckBox *>("rzCheckBoxSelectAll"))}) {
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Escape);
            QVERIFY(w.isVisible());
        }
        // result() staying 0 shows the window was not finished by any of the Esc presses.
        QCOMPARE(w.result(), 0);
        QVERIFY(w.staging().Connected());
        QCOMPARE(w.gridModel()->partRowCount(), 2);
        QCOMPARE(w.gridModel()->checkedCount(), 1);
        // close() succeeds and drops the staging connection, which stayed connected through every
        // Esc.
        QVERIFY(w.close());
        QVERIFY(!w.isVisible());
        QVERIFY(!w.staging().Connected());
    }

    void closingAndASecondWindow()
    {
        Fixture fx;
        {
            TFrmBaseSearchExcelData w;
            fx.load(w, RowCells(0, partCaptions) + RowCells(1, {"A1"}));
            // reject() releases the staging connection and closes the grid model.
            w.reject();
            QVERIFY(!w.staging().Connected());
            QVERIFY(!w.gridModel()->isOpen());
        }
        // A second window in the same folder reopens the same Data.db with no message, and the
        // file holds the rows loaded by both windows.
        TFrmBaseSearchExcelData second;
        fx.load(second, RowCells(0, partCaptions) + RowCells(1, {"B1"}));
        QVERIFY(Msg::ShownMessages().isEmpty());
        QCOMPARE(fx.stored("select PartNo from PartsInfo order by rowid"), QString("A1,B1"));
    }

    // The tip over a cell shows the workbook's text as it is: markup in a cell is text.
    void cellTipShowsTheTextAsItIs()
    {
        Fixture fx;
        TFrmBaseSearchExcelData w;
        // Markup, an entity and an image reference in a cell must come back in the tip as the same
        // literal text.
        const QString name = QStringLiteral("<font size=7 color=red>刹车片</font> &amp; <img src='file:///etc/x'>");
        fx.load(w, RowCells(0, partCaptions) + RowCells(1, {"A1", name, 5, 10}) + RowCells(2, {"A2", "", 6, 11}));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TPartGrid *grid = w.grid();
        // Column 0 holds the row number, so the name column lies further right. A value above 0
        // also rules out -1 for a field that is not found.
        const int nameColumn = w.gridModel()->columnOf("PartName");
        QVERIFY(nameColumn > 0);
        // Scrolls the cell into view, sends a tooltip help event at its centre, and looks for a
        // visible QTipLabel among the top-level widgets, which is where QToolTip shows its text.
        // If none is found, it returns "<no tip>".
        auto tipOver = [&](int row) -> QString {
            const QModelIndex cell = w.gridModel()->index(row, nameColumn);
            grid->scrollTo(cell);
            const QPoint at = grid->visualRect(cell).center();
            QHelpEvent help(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
            QApplication::sendEvent(grid->viewport(), &help);
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *tip = qobject_cast<QLabel *>(top); tip && top->inherits("QTipLabel") && tip->isVisible())
                    return ReadableText(tip);
            return QStringLiteral("<no tip>");
        };
        // QTRY_COMPARE repeats the check until it holds or times out, since the tip may appear
        // after the event returns.
        QTRY_COMPARE(tipOver(0), name);
        // The first tip is hidden so it cannot be found again for row 1, whose empty name must
        // show no tip.
        QToolTip::hideText();
        QTRY_COMPARE(tipOver(1), QStringLiteral("<no tip>"));
    }
};

// Creates the application object the widgets need and runs every private slot of TestExcelWindow
// in declaration order.
QTEST_MAIN(TestExcelWindow)
#include "tst_excel_window.moc"
