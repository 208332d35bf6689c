/*
 * Opens each of three search dialogs (local database, hosted service, workbook) under a running
 * window manager, waits until it is maximised, and fills its grid with more columns than fit on
 * screen. Real pointer clicks then check two things: a row's check box stays at the grid's left
 * edge after scrolling sideways, and neither select-all nor the publication indicator moves any
 * control. Local fixture files are built once in initTestCase. Each data row gets a fresh
 * HostedFixture and dialog from openWithRows, and cleanup tears these down after every row.
 */
#include "HostedFixture.h"
#include "LocalFixtures.h"
#include "SqliteTestConnection.h"
#include "WindowManager.h"
#include "Workbooks.h"
#include "uBaseSearchExcelData.h"
#include "uDataModule.h"
#include "uMessageBox.h"
#include "uPartGrid.h"
#include "uSearchTargetDataForNetQuarn.h"
#include "uSearchTargetDataForQuarn.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

// The three search windows, maximised under a real window manager, with a page of rows wider
// than the screen.
class TestWmSearchGrids : public QObject
{
    Q_OBJECT
private slots:
    // Stops the whole run when no window manager is reported, then writes the local fixture files
    // with 60 rows into the temporary folder.
    void initTestCase();
    void cleanup();
    void checkBoxesStayInView_data();
    void checkBoxesStayInView();
    void controlsKeepTheirPlace_data();
    void controlsKeepTheirPlace();

private:
    // Opens the window of `source` ("local", "hosted", "Excel") once the window manager has
    // maximised it, with a search's first page of 50 rows or a workbook's 60 rows in its grid.
    QDialog *openWithRows(const QString &source);
    // Unlike child, this returns null rather than aborting when the grid is absent.
    TPartGrid *grid() const { return m_window->findChild<TPartGrid *>(QStringLiteral("DBGrdEhSearchPart")); }
    template <class T> T *child(const char *name) const
    {
        T *c = m_window->findChild<T *>(QString::fromLatin1(name));
        // qFatal ends the whole test program, not just the current data row.
        if (!c)
            qFatal("no %s", name);
        return c;
    }
    // Where the dealer sees each control of the button row and the grid, in the window.
    QList<QRect> placesOfControls() const;

    QTemporaryDir m_local;
    std::unique_ptr<HostedFixture> m_hosted; // also the program folder and the current directory
    std::unique_ptr<TDataModule1> m_module;
    std::unique_ptr<QDialog> m_window;
};

void TestWmSearchGrids::initTestCase()
{
    QVERIFY2(!Wm::Name().isEmpty(), "no window manager runs: start the test through scripts/with-wm");
    const QString error = MakeLocalFixtures(m_local.path(), 60);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestWmSearchGrids::cleanup()
{
    // Resets the members in reverse of their construction order: window, then data module, then
    // the connection factory, then the hosted fixture that also holds the current directory.
    m_window.reset();
    m_module.reset();
    SetDbConnectionFactory({});
    m_hosted.reset();
}

QDialog *TestWmSearchGrids::openWithRows(const QString &source)
{
    // Built for every source, because the Excel branch also needs its working folder.
    m_hosted = std::make_unique<HostedFixture>();
    if (source == QLatin1String("local")) {
        // every platform field mapped: the grid shows all its columns
        const QStringList columns = QStringLiteral("PartNo PartName OENo PartNum PartUniversalNum Brand ModeName "
                                                   "PartUniversalMode Area PartSpec Standard Make Unit Amount "
                                                   "SalePrice1 SalePrice2 SalePrice3 SalePrice4 SalePrice5")
                                        .split(QLatin1Char(' '));
        // Maps column i to the i-th field key, so fieldConfigKeys must have at least as many
        // entries as there are names here.
        for (int i = 0; i < columns.size(); ++i)
            WriteConfigString(Config::SectionLocalQuarn, Config::fieldConfigKeys()[i], columns[i]);
        // Points later database connections at the first fixture file before the data module opens
        // its connection.
        SqliteTestConnection::UseFor(QDir(m_local.path()).filePath(FixtureFileOf(0)));
        m_module = std::make_unique<TDataModule1>();
        m_module->fDConnectionCommon->Open();
        m_window = std::make_unique<TFrmSearchTargetDataForQuarn>(nullptr);
    } else if (source == QLatin1String("hosted")) {
        QList<StandIn::HostedPart> parts;
        for (int i = 1; i <= 60; ++i) {
            StandIn::HostedPart p;
            // Zero-pads to three digits: i = 7 gives "H007" with stock 7 under K01, and i = 60
            // gives "H060".
            p.partNo = QStringLiteral("H%1").arg(i, 3, 10, QLatin1Char('0'));
            p.partName = QStringLiteral("配件") + p.partNo;
            p.stock.insert(QStringLiteral("K01"), i);
            parts << p;
        }
        m_hosted->hosted->parts() = parts;
        m_window = std::make_unique<TFrmSearchTargetDataForNetQuarn>(nullptr);
    } else {
        m_window = std::make_unique<TFrmBaseSearchExcelData>(nullptr);
    }
    m_window->show();
    // until the program knows where the window manager put it
    const int screenWidth = m_window->screen()->availableGeometry().width();
    // Waits up to 10 seconds; on timeout it only warns, so later checks run against an unmaximised
    // window.
    if (!QTest::qWaitFor(
            [&] {
                return QApplication::activeWindow() == m_window.get() && m_window->width() == screenWidth &&
                       Wm::NetWmState(m_window.get()).contains("_NET_WM_STATE_MAXIMIZED_HORZ");
            },
            10000))
        qWarning("the window manager did not maximise the window");
    // The workbook is written after maximising, and its path is queued for the next file prompt,
    // which the upload action then consumes.
    if (source == QLatin1String("Excel")) {
        const QString book = m_hosted->cwd.filePath(QStringLiteral("parts.xls"));
        const QString error = MakePartsWorkbook(book, 60);
        if (!error.isEmpty())
            qFatal("%s", qPrintable(error));
        Msg::SetNextFileName(book);
        child<QAction>("actUpLoadExcel")->trigger();
    } else {
        // Selects the first sync state so the search is not narrowed by an earlier choice.
        child<QComboBox>("rzCmbVynSyncState")->setCurrentIndex(0);
        child<QAction>("actStartSearch")->trigger();
    }
    return m_window.get();
}

void TestWmSearchGrids::checkBoxesStayInView_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("local") << "local";
    QTest::newRow("hosted") << "hosted";
    QTest::newRow("Excel") << "Excel";
}

