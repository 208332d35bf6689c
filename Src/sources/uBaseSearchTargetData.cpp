/*
 * Runs the search window of a local source product. The constructor builds the shared search
 * layout, adds the hidden soft-type and soft-version edits and wires each command through
 * RunHandler, so an error ends only that command. On a program-requested show, FormShow fills the
 * company and warehouse lists and builds the grid columns from the stored field mapping. A search
 * turns the criteria into a TLocalSearchInput, runs the data and count statements over the shared
 * connection, and fills the grid and the pager. Batch sync writes state back row by row,
 * publishing starts a configured TTimerThread, and closing closes the shared connection and the
 * grid model.
 */
#include "uBaseSearchTargetData.h"

#include "uBatchUpload.h"
#include "uComboValue.h"
#include "uDataModule.h"
#include "uFieldConfig.h"
#include "uErrors.h"
#include "uMessageBox.h"
#include "uPartGrid.h"
#include "uPublicFunction.h"
#include "uPublishConfig.h"
#include "uTimerThread.h"
#include "uVynShareTool.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The hook lives in a function-local static, so it is built on first use and shared by every
// window. SetFieldConfigDialog replaces it, and while it is empty actFieldConfigExecute falls back
// to ShowFieldConfigDialog.
TFieldConfigDialogHook &fieldConfigDialog()
{
    static TFieldConfigDialogHook hook;
    return hook;
}

QLineEdit *newEdit(QWidget *parent, const QString &name, const QString &text = QString(), bool readOnly = false)
{
    auto *e = new QLineEdit(text, parent);
    e->setObjectName(name);
    e->setReadOnly(readOnly);
    return e;
}

QLabel *newLabel(QWidget *parent, const QString &text)
{
    return new QLabel(text, parent);
}

} // namespace

void TFrmBaseSearchTargetData::SetFieldConfigDialog(TFieldConfigDialogHook hook)
{
    fieldConfigDialog() = std::move(hook);
}

TFrmBaseSearchTargetData::TFrmBaseSearchTargetData(QWidget *owner, TLocalProduct product)
    : QDialog(owner), m_product(product)
{
    // The product's SQL vocabulary says whether a company list exists and supplies the soft type
    // for the hidden edit. The code below checks rzCmbPriceFrom for null before each use.
    const TLocalProductSql &vocabulary = LocalProductSql(product);
    BuildSearchWindow(this, *this,
                      {{QStringLiteral("全部"), QStringLiteral("未同步"), QStringLiteral("未上架"), QStringLiteral("已上架"),
                        QStringLiteral("已下架"), QStringLiteral("未上架或已上架")},
                       vocabulary.hasCompanies,
                       true});
    // The soft type is fixed per product; the field mapping, write-back and publish commands read
    // it back. The version edit stays empty and only feeds the mapping read and the mapping
    // dialog.
    rzEditSoftType = newEdit(rzPanelSearchCondition, QStringLiteral("rzEditSoftType"), vocabulary.softType, true);
    rzEditSoftType->hide();
    rzEditSoftVersion = newEdit(rzPanelSearchCondition, QStringLiteral("rzEditSoftVersion"), QString(), true);
    rzEditSoftVersion->hide();
    newLabel(rzPanelSearchCondition, QStringLiteral("软件连接类型：0 Quarn软件  1 博士德软件  2 驷惠软件"))->hide();

    // wiring: every handler runs at the handler's edge
    using Handler = void (TFrmBaseSearchTargetData::*)();
    // run turns a member-function pointer into a slot that calls it inside RunHandler, so a thrown
    // error is shown and ends that command alone.
    auto run = [this](Handler handler) {
        return [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); };
    };
    // This connects the shared criteria, pager, selection and cancel commands; only the three
    // product-specific actions are connected below.
    ConnectSearchCommands(this);
    connect(actFieldConfig, &QAction::triggered, this, run(&TFrmBaseSearchTargetData::actFieldConfigExecute));
    connect(actBatchSync, &QAction::triggered, this, run(&TFrmBaseSearchTargetData::actBatchSyncExecute));
    connect(actPublishConfig, &QAction::triggered, this, run(&TFrmBaseSearchTargetData::actPublishConfigExecute));

    FormCreate();
}

