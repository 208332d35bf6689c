/*
 * Checks the search windows' behaviour through their named child widgets, the grid model and the
 * recorded messages. Three fixture folders are built once per run, a program folder is made per
 * test, and open() rebuilds the data module and window for each product and folder; cleanup tears
 * these down in the reverse order. Small helpers find children by name and condense the pager,
 * combo lists, grid fields and shown messages into values that can be compared. Most tests search
 * first and then act on the pager, the selection, the field mapping or the window's commands,
 * reading the executed statements to see whether SQL ran.
 */
#include "LocalFixtures.h"
#include "SqliteTestConnection.h"
#include "TestSupport.h"
#include "uDataModule.h"
#include "uMessageBox.h"
#include "uPartGrid.h"
#include "uPublicFunction.h"
#include "uPublishConfig.h"
#include "uSearchTargetDataForBossedOther.h"
#include "uSearchTargetDataForBossedWD.h"
#include "uSearchTargetDataForQuarn.h"
#include "uSearchTargetDataForSiHui.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

// The four local search windows on the offscreen platform, each over its product's SQLite
// fixture. Test-only switch: SqliteTestConnection::UseFor(file) makes the data module's
// shared connection a fixture connection that runs the windows' T-SQL through sqlglot.
class TestSearchWindows : public QObject
{
    Q_OBJECT

    QTemporaryDir m_small;    // 40 parts
    QTemporaryDir m_large;    // 120 parts
    QTemporaryDir m_noState;  // part tables without the state column
    // Made fresh in init and dropped in cleanup, so each test has its own program folder.
    std::unique_ptr<TestProgramFolder> m_folder;
    // Holds the shared connection; open() rebuilds it only after the window is gone.
    std::unique_ptr<TDataModule1> m_module;
    std::unique_ptr<TFrmBaseSearchTargetData> m_window;

    // Destroys the window before the module, since the window searches through the module's shared
    // connection, then points that connection at the chosen folder's fixture and shows the product
    // window; any product above 2 opens SiHui.
    TFrmBaseSearchTargetData *open(int product, const QString &folder)
    {
        m_window.reset();
        m_module.reset();
        SqliteTestConnection::UseFor(QDir(folder).filePath(FixtureFileOf(product)));
        m_module = std::make_unique<TDataModule1>();
        m_module->fDConnectionCommon->Open();
        switch (product) {
        case 0: m_window = std::make_unique<TFrmSearchTargetDataForQuarn>(nullptr); break;
        case 1: m_window = std::make_unique<TFrmSearchTargetDataForBossedWD>(nullptr); break;
        case 2: m_window = std::make_unique<TFrmSearchTargetDataForBossedOther>(nullptr); break;
        default: m_window = std::make_unique<TFrmSearchTargetDataForSiHui>(nullptr); break;
        }
        m_window->show();
        return m_window.get();
    }

    // The static_cast holds only because UseFor made the shared connection a SqliteTestConnection,
    // and only after open() has built the module.
    SqliteTestConnection *connection() const
    {
        return static_cast<SqliteTestConnection *>(m_module->fDConnectionCommon.get());
    }

    // A missing child stops the whole run through qFatal, so none of the helpers below ever works
    // on a null pointer.
    template <typename T> T *child(const char *name) const
    {
        T *w = m_window->findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qFatal("no child %s", name);
        return w;
    }
    QLineEdit *edit(const char *name) const { return child<QLineEdit>(name); }
    QString text(const char *name) const { return edit(name)->text(); }
    bool enabled(const char *name) const { return child<QToolButton>(name)->isEnabled(); }
    void trigger(const char *action) const { child<QAction>(action)->trigger(); }
    void click(const char *button) const { child<QToolButton>(button)->click(); }
    TPartGridModel *model() const { return m_window->gridModel(); }

    QStringList comboTexts(const char *name) const
    {
        QStringList out;
        auto *c = child<QComboBox>(name);
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    }

    QStringList gridFields() const
    {
        QStringList out;
        for (const TPartGridColumn &c : model()->columns())
            out << c.field;
        return out;
    }

    // pager edits and buttons in one line, for compact comparisons
    QString pager() const
    {
        // For 120 rows on page 1 at 50 per page this reads "1/3 1--50 of 120 0011": page and page
        // count, the current row region, the row count, then the first, previous, next and last
        // buttons as 0 or 1.
        return QString("%1/%2 %3 of %4 %5%6%7%8")
            .arg(text("rzEditPageIndex"), text("rzEditPageCount"), text("rzEditCurRowNoRegion"), text("rzEditRowCount"))
            .arg(enabled("rzToolBtnFirstPage")).arg(enabled("rzToolBtnPrevPage"))
            .arg(enabled("rzToolBtnNextPage")).arg(enabled("rzToolBtnLastPage"));
    }