// The dealer scrolls to the price columns at the right end and ticks a row where its check box
// shows: at the grid's left edge, as before scrolling.
void TestWmSearchGrids::checkBoxesStayInView()
{
    QFETCH(QString, source);
    openWithRows(source);
    TPartGrid *g = grid();
    TPartGridModel *model = g->partModel();
    QVERIFY(model->partRowCount() >= 50);
    // Loading the rows must not have raised any message box.
    QCOMPARE(Msg::ShownTexts(), QStringList());
    QScrollBar *sideways = g->horizontalScrollBar();
    // Waits until layout gives the grid a sideways range, which needs rows wider than the
    // viewport.
    QTRY_VERIFY(sideways->maximum() > 0);
    sideways->setValue(sideways->maximum());

    const int row = 2;
    // Takes the vertical middle of row 2 in viewport coordinates and maps it into grid
    // coordinates, which adds the header's height.
    const int y = g->viewport()->mapTo(g, QPoint(0, g->rowViewportPosition(row) + g->rowHeight(row) / 2)).y();
    // 13 pixels inside the frame, which is the check box's spot at the left edge whatever the
    // scroll position.
    const QPoint checkBox = g->mapToGlobal(QPoint(g->frameWidth() + 13, y));
    QVERIFY(Wm::ClickAt(checkBox));
    QTRY_VERIFY(model->isChecked(row));
    QCOMPARE(model->checkedCount(), 1);
    // Ticking must not scroll the grid back to the left.
    QCOMPARE(sideways->value(), sideways->maximum());
    // and off again
    QVERIFY(Wm::ClickAt(checkBox));
    QTRY_VERIFY(!model->isChecked(row));
}

QList<QRect> TestWmSearchGrids::placesOfControls() const
{
    // Flushes pending layout requests so that geometry reflects any show or hide that has just
    // happened.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QList<QRect> out;
    QList<QWidget *> controls{grid(), child<QCheckBox>("rzCheckBoxSelectAll")};
    // Only the button panel's direct tool buttons are collected, in findChildren order, so the two
    // lists compare element by element.
    for (QToolButton *b : child<QWidget>("rzPanelSearchBtn")->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
        controls << b;
    for (QWidget *w : controls)
        out << QRect(w->mapTo(m_window.get(), QPoint(0, 0)), w->size());
    return out;
}

void TestWmSearchGrids::controlsKeepTheirPlace_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("timedPublication");
    QTest::newRow("local") << "local" << true;
    QTest::newRow("hosted") << "hosted" << true;
    QTest::newRow("Excel") << "Excel" << false;
}

// "全选" on a page of 50 rows, then the indicator of a timed publication: nothing moves.
void TestWmSearchGrids::controlsKeepTheirPlace()
{
    QFETCH(QString, source);
    QFETCH(bool, timedPublication);
    openWithRows(source);
    // A search shows its first page of 50 rows, while the workbook loads all 60.
    QCOMPARE(grid()->partModel()->partRowCount(), 50 + (source == QLatin1String("Excel") ? 10 : 0));
    const QList<QRect> before = placesOfControls();

    QCheckBox *all = child<QCheckBox>("rzCheckBoxSelectAll");
    QVERIFY(Wm::ClickAt(all->mapToGlobal(all->rect().center())));
    QTRY_VERIFY(all->isChecked());
    // The tip must count every row now checked.
    QCOMPARE(child<QLabel>("RzLabelSelectTip")->text(),
             QStringLiteral("已选中%1条记录").arg(grid()->partModel()->partRowCount()));
    QCOMPARE(placesOfControls(), before);

    if (timedPublication) {
        QWidget *indicator = child<QWidget>("rzPanelAutoPublish");
        indicator->show();
        QCOMPARE(placesOfControls(), before);
        // The indicator's geometry, taken in its parent's coordinates, must fit inside the button
        // panel's own rectangle.
        QVERIFY(QRect(QPoint(0, 0), child<QWidget>("rzPanelSearchBtn")->size())
                    .contains(QRect(indicator->pos(), indicator->size())));
        indicator->hide();
        QCOMPARE(placesOfControls(), before);
    }
}

// Creates the QApplication and runs the private slots, with each data row in turn.
QTEST_MAIN(TestWmSearchGrids)
#include "tst_wm_search_grids.moc"