TFrmBaseSearchTargetData::~TFrmBaseSearchTargetData() = default;

TPartGridModel *TFrmBaseSearchTargetData::gridModel() const
{
    return DBGrdEhSearchPart->partModel();
}

// Every query, the write-back and the state-column statement go through this accessor. With no
// data module or no common connection it throws ActionError, which the surrounding RunHandler
// shows.
TDbConnection &TFrmBaseSearchTargetData::Connection() const
{
    if (!DataModule1 || !DataModule1->fDConnectionCommon)
        throw ActionError(QStringLiteral("没有数据库连接！"));
    return *DataModule1->fDConnectionCommon;
}

bool TFrmBaseSearchTargetData::eventFilter(QObject *watched, QEvent *event)
{
    // When the shared helper reports that it handled the event, returning true keeps the combo
    // from also processing it.
    if (ComboEnterStartsSearch(watched, event))
        return true;
    return QDialog::eventFilter(watched, event);
}

void TFrmBaseSearchTargetData::keyPressEvent(QKeyEvent *event)
{
    // Closing drops the page, the ticked rows and the shared connection: only the close box
    // does that, never a stray Esc.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFrmBaseSearchTargetData::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only a show the program asks for runs FormShow. A spontaneous show from the window system
    // leaves the lists and the columns as they are.
    if (!event->spontaneous())
        RunHandler([this] { FormShow(); });
}

void TFrmBaseSearchTargetData::done(int result)
{
    // FormCloseQuery runs inside RunHandler and before the base done, so an error while closing is
    // shown and the dialog still closes.
    RunHandler([this] { FormCloseQuery(); });
    QDialog::done(result);
}

void TFrmBaseSearchTargetData::FormCreate()
{
    // Nothing to switch on here: Qt paints double-buffered and the indicator's picture is set
    // by the timed publication.
}

void TFrmBaseSearchTargetData::FormCloseQuery()
{
    // The shared connection is closed only when it exists and is connected, so a second close, or
    // closing with no data module, does nothing here.
    if (DataModule1 && DataModule1->fDConnectionCommon && DataModule1->fDConnectionCommon->Connected())
        DataModule1->fDConnectionCommon->Close();
    gridModel()->close();
}

// ---- opening --------------------------------------------------------------------------------

void TFrmBaseSearchTargetData::FormShow()
{
    // Both lists are cleared first so a repeated show does not append entries twice. The company
    // list's signals are blocked so that clearing it fires no change handler.
    rzCmbStockFrom->clear();
    if (rzCmbPriceFrom) {
        const QSignalBlocker blocker(rzCmbPriceFrom);
        rzCmbPriceFrom->clear();
    }
    // Any failure of the state-column statement is swallowed, including a missing connection, so
    // the window still opens.
    try {
        Connection().Execute(LocalStateColumnStatement(m_product));
    } catch (const std::exception &) {
    }
    QString companyCode;
    // The warehouse list depends on the company: LoadPriceFromList selects the first company and
    // its code filters the warehouses. Without a company list the code stays empty.
    if (rzCmbPriceFrom) {
        LoadPriceFromList();
        companyCode = Combo::ValueAt(rzCmbPriceFrom, rzCmbPriceFrom->currentIndex());
    }
    LoadStockFromList(companyCode);
    // The mapping is read per product and version and then stamped with the hidden soft type.
    // CreateGridLayOutByFieldConfig builds no columns while SoftType is empty.
    CommonFieldConfig = ReadLocalFieldConfig(m_product, rzEditSoftVersion->text());
    CommonFieldConfig.SoftType = rzEditSoftType->text();
    CreateGridLayOutByFieldConfig(CommonFieldConfig);
}

void TFrmBaseSearchTargetData::LoadPriceFromList()
{
    // The blocker lasts to the end of the function, so neither the refill nor the first-entry
    // selection fires a change handler.
    const QSignalBlocker blocker(rzCmbPriceFrom);
    rzCmbPriceFrom->clear();
    try {
        const TDbRows rows = Connection().Query(LocalCompanyQuery(m_product));
        for (int r = 0; r < rows.rows.size(); ++r)
            Combo::AddItem(rzCmbPriceFrom, rows.value(r, "CompName").toString(), rows.value(r, "CompNo").toString());
    } catch (const std::exception &) {
    }
    // After a failed query the entries read so far remain; with none at all the index is -1.
    rzCmbPriceFrom->setCurrentIndex(rzCmbPriceFrom->count() > 0 ? 0 : -1);
}