    // Keeps the recorded messages of one kind, in the order they were shown.
    QList<Msg::Shown> shown(Msg::Kind kind) const
    {
        QList<Msg::Shown> out;
        for (const Msg::Shown &s : Msg::ShownMessages())
            if (s.kind == kind)
                out << s;
        return out;
    }

private slots:
    void initTestCase()
    {
        // Builds three folders once for the whole run: 40 parts, 120 parts, and 40 parts whose
        // tables lack the state column; a non-empty return is the error text.
        for (auto [dir, parts, state] : {std::tuple{&m_small, 40, true}, {&m_large, 120, true}, {&m_noState, 40, false}}) {
            const QString error = MakeLocalFixtures(dir->path(), parts, state);
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
    }

    void init()
    {
        m_folder = std::make_unique<TestProgramFolder>();
    }

    // The field config hook is cleared so that one test's lambda cannot answer in the next; the
    // window goes before the module it uses, and the program folder last.
    void cleanup()
    {
        TFrmBaseSearchTargetData::SetFieldConfigDialog({});
        m_window.reset();
        m_module.reset();
        SetDbConnectionFactory({});
        m_folder.reset();
    }

    void opening_data()
    {
        // Per product: the expected soft type text, the company combo items (an empty list means
        // the window has no such combo), the warehouse items and the default part-number field.
        QTest::addColumn<int>("product");
        QTest::addColumn<QString>("softType");
        QTest::addColumn<QStringList>("companies");
        QTest::addColumn<QStringList>("warehouses");
        QTest::addColumn<QString>("partNoDefault");
        const QStringList companies = {"分公司", "总公司"}; // "C'2" sorts before "C1"
        QTest::newRow("quarn") << 0 << "0" << companies << QStringList{"全部仓库总数量", "分公司:三号库"} << "PartNo";
        QTest::newRow("bossedWD") << 1 << "1" << companies << QStringList{"全部仓库总数量", "三号库"} << "PartNo";
        QTest::newRow("bossedOther") << 2 << "1" << QStringList{}
                                     << QStringList{"全部仓库总数量", "一号库", "二号库", "三号库"} << "Peij_No";
        QTest::newRow("sihui") << 3 << "2" << companies << QStringList{"全部仓库总数量", "三号库"} << "PartCode";
    }

    void opening()
    {
        QFETCH(int, product);
        QFETCH(QString, softType);
        QFETCH(QStringList, companies);
        QFETCH(QStringList, warehouses);
        QFETCH(QString, partNoDefault);
        TFrmBaseSearchTargetData *w = open(product, m_small.path());
        QCOMPARE(w->windowTitle(), QString("查询目标数据"));
        QVERIFY(w->windowState() & Qt::WindowMaximized);
        QVERIFY(w->isModal());
        QCOMPARE(text("rzEditSoftType"), softType);
        // In each product the all-warehouses entry comes first, carries empty item data and is the
        // one selected.
        QCOMPARE(comboTexts("rzCmbStockFrom"), warehouses);
        QCOMPARE(child<QComboBox>("rzCmbStockFrom")->currentIndex(), 0);
        QCOMPARE(child<QComboBox>("rzCmbStockFrom")->itemData(0).toString(), QString());
        if (companies.isEmpty()) {
            QVERIFY(!w->findChild<QComboBox *>("rzCmbPriceFrom"));
        } else {
            QCOMPARE(comboTexts("rzCmbPriceFrom"), companies);
            QCOMPARE(child<QComboBox>("rzCmbPriceFrom")->currentIndex(), 0);
        }
        QCOMPARE(w->CommonFieldConfig.SoftType, softType);
        QVERIFY(w->CommonFieldConfig.SoftVersion.isEmpty());
        QCOMPARE(w->CommonFieldConfig.FieldConfigValuePartNo, partNoDefault);
        // Before any mapping is written, the grid shows only the row number, the state text and
        // the part number.
        QCOMPARE(gridFields(), QStringList({"RowNo", "VynSyncStateDesc", "PartNo"}));
        QCOMPARE(child<QComboBox>("rzCmbVynSyncState")->currentText(), QString("未同步"));
        QCOMPARE(child<QLabel>("RzLabelSelectTip")->text(), QString("已选中0条记录"));
        QVERIFY(!child<QWidget>("rzPanelAutoPublish")->isVisible());
        QCOMPARE(child<QToolButton>("rzBitBtnFieldConfig")->defaultAction()->objectName(), QString("actClearSearch"));
        QCOMPARE(child<QToolButton>("rzBitBtnClearSearch")->defaultAction()->objectName(), QString("actFieldConfig"));
        QVERIFY(Msg::ShownMessages().isEmpty());
    }

    void stateColumnAddedWhenMissing()
    {
        // The no-state fixture has no VynSyncState column; opening the SiHui window adds it with 0
        // in all 40 rows, as the count and the sum show.
        open(3, m_noState.path());
        TDbRows rows = connection()->Query("select count(1) n, sum(VynSyncState) s from tbInfoPart");
        QCOMPARE(rows.value(0, "n").toInt(), 40);
        QCOMPARE(rows.value(0, "s").toInt(), 0);
        connection()->Execute("update tbInfoPart set VynSyncState = 2 where ID = 5");
        m_window->hide();
        m_window->show(); // the statement runs again and changes nothing
        // A sum of 2 means the row set to 2 survived the second show, so the column is neither
        // added twice nor reset.
        QCOMPARE(connection()->Query("select sum(VynSyncState) s from tbInfoPart").value(0, "s").toInt(), 2);
        QVERIFY(connection()->Connected());
        QVERIFY(shown(Msg::Kind::StandardError).isEmpty());
    }

    void companyChange()
    {
        open(0, m_small.path());
        // In Quarn, choosing the second company rebuilds the warehouse list with that company's
        // name in front of each warehouse and moves the choice back to the all-warehouses entry.
        child<QComboBox>("rzCmbStockFrom")->setCurrentIndex(1);
        child<QComboBox>("rzCmbPriceFrom")->setCurrentIndex(1);
        QCOMPARE(comboTexts("rzCmbStockFrom"), QStringList({"全部仓库总数量", "总公司:一号库", "总公司:二号库"}));
        QCOMPARE(child<QComboBox>("rzCmbStockFrom")->currentIndex(), 0);

        open(1, m_small.path());
        // In BossedWD the warehouse list stays the same whichever company is chosen.
        child<QComboBox>("rzCmbPriceFrom")->setCurrentIndex(1);
        QCOMPARE(comboTexts("rzCmbStockFrom"), QStringList({"全部仓库总数量", "三号库"}));
    }

    void paging()
    {
        open(0, m_large.path());
        // Index 0 of the state filter lets every part through, so all 120 are counted.
        child<QComboBox>("rzCmbVynSyncState")->setCurrentIndex(0);
        trigger("actStartSearch");
        // 120 rows at 50 per page give three pages: 1--50, 51--100 and 101--120, the last one
        // holding 20 rows.
        QCOMPARE(pager(), QString("1/3 1--50 of 120 0011"));
        QCOMPARE(model()->partRowCount(), 50);
        // The footer counts the whole result, 120, not the 50 rows on the page.
        QCOMPARE(m_window->grid()->footerText("VynSyncStateDesc"), QString("记录数：120"));
        QCOMPARE(m_window->grid()->footerText("RowNo"), QString("合计："));
        click("rzToolBtnNextPage");
        QCOMPARE(pager(), QString("2/3 51--100 of 120 1111"));
        click("rzToolBtnLastPage");
        QCOMPARE(pager(), QString("3/3 101--120 of 120 1111"));
        QCOMPARE(model()->partRowCount(), 20);
        QCOMPARE(model()->row(19).RowNo, QString("120"));
        // Of the four clicks after this snapshot, next on the last page and previous on the first
        // page run nothing; the two page loads in between add four statements, two each.
        const qsizetype statements = connection()->statements().size();
        click("rzToolBtnNextPage"); // on the last page: nothing
        QCOMPARE(connection()->statements().size(), statements);
        QCOMPARE(pager(), QString("3/3 101--120 of 120 1111"));
        click("rzToolBtnPrevPage");
        QCOMPARE(pager(), QString("2/3 51--100 of 120 1111"));
        click("rzToolBtnFirstPage");
        QCOMPARE(pager(), QString("1/3 1--50 of 120 0011"));
        click("rzToolBtnPrevPage"); // on the first page: nothing
        QCOMPARE(connection()->statements().size(), statements + 4);

        // A new per-page count followed by Return drops the typed page 4 and starts again at page
        // 1, with 120 / 20 = 6 pages.
        edit("rzEditPageIndex")->setText("4");
        edit("rzEditPerPageRowCount")->setText("20");
        QTest::keyClick(edit("rzEditPerPageRowCount"), Qt::Key_Return);
        QCOMPARE(pager(), QString("1/6 1--20 of 120 0011"));
        edit("rzEditPageIndex")->setText("3");
        QTest::keyClick(edit("rzEditPageIndex"), Qt::Key_Return);
        // Page 3 at 20 per page skips (3 − 1) × 20 = 40 rows, so it shows rows 41--60.
        QCOMPARE(pager(), QString("3/6 41--60 of 120 1111"));
        QCOMPARE(model()->row(0).RowNo, QString("41"));

        // new criteria on page 3 stay on page 3 of the smaller result
        edit("rzEditPartName")->setText("配件1");
        QTest::keyClick(edit("rzEditPartName"), Qt::Key_Return);
        // 31 rows make only 2 pages of 20, yet the page stays at 3: the region reads 41--40, no
        // row is shown and no message appears.
        QCOMPARE(pager(), QString("3/2 41--40 of 31 1111"));
        QCOMPARE(model()->partRowCount(), 0);
        QVERIFY(Msg::ShownMessages().isEmpty());
    }

    void emptyResultKeepsFooter()
    {
        open(2, m_small.path());
        child<QComboBox>("rzCmbVynSyncState")->setCurrentIndex(0);
        trigger("actStartSearch");
        QCOMPARE(m_window->grid()->footerText("VynSyncStateDesc"), QString("记录数：48"));
        edit("rzEditPartNo")->setText("nothing like it");
        // Return in the state combo also runs the search; with no match the pager reads page 1 of
        // 0 and every button is off.
        QTest::keyClick(child<QComboBox>("rzCmbVynSyncState"), Qt::Key_Return);
        QCOMPARE(pager(), QString("1/0 1--0 of 0 0000"));
        QVERIFY(model()->isOpen());
        QCOMPARE(model()->partRowCount(), 0);
        // The model stays open and the footer keeps the earlier count of 48 instead of showing 0.
        QCOMPARE(m_window->grid()->footerText("VynSyncStateDesc"), QString("记录数：48"));
    }

    void blankPagerEdits()
    {
        open(3, m_small.path());
        // Blank page and per-page edits are filled with 1 and 50 before the search runs, rather
        // than being reported.
        edit("rzEditPageIndex")->setText("  ");
        edit("rzEditPerPageRowCount")->setText("");
        trigger("actStartSearch");
        QCOMPARE(text("rzEditPageIndex"), QString("1"));
        QCOMPARE(text("rzEditPerPageRowCount"), QString("50"));
        QCOMPARE(pager(), QString("1/1 1--10 of 10 0000")); // state "未同步": 10 of 40
    }

    void invalidPagerValues_data()
    {
        QTest::addColumn<QString>("pageIndex");
        QTest::addColumn<QString>("perPage");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        // Per-page values that are zero, negative or not a number raise a warning box; a page that
        // is not an integer, or too large, raises a standard error that quotes it.
        const QString perPageMessage = "每页条数必须是大于0的整数！";
        QTest::newRow("per page 0") << "1" << "0" << int(Msg::Kind::Box) << perPageMessage;
        QTest::newRow("per page -5") << "1" << "-5" << int(Msg::Kind::Box) << perPageMessage;
        QTest::newRow("per page text") << "1" << "ten" << int(Msg::Kind::Box) << perPageMessage;
        QTest::newRow("page text") << "x" << "50" << int(Msg::Kind::StandardError) << "“x”不是有效的整数！";
        // the offset would not fit in 64 bits
        QTest::newRow("page 1e9 at 1e10 per page")
            << "1000000000" << "10000000000" << int(Msg::Kind::StandardError) << "页码“1000000000”超出范围！";
        // In these three rows page × per page comes to about 1e19 or more: 1e9 × 1e10 = 1e19,
        // 999999999999999999 × 50 ≈ 5e19 and 10 × 999999999999999999 ≈ 1e19, each past the signed
        // 64-bit limit of about 9.22e18.
        QTest::newRow("18 nines at 50 per page")
            << "999999999999999999" << "50" << int(Msg::Kind::StandardError) << "页码“999999999999999999”超出范围！";
        QTest::newRow("page 10 at 18 nines per page")
            << "10" << "999999999999999999" << int(Msg::Kind::StandardError) << "页码“10”超出范围！";
    }

    void invalidPagerValues()
    {
        QFETCH(QString, pageIndex);
        QFETCH(QString, perPage);
        QFETCH(int, kind);
        QFETCH(QString, message);
        open(0, m_small.path());
        trigger("actStartSearch");
        const QString before = pager();
        const qsizetype statements = connection()->statements().size();
        // Select-all is ticked before the bad search so that the test can see what the failed
        // check does to the selection.
        child<QCheckBox>("rzCheckBoxSelectAll")->setChecked(true);
        edit("rzEditPageIndex")->setText(pageIndex);
        edit("rzEditPerPageRowCount")->setText(perPage);
        trigger("actStartSearch");
        // The values are checked before any SQL runs: the statement count does not move and
        // exactly one message is shown.
        QCOMPARE(connection()->statements().size(), statements);
        QCOMPARE(Msg::ShownMessages().size(), 1);
        QCOMPARE(int(Msg::ShownMessages()[0].kind), kind);
        QCOMPARE(Msg::ShownMessages()[0].text, message);
        if (kind == int(Msg::Kind::Box)) {
            QCOMPARE(Msg::ShownMessages()[0].caption, QString("警告"));
            QCOMPARE(Msg::ShownMessages()[0].icon, Msg::Icon::Warning);
        }
        // The grid keeps the 10 rows of the earlier search, and the page edit keeps the bad text.
        QCOMPARE(model()->partRowCount(), 10);
        QCOMPARE(text("rzEditPageIndex"), pageIndex);
        // section(' ', 1) drops the page and page-count field, so the rest of the pager is
        // compared with its state before the bad search.
        QCOMPARE(pager().section(' ', 1), before.section(' ', 1));
        QCOMPARE(model()->checkedCount(), 0); // "全选" unticked before the check, clearing the selection
        QVERIFY(!child<QCheckBox>("rzCheckBoxSelectAll")->isChecked());
    }

    void pageBelowOneReadsAsOne()
    {
        open(0, m_small.path());
        // A page below 1 is read as page 1 and written back to the edit.
        edit("rzEditPageIndex")->setText("-3");
        trigger("actStartSearch");
        QCOMPARE(pager(), QString("1/1 1--10 of 10 0000"));
        const QStringList statements = connection()->statements();
        // The page query is the second-to-last statement; "RowNo > 0" is the offset of page 1,
        // since (1 − 1) × 50 = 0 rows are skipped.
        QVERIFY(statements.at(statements.size() - 2).endsWith(")  select top 50 * from tempList where RowNo > 0"));
        QCOMPARE(text("rzEditPageIndex"), QString("1"));
    }

    void clearCriteria()
    {
        open(1, m_small.path());
        // Index 3 of the state filter, chosen so that clearing can be seen to move it back to
        // "全部".
        child<QComboBox>("rzCmbVynSyncState")->setCurrentIndex(3);
        for (const char *name : {"rzEditPartNo", "rzEditPartName", "rzEditPartNum", "rzEditPartUniversalNum",
                                 "rzEditPartModel", "rzEditPartUniversalMode", "rzEditOeNo", "rzEditBrand", "rzEditArea",
                                 "rzEditMake", "rzEditPartSpec", "rzEditStandard"})
            edit(name)->setText("x");
        // Two of the twelve edits are emptied again, so the clear below meets both filled and
        // empty edits.
        edit("rzEditPartName")->clear();
        edit("rzEditPartNo")->clear();
        edit("rzEditPerPageRowCount")->setText("7");
        trigger("actStartSearch");
        QVERIFY(model()->isOpen());
        // Page 2 is typed so that the clear can be seen to bring the page back to 1.
        edit("rzEditPageIndex")->setText("2");
        trigger("actClearSearch");
        for (const char *name : {"rzEditPartNo", "rzEditPartName", "rzEditPartNum", "rzEditPartUniversalNum",
                                 "rzEditPartModel", "rzEditPartUniversalMode", "rzEditOeNo", "rzEditBrand", "rzEditArea",
                                 "rzEditMake", "rzEditPartSpec", "rzEditStandard"})
            QVERIFY2(text(name).isEmpty(), name);
        // Clearing closes the model and blanks the row region and row count, leaving "1/1" with
        // every button off; the per-page count of 7 is kept.
        QVERIFY(!model()->isOpen());
        QCOMPARE(pager(), QString("1/1  of  0000"));
        QCOMPARE(child<QComboBox>("rzCmbVynSyncState")->currentText(), QString("全部"));
        QCOMPARE(text("rzEditPerPageRowCount"), QString("7"));
        // With no criteria and the state filter at "全部", all 40 parts are found.
        trigger("actStartSearch");
        QCOMPARE(text("rzEditRowCount"), QString("40"));
    }

    void selectAllAndTip()
    {
        open(0, m_small.path());
        auto *all = child<QCheckBox>("rzCheckBoxSelectAll");
        auto *tip = child<QLabel>("RzLabelSelectTip");
        trigger("actStartSearch");
        QCOMPARE(model()->partRowCount(), 10);
        // With 10 rows on the page, ticking select-all ticks each of them and the tip counts 10.
        all->setChecked(true);
        QCOMPARE(model()->checkedCount(), 10);
        QCOMPARE(tip->text(), QString("已选中10条记录"));
        model()->setChecked(3, false); // unchecks the box without clearing the other rows
        QVERIFY(!all->isChecked());
        QCOMPARE(model()->checkedCount(), 9);
        QCOMPARE(tip->text(), QString("已选中9条记录"));
        // Ticking the only unticked row ticks select-all again.
        model()->setChecked(3, true);
        QVERIFY(all->isChecked());
        all->setChecked(false);
        QCOMPARE(model()->checkedCount(), 0);
        QCOMPARE(tip->text(), QString("已选中0条记录"));

        // ticked bottom-up, visited top-down
        for (int r : {7, 2, 5})
            model()->setData(model()->index(r, 0), Qt::Checked, Qt::CheckStateRole);
        // Selected indexes come back in ascending grid order, not in the order they were ticked.
        QCOMPARE(model()->selectedRowIndexes(), QList<int>({2, 5, 7}));
        QCOMPARE(model()->selectedRows().first().PartNo, model()->row(2).PartNo);
        QCOMPARE(tip->text(), QString("已选中3条记录"));
        // Copying gives one line per ticked row, tab-separated, starting with the row number, the
        // state text and the part number.
        const QString copied = m_window->grid()->copyText();
        QCOMPARE(copied.split('\n').size(), 3);
        QVERIFY(copied.startsWith(model()->row(2).RowNo + "\t未同步\t" + model()->row(2).PartNo));

        // a new search clears the selection and the tip
        trigger("actStartSearch");
        QCOMPARE(model()->checkedCount(), 0);
        QCOMPARE(tip->text(), QString("已选中0条记录"));
        // Ctrl+A on the grid ticks every row and, with them, select-all.
        QTest::keyClick(m_window->grid(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(model()->checkedCount(), 10);
        QVERIFY(all->isChecked());
    }

    void tipFollowsTicksWhenASearchStops_data()
    {
        QTest::addColumn<QString>("pageIndex");
        QTest::addColumn<QString>("perPage");
        QTest::newRow("page text") << "x" << "50";
        QTest::newRow("per page 0") << "1" << "0";
    }

    void tipFollowsTicksWhenASearchStops()
    {
        QFETCH(QString, pageIndex);
        QFETCH(QString, perPage);
        open(0, m_small.path());
        trigger("actStartSearch");
        // Two rows are ticked by hand without select-all, so a stopped search finds no select-all
        // to untick and the two ticks stay.
        for (int r : {1, 4})
            model()->setData(model()->index(r, 0), Qt::Checked, Qt::CheckStateRole);
        edit("rzEditPageIndex")->setText(pageIndex);
        edit("rzEditPerPageRowCount")->setText(perPage);
        trigger("actStartSearch");
        QCOMPARE(Msg::ShownMessages().size(), 1);
        // whatever stays ticked (and would be published) is what the tip says
        QCOMPARE(child<QLabel>("RzLabelSelectTip")->text(),
                 QStringLiteral("已选中%1条记录").arg(model()->checkedCount()));
        QCOMPARE(model()->checkedCount(), 2);
    }

    // A page number that is no number stops the page buttons with a message in the dealer's
    // language; nothing is searched.
    void pageButtonsWithAPageThatIsNoNumber_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("page");
        QTest::newRow("next, letters") << "rzToolBtnNextPage" << "abc";
        QTest::newRow("previous, letters") << "rzToolBtnPrevPage" << "abc";
        QTest::newRow("next, too long") << "rzToolBtnNextPage" << "99999999999999999999";
        QTest::newRow("previous, a point") << "rzToolBtnPrevPage" << "2.5";
    }

    void pageButtonsWithAPageThatIsNoNumber()
    {
        QFETCH(QString, button);
        QFETCH(QString, page);
        open(0, m_large.path());
        child<QComboBox>("rzCmbVynSyncState")->setCurrentIndex(0);
        trigger("actStartSearch");
        click("rzToolBtnNextPage"); // page 2 of 3: both buttons enabled
        QCOMPARE(pager(), QString("2/3 51--100 of 120 1111"));
        const qsizetype statements = connection()->statements().size();
        edit("rzEditPageIndex")->setText(page);
        // Letters, a 20-digit number and a decimal all get the same not-an-integer message, and no
        // statement runs.
        click(qPrintable(button));
        QCOMPARE(connection()->statements().size(), statements);
        const QList<Msg::Shown> errors = shown(Msg::Kind::StandardError);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors[0].text, QStringLiteral("“%1”不是有效的整数！").arg(page));
    }

    // Before the first search the grid holds no row: "全选" has nothing to tick and stays clear,
    // so that it is not shown ticked over the rows of the next search.
    void selectAllOnTheEmptyGrid()
    {
        open(0, m_small.path());
        auto *all = child<QCheckBox>("rzCheckBoxSelectAll");
        // Clicking select-all on the empty grid leaves it unticked and the tip at 0.
        all->click();
        QVERIFY(!all->isChecked());
        QCOMPARE(child<QLabel>("RzLabelSelectTip")->text(), QStringLiteral("已选中0条记录"));
        trigger("actStartSearch");
        QVERIFY(model()->partRowCount() > 0);
        // The search does not tick select-all afterwards; only a click after the search ticks
        // every row.
        QVERIFY(!all->isChecked());
        all->click();
        QVERIFY(all->isChecked());
        QCOMPARE(model()->checkedCount(), model()->partRowCount());
    }

    void escapeKeepsTheWindowOpen()
    {
        open(2, m_small.path());
        trigger("actStartSearch");
        model()->setData(model()->index(3, 0), Qt::Checked, Qt::CheckStateRole);
        m_window->activateWindow();
        // Escape is sent with the focus on a criteria edit, on the grid and on the window itself;
        // none of them closes or rejects the window.
        for (QWidget *target : {static_cast<QWidget *>(edit("rzEditPartName")), static_cast<QWidget *>(m_window->grid()),
                                static_cast<QWidget *>(m_window.get())}) {
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Escape);
            QVERIFY(m_window->isVisible());
        }
        // A result of 0, the connection still open and the tick still in place confirm that
        // nothing was closed or reset.
        QCOMPARE(m_window->result(), 0);
        QVERIFY(connection()->Connected());
        QCOMPARE(model()->checkedCount(), 1);
        // the close box still closes it
        QVERIFY(m_window->close());
        QVERIFY(!m_window->isVisible());
        // Closing the window also closes the shared connection.
        QVERIFY(!connection()->Connected());
    }