void TFrmBaseSearchTargetData::LoadStockFromList(const QString &companyCode)
{
    rzCmbStockFrom->clear();
    try {
        const TDbRows rows = Connection().Query(LocalWarehouseQuery(m_product, companyCode));
        for (int r = 0; r < rows.rows.size(); ++r)
            Combo::AddItem(rzCmbStockFrom, rows.value(r, "StockName").toString(), rows.value(r, "StockNo").toString());
    } catch (const std::exception &) {
    }
    rzCmbStockFrom->setCurrentIndex(rzCmbStockFrom->count() > 0 ? 0 : -1);
}

// ---- commands -------------------------------------------------------------------------------

void TFrmBaseSearchTargetData::actStartSearchExecute()
{
    rzCheckBoxSelectAll->setChecked(false);
    // A search that stops early (a bad page number, a rejected statement) keeps the rows
    // ticked one by one: the tip tells how many, whatever happens.
    const auto tip = qScopeGuard(
        [this] { RzLabelSelectTip->setText(SelectTipText(gridModel()->checkedCount())); });
    search();
}

TLocalSearchInput TFrmBaseSearchTargetData::searchInput() const
{
    TLocalSearchInput in;
    in.mapping = CommonFieldConfig;
    in.partNo = rzEditPartNo->text();
    in.criteria[cfPartName] = rzEditPartName->text();
    in.criteria[cfPartNum] = rzEditPartNum->text();
    in.criteria[cfPartUniversalNum] = rzEditPartUniversalNum->text();
    in.criteria[cfOENo] = rzEditOeNo->text();
    in.criteria[cfModeName] = rzEditPartModel->text();
    in.criteria[cfPartUniversalMode] = rzEditPartUniversalMode->text();
    in.criteria[cfBrand] = rzEditBrand->text();
    in.criteria[cfArea] = rzEditArea->text();
    in.criteria[cfMake] = rzEditMake->text();
    in.criteria[cfPartSpec] = rzEditPartSpec->text();
    in.criteria[cfStandard] = rzEditStandard->text();
    in.stateFilter = Combo::ValueAt(rzCmbVynSyncState, rzCmbVynSyncState->currentIndex());
    // an empty list reads as "all warehouses" and as the empty company code
    in.warehouse = Combo::ValueAt(rzCmbStockFrom, rzCmbStockFrom->currentIndex());
    if (rzCmbPriceFrom)
        in.company = Combo::ValueAt(rzCmbPriceFrom, rzCmbPriceFrom->currentIndex());
    return in;
}

void TFrmBaseSearchTargetData::search()
{
    // The page and both statements are worked out before the grid is touched. An error in reading
    // the page or building the SQL therefore leaves the current rows and ticks in place.
    const auto [perPage, page] = ReadSearchPage(*this);

    const TLocalSearchInput input = searchInput();
    const QString dataStatement = LocalDataStatement(m_product, input, perPage, page);
    const QString countStatement = LocalCountStatement(m_product, input);

    TDbConnection &db = Connection();
    // The model is closed before the new rows are set. If the data query then throws, the grid is
    // left empty rather than showing the previous page.
    gridModel()->close();
    gridModel()->setRows(PartRowsFromDb(db.Query(dataStatement)));
    // pageRows counts only this page, while the count statement gives the total over all pages, or
    // 0 when it returns no row. For example, 50 per page on page 3 with 30 rows and a total of 130
    // all go to LocalPagerView.
    const qint64 pageRows = gridModel()->partRowCount();
    const TDbRows total = db.Query(countStatement);
    const qint64 t = total.rows.isEmpty() ? 0 : total.value(0, QStringLiteral("Total")).toLongLong();
    ShowPagerView(*this, LocalPagerView(perPage, page, pageRows, t));
    // Only a positive total rewrites the state column's footer, which
    // CreateGridLayOutByFieldConfig starts as "记录数：0".
    if (t > 0)
        DBGrdEhSearchPart->setFooterText(QStringLiteral("VynSyncStateDesc"), QStringLiteral("记录数：") + QString::number(t));
}

void TFrmBaseSearchTargetData::actFieldConfigExecute()
{
    // tests put a dialog of their own in place of the mapping dialog
    const TFieldConfigDialogHook &dialog = fieldConfigDialog() ? fieldConfigDialog() : ShowFieldConfigDialog;
    TFieldConfig result;
    if (!dialog(this, rzEditSoftType->text(), rzEditSoftVersion->text(), result))
        return;
    // The dialog's result passes through WithoutUnmappedMarks before it becomes the window's
    // mapping and the columns are rebuilt. A cancelled dialog keeps both as they were.
    CommonFieldConfig = WithoutUnmappedMarks(result);
    CreateGridLayOutByFieldConfig(CommonFieldConfig);
}

void TFrmBaseSearchTargetData::actBatchSyncExecute()
{
    // Each selected grid index is paired with its row so the callback can update the grid row it
    // came from. The write-back table is chosen from the hidden soft type.
    TPartGridModel *model = gridModel();
    QList<TSelectedPartRow> selected;
    for (int index : model->selectedRowIndexes())
        selected.append({index, model->row(index)});
    // The grid keeps its current row: only the two state columns of written rows change.
    BatchSyncExecute(this, selected, TWriteBackTable::ForSoftType(rzEditSoftType->text()), &Connection(),
                     [model](int gridRow, int state, const QString &caption) {
                         model->setRowSyncState(gridRow, state, caption);
                     });
}

void TFrmBaseSearchTargetData::actPublishConfigExecute()
{
    // The source lists are collected before the dialog exists, so a failure there creates no
    // dialog. The guard frees the shared config dialog on every exit, including a cancel and an
    // error thrown by AutoRunPublish.
    const TPublishSourceLists lists = CollectPublishSources();
    if (!FrmPublishConfig)
        FrmPublishConfig = new TFrmPublishConfig(this);
    const auto freeDialog = qScopeGuard([] {
        delete FrmPublishConfig.data();
        FrmPublishConfig = nullptr;
    });
    FillPublishConfig(*FrmPublishConfig, lists);
    if (FrmPublishConfig->exec() != QDialog::Accepted || !FrmPublishConfig)
        return;
    // The indicator panel and state 1 are shown only after AutoRunPublish returns, because it ends
    // the action with a message when it cannot start.
    AutoRunPublish(FrmPublishConfig->Settings());
    rzPanelAutoPublish->setVisible(true);
    SendAutoPublishState(1);
}

void TFrmBaseSearchTargetData::AutoRunPublish(const TAutoPublishSettings &s)
{
    const TLocalProductSql &vocabulary = LocalProductSql(m_product);
    // The server, database, verification type and login are read from the config section of the
    // product's soft type.
    const QString section = Config::connectionSection(vocabulary.softType);
    const QString server = ReadConfigString(section, Config::KeyServer, QString());
    const QString database = ReadConfigString(section, Config::KeyDatabase, QString());
    const int verifyType = ReadConfigInteger(section, Config::KeyVerifyType, Config::DefaultVerifyType);
    const QString user = ReadConfigString(section, Config::KeyUser_Name, QString());
    const QString password = ReadConfigString(section, Config::KeyPassword, QString());
    // Windows authentication uses no stored login
    if (server.isEmpty() || database.isEmpty() || (verifyType != 0 && (user.isEmpty() || password.isEmpty())))
        Msg::WarningAbort(QStringLiteral("无法获取数据库连接信息！"));

    // The thread's constructor reports through `connected` whether it reached the database. If
    // WarningAbort throws, the unique_ptr frees the thread.
    bool connected = false;
    auto thread = std::make_unique<TTimerThread>(GlobalShopNo, GlobalUserName, server, database, verifyType, user,
                                                 password, connected);
    if (!connected)
        Msg::WarningAbort(QStringLiteral("数据库连接失败！"));

    thread->FIntervalPeriod = s.IntervalPeriod;
    thread->FSoftType = vocabulary.softType.toInt();
    thread->FCommonFieldConfig = CommonFieldConfig;
    thread->FCompNo = s.CompNo;
    thread->FStockNo = s.StockNo;
    thread->FExistsPrice = s.FlagExistsPriceFromConfig;
    thread->FSyncPlatPriceType = s.SyncPlatPriceType;
    thread->FSyncCirclePriceType = s.SyncCirclePriceType;
    thread->FSyncStockAmountType = s.SyncStockAmountType;
    thread->FSyncPlatPriceRate = s.SyncPlatPriceRate;
    thread->FSyncCirclePriceRate = s.SyncCirclePriceRate;
    thread->FPlatPriceField = s.PlatPriceField;
    thread->FCirclePriceField = s.CirclePriceField;
    // Ownership passes to TimerThread only after every field is set, and GlobalTimerThread gets
    // the same pointer, so the thread starts fully configured.
    TimerThread = thread.release();
    GlobalTimerThread = TimerThread.data();
    ShowStopOf(TimerThread.data());
    TimerThread->start();
}