    void footerRowUnderTheColumns()
    {
        open(0, m_small.path());
        // Leaves the maximized state and fixes the size so that the footer's geometry can be
        // checked.
        m_window->setWindowState(Qt::WindowNoState);
        m_window->resize(1111, 594);
        trigger("actStartSearch");
        TPartGrid *grid = m_window->grid();
        auto *footer = grid->findChild<QWidget *>("footer");
        QVERIFY(footer && footer->isVisible());
        // QTRY_VERIFY waits until the layout has given the footer a height.
        QTRY_VERIFY(footer->height() > 0);
        // QRect's bottom is its last pixel row, so +1 places the footer directly under the
        // viewport.
        QCOMPARE(footer->geometry().top(), grid->viewport()->geometry().bottom() + 1);
        QCOMPARE(footer->geometry().left(), grid->viewport()->geometry().left());
        QVERIFY(footer->geometry().bottom() < grid->height());
        QVERIFY(grid->alternatingRowColors());
    }

    void rowStateUpdatedInPlace()
    {
        open(0, m_small.path());
        trigger("actStartSearch");
        const TPartRow before = model()->row(4);
        // setRowSyncState changes the state and its shown text in place; the row's other fields
        // keep their values.
        model()->setRowSyncState(4, 2, "已上架");
        QCOMPARE(model()->row(4).VynSyncState, 2);
        QCOMPARE(model()->data(model()->index(4, model()->columnOf("VynSyncStateDesc"))).toString(), QString("已上架"));
        QCOMPARE(model()->row(4).PartNo, before.PartNo);
    }