void TFrmBaseSearchTargetData::CreateGridLayOutByFieldConfig(const TFieldConfig &f)
{
    // With no soft type the grid keeps its current columns; FormShow and actFieldConfigExecute
    // both set it before calling.
    if (f.SoftType.isEmpty())
        return;
    // The row-number and state columns always come first. Each mapped field then adds its column
    // in the table's order, and an unmapped field gets no column.
    QList<TPartGridColumn> columns;
    columns << TPartGridColumn{"RowNo", QStringLiteral("行号"), 80, QStringLiteral("合计："), Qt::AlignRight};
    columns << TPartGridColumn{"VynSyncStateDesc", QStringLiteral("配件状态"), 150, QStringLiteral("记录数：0"), Qt::AlignRight};
    const struct
    {
        // mapped points into f, so the table is valid only during this call.
        const QString *mapped;
        const char *field;
        QString title;
        int width;
    } optional[] = {
        {&f.FieldConfigValuePartNo, "PartNo", QStringLiteral("配件编码"), 150},
        {&f.FieldConfigValuePartName, "PartName", QStringLiteral("配件名称"), 200},
        {&f.FieldConfigValuePartNum, "PartNum", QStringLiteral("零件号"), 150},
        {&f.FieldConfigValuePartUniversalNum, "PartUniversalNum", QStringLiteral("通用件号"), 200},
        {&f.FieldConfigValueOENo, "OENo", QStringLiteral("OE号"), 100},
        {&f.FieldConfigValuePartModel, "ModeName", QStringLiteral("配件车型"), 200},
        {&f.FieldConfigValuePartUniversalMode, "PartUniversalMode", QStringLiteral("通用车型"), 200},
        {&f.FieldConfigValueBrand, "Brand", QStringLiteral("配件品牌"), 100},
        {&f.FieldConfigValueArea, "Area", QStringLiteral("配件产地"), 100},
        {&f.FieldConfigValueMake, "Make", QStringLiteral("品质"), 100},
        {&f.FieldConfigValuePartSpec, "PartSpec", QStringLiteral("配件规格"), 100},
        {&f.FieldConfigValueStandard, "Standard", QStringLiteral("配件标准"), 100},
        {&f.FieldConfigValueUnit, "Unit", QStringLiteral("销售单位"), 100},
        {&f.FieldConfigValueStockAmount, "StockAmount", QStringLiteral("库存"), 100},
        {&f.FieldConfigValueSalePrice1, "SalePrice1", QStringLiteral("价格1"), 100},
        {&f.FieldConfigValueSalePrice2, "SalePrice2", QStringLiteral("价格2"), 100},
        {&f.FieldConfigValueSalePrice3, "SalePrice3", QStringLiteral("价格3"), 100},
        {&f.FieldConfigValueSalePrice4, "SalePrice4", QStringLiteral("价格4"), 100},
        {&f.FieldConfigValueSalePrice5, "SalePrice5", QStringLiteral("价格5"), 100},
    };
    for (const auto &c : optional)
        if (!c.mapped->isEmpty())
            columns << TPartGridColumn{QString::fromLatin1(c.field), c.title, c.width, QString(), Qt::AlignLeft};
    DBGrdEhSearchPart->setGridColumns(columns);
}