    void gridColumnsFollowTheMapping()
    {
        using namespace Config;
        // For Quarn, "无" and an empty value both leave a field out, so the OE number, the area and
        // sale price 4 get no column.
        WriteConfigString(SectionLocalQuarn, KeyFieldConfigPartName, "PartName");
        WriteConfigString(SectionLocalQuarn, KeyFieldConfigOENo, "无");
        WriteConfigString(SectionLocalQuarn, KeyFieldConfigArea, "");
        WriteConfigString(SectionLocalQuarn, KeyFieldConfigMake, "Make");
        WriteConfigString(SectionLocalQuarn, KeyFieldConfigBrand, "Brand");
        WriteConfigString(SectionLocalQuarn, KeyFieldConfigStockAmount, "Amount");
        WriteConfigString(SectionLocalQuarn, KeyFieldConfigSalePrice4, "无");
        WriteConfigString(SectionLocalQuarn, KeyFieldConfigSalePrice1, "SalePrice1");
        open(0, m_small.path());
        // Columns follow the window's fixed order, not the order of the writes: Brand comes before
        // Make, and the field mapped to Amount shows as StockAmount.
        QCOMPARE(gridFields(), QStringList({"RowNo", "VynSyncStateDesc", "PartNo", "PartName", "Brand", "Make",
                                            "StockAmount", "SalePrice1"}));
        QStringList titles;
        // Column 0 is left out; the eight titles from column 1 line up with the eight fields
        // above, so the model has one column ahead of them.
        for (int c = 1; c < model()->columnCount(); ++c)
            titles << model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(titles, QStringList({"行号", "配件状态", "配件编码", "配件名称", "配件品牌", "品质", "库存", "价格1"}));
        // The state column's header is centred.
        QCOMPARE(model()->headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));

        child<QComboBox>("rzCmbVynSyncState")->setCurrentIndex(0);
        child<QComboBox>("rzCmbPriceFrom")->setCurrentIndex(1); // C1
        trigger("actStartSearch");
        const int stock = model()->columnOf("StockAmount");
        QCOMPARE(model()->data(model()->index(1, stock)).toString(), QString("14.5")); // "14.500000" exact text
        QCOMPARE(model()->row(1).StockAmount, QString("14.500000"));
        // A long value keeps every digit, with no exponent and no rounding.
        QCOMPARE(model()->data(model()->index(8, stock)).toString(), QString("123456789014.123456"));
        QCOMPARE(model()->data(model()->index(1, model()->columnOf("SalePrice1"))).toString(), QString("12.25"));

        // an empty soft type keeps the columns
        TFieldConfig none;
        m_window->CreateGridLayOutByFieldConfig(none);
        QCOMPARE(gridFields().size(), 8);
    }

    void fieldConfigHook()
    {
        open(2, m_small.path());
        QString softType;
        TFrmBaseSearchTargetData::SetFieldConfigDialog(
            [&](QWidget *owner, const QString &type, const QString &version, TFieldConfig &result) {
                softType = type;
                if (owner != m_window.get() || !version.isEmpty())
                    return false;
                result.SoftType = type;
                result.FieldConfigValuePartNo = "peij_no";
                result.FieldConfigValueOENo = "无";
                result.FieldConfigValueStandard = "无";
                result.FieldConfigValueMake = "peij_jk";
                return true;
            });
        trigger("actFieldConfig");
        // BossedOther's soft type is "1".
        QCOMPARE(softType, QString("1"));
        // Only the part number and Make are mapped; the two "无" fields give no column.
        QCOMPARE(gridFields(), QStringList({"RowNo", "VynSyncStateDesc", "PartNo", "Make"}));
        // A "无" mapping is stored as an empty field name.
        QVERIFY(m_window->CommonFieldConfig.FieldConfigValueOENo.isEmpty());
        QCOMPARE(m_window->CommonFieldConfig.FieldConfigValueMake, QString("peij_jk"));

        // A hook that returns false leaves the grid as it was, even though it filled in a brand
        // field.
        TFrmBaseSearchTargetData::SetFieldConfigDialog([](QWidget *, const QString &, const QString &, TFieldConfig &r) {
            r.SoftType = "1";
            r.FieldConfigValueBrand = "peij_pp";
            return false; // cancelled
        });
        trigger("actFieldConfig");
        QCOMPARE(gridFields(), QStringList({"RowNo", "VynSyncStateDesc", "PartNo", "Make"}));
    }

    void rejectedStatementShowsErrorAndWindowStaysUsable()
    {
        // Maps BossedWD's stock amount to a column the fixture lacks, so the search statement is
        // rejected.
        WriteConfigString(Config::SectionLocalBossed, Config::KeyFieldConfigStockAmount, "NoSuchColumn");
        open(1, m_small.path());
        trigger("actStartSearch");
        const QList<Msg::Shown> errors = shown(Msg::Kind::StandardError);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].text.contains("NoSuchColumn"), qPrintable(errors[0].text));
        QVERIFY(!model()->isOpen());
        // After the failure the model is closed and the pager shows "1/1 1 of 1" with every button
        // off.
        QCOMPARE(pager(), QString("1/1 1 of 1 0000"));

        // A new mapping with only the part number replaces the bad one; the next search then finds
        // 10 rows and adds no second error.
        TFrmBaseSearchTargetData::SetFieldConfigDialog([](QWidget *, const QString &t, const QString &, TFieldConfig &r) {
            r.SoftType = t;
            r.FieldConfigValuePartNo = "peij_no";
            return true;
        });
        trigger("actFieldConfig");
        trigger("actStartSearch");
        QCOMPARE(shown(Msg::Kind::StandardError).size(), 1);
        QCOMPARE(pager(), QString("1/1 1--10 of 10 0000"));
    }

    void publishingCommands()
    {
        open(0, m_small.path());
        trigger("actBatchSync"); // nothing ticked
        QCOMPARE(Msg::ShownTexts(), QStringList{QStringLiteral("请选择要同步的记录！")});
        // ClearShown empties the record, so the checks that follow see only what the publish
        // config command shows.
        Msg::ClearShown();
        bool dialogShown = false;
        // Registered before the trigger because the dialog is modal; the handler notes that it ran
        // and presses cancel.
        whenModal<TFrmPublishConfig>([](TFrmPublishConfig *) { return true; },
                                     [&dialogShown](TFrmPublishConfig *d) {
                                         dialogShown = true;
                                         d->rzBmpBtnCancel->click();
                                     });
        trigger("actPublishConfig"); // cancelled: nothing starts
        QVERIFY(dialogShown);
        QVERIFY(Msg::ShownMessages().isEmpty());
        QVERIFY(!GlobalTimerThread);
        QVERIFY(child<QWidget>("rzPanelAutoPublish")->isHidden());
        QVERIFY(m_window->isVisible());
    }

    void closingClosesTheSharedConnection()
    {
        // Closing the window after a search closes the module's shared connection and, with it,
        // the grid model.
        open(3, m_small.path());
        trigger("actStartSearch");
        QVERIFY(connection()->Connected());
        m_window->close();
        QVERIFY(!connection()->Connected());
        QVERIFY(!model()->isOpen());
    }
};

QTEST_MAIN(TestSearchWindows)
#include "tst_search_windows.moc"
