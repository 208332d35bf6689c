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

TFieldConfigDialogHook &fieldConfigDialog()
{
    static TFieldConfigDialogHook hook;
    return hook;
}

const QString SelectTipZero = QStringLiteral("已选中0条记录");
const QString DefaultPerPage = QStringLiteral("50");

QLineEdit *newEdit(QWidget *parent, const QString &name, const QString &text = QString(), bool readOnly = false)
{
    auto *e = new QLineEdit(text, parent);
    e->setObjectName(name);
    e->setReadOnly(readOnly);
    return e;
}

QToolButton *newToolButton(QWidget *parent, const QString &name, const QString &text)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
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
    const TLocalProductSql &vocabulary = LocalProductSql(product);
    setWindowTitle(QStringLiteral("查询目标数据"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    resize(1111, 594);
    setWindowState(Qt::WindowMaximized);
    setModal(true);

    auto *root = new QVBoxLayout(this);

    // criteria panel
    auto *criteria = new QWidget(this);
    criteria->setObjectName(QStringLiteral("rzPanelSearchCondition"));
    auto *grid = new QGridLayout(criteria);
    auto addEdit = [&](int row, int col, const QString &caption, QLineEdit *&edit, const QString &name) {
        edit = newEdit(criteria, name);
        grid->addWidget(newLabel(criteria, caption), row, col * 2);
        grid->addWidget(edit, row, col * 2 + 1);
    };
    addEdit(0, 0, QStringLiteral("配件编码："), rzEditPartNo, QStringLiteral("rzEditPartNo"));
    addEdit(0, 1, QStringLiteral("配件名称："), rzEditPartName, QStringLiteral("rzEditPartName"));
    addEdit(0, 2, QStringLiteral("零 件 号："), rzEditPartNum, QStringLiteral("rzEditPartNum"));
    addEdit(0, 3, QStringLiteral("通用件号："), rzEditPartUniversalNum, QStringLiteral("rzEditPartUniversalNum"));
    addEdit(1, 0, QStringLiteral("配件车型："), rzEditPartModel, QStringLiteral("rzEditPartModel"));
    addEdit(1, 1, QStringLiteral("通用车型："), rzEditPartUniversalMode, QStringLiteral("rzEditPartUniversalMode"));
    addEdit(1, 2, QStringLiteral("OE    号："), rzEditOeNo, QStringLiteral("rzEditOeNo"));
    addEdit(1, 3, QStringLiteral("配件品牌："), rzEditBrand, QStringLiteral("rzEditBrand"));
    addEdit(2, 0, QStringLiteral("配件产地："), rzEditArea, QStringLiteral("rzEditArea"));
    addEdit(2, 1, QStringLiteral("配件品质："), rzEditMake, QStringLiteral("rzEditMake"));
    addEdit(2, 2, QStringLiteral("配件规格："), rzEditPartSpec, QStringLiteral("rzEditPartSpec"));
    addEdit(2, 3, QStringLiteral("配件标准："), rzEditStandard, QStringLiteral("rzEditStandard"));

    rzCmbVynSyncState = new QComboBox(criteria);
    rzCmbVynSyncState->setObjectName(QStringLiteral("rzCmbVynSyncState"));
    Combo::SetItems(rzCmbVynSyncState,
                    {QStringLiteral("全部"), QStringLiteral("未同步"), QStringLiteral("未上架"), QStringLiteral("已上架"),
                     QStringLiteral("已下架"), QStringLiteral("未上架或已上架")},
                    {"-1", "0", "1", "2", "3", "4"});
    rzCmbVynSyncState->setCurrentIndex(1);
    grid->addWidget(newLabel(criteria, QStringLiteral("配件状态：")), 3, 0);
    grid->addWidget(rzCmbVynSyncState, 3, 1);

    rzCmbStockFrom = new QComboBox(criteria);
    rzCmbStockFrom->setObjectName(QStringLiteral("rzCmbStockFrom"));
    grid->addWidget(newLabel(criteria, QStringLiteral("库存来源：")), 3, 2);
    grid->addWidget(rzCmbStockFrom, 3, 3);
    if (vocabulary.hasCompanies) {
        rzCmbPriceFrom = new QComboBox(criteria);
        rzCmbPriceFrom->setObjectName(QStringLiteral("rzCmbPriceFrom"));
        grid->addWidget(newLabel(criteria, QStringLiteral("价格来源：")), 3, 4);
        grid->addWidget(rzCmbPriceFrom, 3, 5);
    }

    rzEditSoftType = newEdit(criteria, QStringLiteral("rzEditSoftType"), vocabulary.softType, true);
    rzEditSoftType->hide();
    rzEditSoftVersion = newEdit(criteria, QStringLiteral("rzEditSoftVersion"), QString(), true);
    rzEditSoftVersion->hide();
    newLabel(criteria, QStringLiteral("软件连接类型：0 Quarn软件  1 博士德软件  2 驷惠软件"))->hide();
    root->addWidget(criteria);

    // button row
    rzPanelSearchBtn = new QWidget(this);
    rzPanelSearchBtn->setObjectName(QStringLiteral("rzPanelSearchBtn"));
    auto *buttons = new QHBoxLayout(rzPanelSearchBtn);
    rzCheckBoxSelectAll = new QCheckBox(QStringLiteral("全选"), rzPanelSearchBtn);
    rzCheckBoxSelectAll->setObjectName(QStringLiteral("rzCheckBoxSelectAll"));
    RzLabelSelectTip = newLabel(rzPanelSearchBtn, SelectTipZero);
    RzLabelSelectTip->setObjectName(QStringLiteral("RzLabelSelectTip"));
    RzLabelSelectTip->setStyleSheet(QStringLiteral("color: red;"));
    buttons->addWidget(rzCheckBoxSelectAll);
    buttons->addWidget(RzLabelSelectTip);
    auto addCommand = [&](QAction *&action, const QString &name, const QString &caption, const QString &buttonName) {
        action = new QAction(caption, this);
        action->setObjectName(name);
        this->addAction(action);
        auto *b = new QToolButton(rzPanelSearchBtn);
        b->setObjectName(buttonName);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setDefaultAction(action);
        buttons->addWidget(b);
    };
    // The two buttons' names are crossed over; each does what its action says.
    addCommand(actStartSearch, QStringLiteral("actStartSearch"), QStringLiteral("开始查询"), QStringLiteral("rzBitBtnStartSearch"));
    addCommand(actClearSearch, QStringLiteral("actClearSearch"), QStringLiteral("清除条件"), QStringLiteral("rzBitBtnFieldConfig"));
    addCommand(actFieldConfig, QStringLiteral("actFieldConfig"), QStringLiteral("字段配置"), QStringLiteral("rzBitBtnClearSearch"));
    addCommand(actBatchSync, QStringLiteral("actBatchSync"), QStringLiteral("同步配件"), QStringLiteral("rzBitBtnBatchSync"));
    addCommand(actPublishConfig, QStringLiteral("actPublishConfig"), QStringLiteral("自动发布"),
              QStringLiteral("rzBitBtnPublishConfig"));
    rzPanelAutoPublish = new QWidget(rzPanelSearchBtn);
    rzPanelAutoPublish->setObjectName(QStringLiteral("rzPanelAutoPublish"));
    auto *autoPublish = new QHBoxLayout(rzPanelAutoPublish);
    auto *img = new QLabel(rzPanelAutoPublish);
    img->setObjectName(QStringLiteral("imgAutoPublish"));
    auto *movie = new QMovie(QStringLiteral(":/images/autopublish.gif"), QByteArray(), img);
    img->setMovie(movie);
    if (movie->isValid())
        movie->start();
    auto *autoLabel = newLabel(rzPanelAutoPublish, QStringLiteral("已开启自动发布"));
    autoLabel->setObjectName(QStringLiteral("RzLabelAutoPublish"));
    autoLabel->setStyleSheet(QStringLiteral("color: blue;"));
    rzToolBtnCanelPublish = newToolButton(rzPanelAutoPublish, QStringLiteral("rzToolBtnCanelPublish"),
                                          QStringLiteral("是否取消发布？"));
    rzToolBtnCanelPublish->setStyleSheet(QStringLiteral("color: red;"));
    autoPublish->addWidget(img);
    autoPublish->addWidget(autoLabel);
    autoPublish->addWidget(rzToolBtnCanelPublish);
    rzPanelAutoPublish->hide();
    buttons->addWidget(rzPanelAutoPublish);
    buttons->addStretch();
    root->addWidget(rzPanelSearchBtn);

    DBGrdEhSearchPart = new TPartGrid(this);
    DBGrdEhSearchPart->setObjectName(QStringLiteral("DBGrdEhSearchPart"));
    root->addWidget(DBGrdEhSearchPart, 1);

    // pager
    auto *pager = new QWidget(this);
    pager->setObjectName(QStringLiteral("rzPanelPage"));
    auto *pagerLayout = new QHBoxLayout(pager);
    rzToolBtnFirstPage = newToolButton(pager, QStringLiteral("rzToolBtnFirstPage"), QStringLiteral("第一页"));
    rzToolBtnPrevPage = newToolButton(pager, QStringLiteral("rzToolBtnPrevPage"), QStringLiteral("上一页"));
    rzToolBtnNextPage = newToolButton(pager, QStringLiteral("rzToolBtnNextPage"), QStringLiteral("下一页"));
    rzToolBtnLastPage = newToolButton(pager, QStringLiteral("rzToolBtnLastPage"), QStringLiteral("最后一页"));
    rzEditPageIndex = newEdit(pager, QStringLiteral("rzEditPageIndex"), QStringLiteral("1"));
    rzEditPageCount = newEdit(pager, QStringLiteral("rzEditPageCount"), QStringLiteral("1"), true);
    rzEditPerPageRowCount = newEdit(pager, QStringLiteral("rzEditPerPageRowCount"), DefaultPerPage);
    rzEditCurRowNoRegion = newEdit(pager, QStringLiteral("rzEditCurRowNoRegion"), QStringLiteral("1"), true);
    rzEditRowCount = newEdit(pager, QStringLiteral("rzEditRowCount"), QStringLiteral("1"), true);
    for (QToolButton *b : {rzToolBtnFirstPage, rzToolBtnPrevPage, rzToolBtnNextPage, rzToolBtnLastPage}) {
        b->setEnabled(false);
        pagerLayout->addWidget(b);
    }
    for (QLineEdit *e : {rzEditPageIndex, rzEditPageCount, rzEditPerPageRowCount, rzEditCurRowNoRegion, rzEditRowCount})
        e->setMaximumWidth(100);
    pagerLayout->addWidget(newLabel(pager, QStringLiteral("跳转至")));
    pagerLayout->addWidget(rzEditPageIndex);
    pagerLayout->addWidget(newLabel(pager, QStringLiteral("页， 共")));
    pagerLayout->addWidget(rzEditPageCount);
    pagerLayout->addWidget(newLabel(pager, QStringLiteral("页")));
    pagerLayout->addWidget(newLabel(pager, QStringLiteral("每页")));
    pagerLayout->addWidget(rzEditPerPageRowCount);
    pagerLayout->addWidget(newLabel(pager, QStringLiteral("条")));
    pagerLayout->addStretch();
    pagerLayout->addWidget(newLabel(pager, QStringLiteral("当前第")));
    pagerLayout->addWidget(rzEditCurRowNoRegion);
    pagerLayout->addWidget(newLabel(pager, QStringLiteral("条/共")));
    pagerLayout->addWidget(rzEditRowCount);
    pagerLayout->addWidget(newLabel(pager, QStringLiteral("条")));
    root->addWidget(pager);

    // wiring: every handler runs at the handler's edge
    using Handler = void (TFrmBaseSearchTargetData::*)();
    auto run = [this](Handler handler) {
        return [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); };
    };
    connect(actStartSearch, &QAction::triggered, this, run(&TFrmBaseSearchTargetData::actStartSearchExecute));
    connect(actClearSearch, &QAction::triggered, this, run(&TFrmBaseSearchTargetData::actClearSearchExecute));
    connect(actFieldConfig, &QAction::triggered, this, run(&TFrmBaseSearchTargetData::actFieldConfigExecute));
    connect(actBatchSync, &QAction::triggered, this, run(&TFrmBaseSearchTargetData::actBatchSyncExecute));
    connect(actPublishConfig, &QAction::triggered, this, run(&TFrmBaseSearchTargetData::actPublishConfigExecute));
    connect(rzToolBtnCanelPublish, &QToolButton::clicked, this, run(&TFrmBaseSearchTargetData::rzToolBtnCanelPublishClick));
    connect(rzCheckBoxSelectAll, &QCheckBox::toggled, this, run(&TFrmBaseSearchTargetData::rzCheckBoxSelectAllClick));
    connect(gridModel(), &TPartGridModel::selectionChanged, this,
            run(&TFrmBaseSearchTargetData::DBGrdEhSearchPartSelectionChanged));
    for (QLineEdit *e : {rzEditPartNo, rzEditPartName, rzEditPartNum, rzEditPartUniversalNum, rzEditPartModel,
                         rzEditPartUniversalMode, rzEditOeNo, rzEditBrand, rzEditArea, rzEditMake, rzEditPartSpec,
                         rzEditStandard})
        connect(e, &QLineEdit::returnPressed, this, run(&TFrmBaseSearchTargetData::rzEditPartNoKeyPress));
    for (QComboBox *c : {rzCmbVynSyncState, rzCmbStockFrom, rzCmbPriceFrom})
        if (c)
            c->installEventFilter(this);
    connect(rzEditPageIndex, &QLineEdit::returnPressed, this, run(&TFrmBaseSearchTargetData::rzEditPageIndexKeyPress));
    connect(rzEditPerPageRowCount, &QLineEdit::returnPressed, this,
            run(&TFrmBaseSearchTargetData::rzEditPerPageRowCountKeyPress));
    connect(rzToolBtnFirstPage, &QToolButton::clicked, this, run(&TFrmBaseSearchTargetData::rzToolBtnFirstPageClick));
    connect(rzToolBtnPrevPage, &QToolButton::clicked, this, run(&TFrmBaseSearchTargetData::rzToolBtnPrevPageClick));
    connect(rzToolBtnNextPage, &QToolButton::clicked, this, run(&TFrmBaseSearchTargetData::rzToolBtnNextPageClick));
    connect(rzToolBtnLastPage, &QToolButton::clicked, this, run(&TFrmBaseSearchTargetData::rzToolBtnLastPageClick));

    FormCreate();
}

TFrmBaseSearchTargetData::~TFrmBaseSearchTargetData() = default;

TPartGridModel *TFrmBaseSearchTargetData::gridModel() const
{
    return DBGrdEhSearchPart->partModel();
}

TDbConnection &TFrmBaseSearchTargetData::Connection() const
{
    if (!DataModule1 || !DataModule1->fDConnectionCommon)
        throw ActionError(QStringLiteral("没有数据库连接！"));
    return *DataModule1->fDConnectionCommon;
}

bool TFrmBaseSearchTargetData::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && qobject_cast<QComboBox *>(watched)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            RunHandler([this] { rzEditPartNoKeyPress(); });
            return true;
        }
    }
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
    if (!event->spontaneous())
        RunHandler([this] { FormShow(); });
}

void TFrmBaseSearchTargetData::done(int result)
{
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
    if (DataModule1 && DataModule1->fDConnectionCommon && DataModule1->fDConnectionCommon->Connected())
        DataModule1->fDConnectionCommon->Close();
    gridModel()->close();
}

// ---- opening --------------------------------------------------------------------------------

void TFrmBaseSearchTargetData::FormShow()
{
    rzCmbStockFrom->clear();
    if (rzCmbPriceFrom) {
        const QSignalBlocker blocker(rzCmbPriceFrom);
        rzCmbPriceFrom->clear();
    }
    try {
        Connection().Execute(LocalStateColumnStatement(m_product));
    } catch (const std::exception &) {
    }
    QString companyCode;
    if (rzCmbPriceFrom) {
        LoadPriceFromList();
        companyCode = Combo::ValueAt(rzCmbPriceFrom, rzCmbPriceFrom->currentIndex());
    }
    LoadStockFromList(companyCode);
    CommonFieldConfig = ReadLocalFieldConfig(m_product, rzEditSoftVersion->text());
    CommonFieldConfig.SoftType = rzEditSoftType->text();
    CreateGridLayOutByFieldConfig(CommonFieldConfig);
}

void TFrmBaseSearchTargetData::LoadPriceFromList()
{
    const QSignalBlocker blocker(rzCmbPriceFrom);
    rzCmbPriceFrom->clear();
    try {
        const TDbRows rows = Connection().Query(LocalCompanyQuery(m_product));
        for (int r = 0; r < rows.rows.size(); ++r)
            Combo::AddItem(rzCmbPriceFrom, rows.value(r, "CompName").toString(), rows.value(r, "CompNo").toString());
    } catch (const std::exception &) {
    }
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
        [this] { RzLabelSelectTip->setText(QStringLiteral("已选中%1条记录").arg(gridModel()->checkedCount())); });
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
    if (rzEditPageIndex->text().trimmed().isEmpty())
        rzEditPageIndex->setText(QStringLiteral("1"));
    if (rzEditPerPageRowCount->text().trimmed().isEmpty())
        rzEditPerPageRowCount->setText(DefaultPerPage);

    const std::optional<qint64> perPage = ReadPagerInteger(rzEditPerPageRowCount->text());
    if (!perPage || *perPage < 1)
        Msg::WarningAbort(QStringLiteral("每页条数必须是大于0的整数！"));
    std::optional<qint64> page = ReadPagerInteger(rzEditPageIndex->text());
    if (!page)
        throw NotAnIntegerError(rzEditPageIndex->text().trimmed());
    if (*page < 1) {
        page = 1;
        rzEditPageIndex->setText(QStringLiteral("1"));
    }
    // a page whose rows cannot be numbered is no page
    if (!PagerFits(*perPage, *page))
        throw ActionError(QStringLiteral("页码“%1”超出范围！").arg(rzEditPageIndex->text().trimmed()));

    const TLocalSearchInput input = searchInput();
    const QString dataStatement = LocalDataStatement(m_product, input, *perPage, *page);
    const QString countStatement = LocalCountStatement(m_product, input);

    TDbConnection &db = Connection();
    gridModel()->close();
    gridModel()->setRows(PartRowsFromDb(db.Query(dataStatement)));
    const qint64 pageRows = gridModel()->partRowCount();
    const TDbRows total = db.Query(countStatement);
    const qint64 t = total.rows.isEmpty() ? 0 : total.value(0, QStringLiteral("Total")).toLongLong();
    applyPager(LocalPagerView(*perPage, *page, pageRows, t));
    if (t > 0)
        DBGrdEhSearchPart->setFooterText(QStringLiteral("VynSyncStateDesc"), QStringLiteral("记录数：") + QString::number(t));
}

void TFrmBaseSearchTargetData::applyPager(const TPagerView &view)
{
    rzEditPageCount->setText(view.pageCount);
    rzEditCurRowNoRegion->setText(view.curRowNoRegion);
    rzEditRowCount->setText(view.rowCount);
    rzToolBtnNextPage->setEnabled(view.nextAndLastEnabled);
    rzToolBtnLastPage->setEnabled(view.nextAndLastEnabled);
    rzToolBtnPrevPage->setEnabled(view.firstAndPrevEnabled);
    rzToolBtnFirstPage->setEnabled(view.firstAndPrevEnabled);
}

void TFrmBaseSearchTargetData::actClearSearchExecute()
{
    for (QLineEdit *e : {rzEditPartNo, rzEditPartName, rzEditPartNum, rzEditOeNo, rzEditPartModel, rzEditBrand, rzEditArea,
                         rzEditPartSpec, rzEditPartUniversalMode, rzEditMake, rzEditStandard, rzEditPartUniversalNum})
        e->clear();
    gridModel()->close();
    rzToolBtnFirstPage->setEnabled(false);
    rzToolBtnPrevPage->setEnabled(false);
    rzEditPageIndex->setText(QStringLiteral("1"));
    rzEditPageCount->setText(QStringLiteral("1"));
    rzToolBtnNextPage->setEnabled(false);
    rzToolBtnLastPage->setEnabled(false);
    rzEditCurRowNoRegion->clear();
    rzEditRowCount->clear();
    rzCmbVynSyncState->setCurrentIndex(0);
    rzCheckBoxSelectAll->setChecked(false);
    RzLabelSelectTip->setText(SelectTipZero);
}

void TFrmBaseSearchTargetData::actFieldConfigExecute()
{
    // tests put a dialog of their own in place of the mapping dialog
    const TFieldConfigDialogHook &dialog = fieldConfigDialog() ? fieldConfigDialog() : ShowFieldConfigDialog;
    TFieldConfig result;
    if (!dialog(this, rzEditSoftType->text(), rzEditSoftVersion->text(), result))
        return;
    CommonFieldConfig = WithoutUnmappedMarks(result);
    CreateGridLayOutByFieldConfig(CommonFieldConfig);
}

void TFrmBaseSearchTargetData::actBatchSyncExecute()
{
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
    StockAmountFromItems.clear();
    StockAmountFromValues.clear();
    for (int i = 0; i < rzCmbStockFrom->count(); ++i) {
        StockAmountFromItems << rzCmbStockFrom->itemText(i);
        StockAmountFromValues << Combo::ValueAt(rzCmbStockFrom, i);
    }
    StockAmountFromItemIndex = rzCmbStockFrom->currentIndex();
    FlagExistsPriceItems = rzCmbPriceFrom != nullptr;
    if (rzCmbPriceFrom) {
        PriceFromItems.clear();
        PriceFromValues.clear();
        for (int i = 0; i < rzCmbPriceFrom->count(); ++i) {
            PriceFromItems << rzCmbPriceFrom->itemText(i);
            PriceFromValues << Combo::ValueAt(rzCmbPriceFrom, i);
        }
        PriceFromItemIndex = rzCmbPriceFrom->currentIndex();
    }

    if (!FrmPublishConfig)
        FrmPublishConfig = new TFrmPublishConfig(this);
    const auto freeDialog = qScopeGuard([] {
        delete FrmPublishConfig.data();
        FrmPublishConfig = nullptr;
    });
    FillPublishConfig(*FrmPublishConfig,
                      {StockAmountFromItems, StockAmountFromValues, StockAmountFromItemIndex, FlagExistsPriceItems,
                       PriceFromItems, PriceFromValues, PriceFromItemIndex});
    if (FrmPublishConfig->exec() != QDialog::Accepted || !FrmPublishConfig)
        return;
    AutoRunPublish(FrmPublishConfig->Settings());
    rzPanelAutoPublish->setVisible(true);
    SendAutoPublishState(1);
}

void TFrmBaseSearchTargetData::AutoRunPublish(const TAutoPublishSettings &s)
{
    const TLocalProductSql &vocabulary = LocalProductSql(m_product);
    const QString section = Config::connectionSection(vocabulary.softType);
    const QString server = ReadConfigString(section, Config::KeyServer, QString());
    const QString database = ReadConfigString(section, Config::KeyDatabase, QString());
    const int verifyType = ReadConfigInteger(section, Config::KeyVerifyType, Config::DefaultVerifyType);
    const QString user = ReadConfigString(section, Config::KeyUser_Name, QString());
    const QString password = ReadConfigString(section, Config::KeyPassword, QString());
    // Windows authentication uses no stored login
    if (server.isEmpty() || database.isEmpty() || (verifyType != 0 && (user.isEmpty() || password.isEmpty())))
        Msg::WarningAbort(QStringLiteral("无法获取数据库连接信息！"));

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
    TimerThread = thread.release();
    GlobalTimerThread = TimerThread.data();
    // stopped from the main window: this window's indicator goes too
    connect(TimerThread.data(), &QObject::destroyed, this, [this] { rzPanelAutoPublish->hide(); });
    TimerThread->start();
}

void TFrmBaseSearchTargetData::rzToolBtnCanelPublishClick()
{
    if (!Msg::Question(QStringLiteral("您确定要停止自动发布吗?")))
        return;
    SendAutoPublishState(0);
    rzPanelAutoPublish->hide();
    if (TimerThread) {
        TTimerThread *thread = TimerThread.data();
        TimerThread = nullptr;
        StopTimerThread(thread);
    }
}

void TFrmBaseSearchTargetData::CreateGridLayOutByFieldConfig(const TFieldConfig &f)
{
    if (f.SoftType.isEmpty())
        return;
    QList<TPartGridColumn> columns;
    columns << TPartGridColumn{"RowNo", QStringLiteral("行号"), 80, QStringLiteral("合计："), Qt::AlignRight};
    columns << TPartGridColumn{"VynSyncStateDesc", QStringLiteral("配件状态"), 150, QStringLiteral("记录数：0"), Qt::AlignRight};
    const struct
    {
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

void TFrmBaseSearchTargetData::DBGrdEhSearchPartSelectionChanged()
{
    const TPartGridModel *model = gridModel();
    {
        const QSignalBlocker blocker(rzCheckBoxSelectAll);
        rzCheckBoxSelectAll->setChecked(model->isOpen() && model->partRowCount() > 0
                                        && model->checkedCount() >= model->partRowCount());
    }
    RzLabelSelectTip->setText(QStringLiteral("已选中%1条记录").arg(model->checkedCount()));
}

void TFrmBaseSearchTargetData::rzCheckBoxSelectAllClick()
{
    gridModel()->setAllChecked(rzCheckBoxSelectAll->isChecked());
    // a grid without rows leaves nothing to tick: the box does not stay ticked over it
    DBGrdEhSearchPartSelectionChanged();
}

// ---- keys and pager -------------------------------------------------------------------------

void TFrmBaseSearchTargetData::rzEditPartNoKeyPress()
{
    actStartSearchExecute();
}

void TFrmBaseSearchTargetData::rzEditPageIndexKeyPress()
{
    actStartSearchExecute();
}

void TFrmBaseSearchTargetData::rzEditPerPageRowCountKeyPress()
{
    if (rzEditPageIndex->text().trimmed() != QLatin1String("1"))
        rzEditPageIndex->setText(QStringLiteral("1"));
    actStartSearchExecute();
}

void TFrmBaseSearchTargetData::rzToolBtnFirstPageClick()
{
    rzEditPageIndex->setText(QStringLiteral("1"));
    actStartSearchExecute();
}

namespace {

qint64 pagerInteger(const QLineEdit *edit)
{
    const std::optional<qint64> v = ReadPagerInteger(edit->text());
    if (!v)
        throw NotAnIntegerError(edit->text().trimmed());
    return *v;
}

void blankBecomesOne(QLineEdit *edit)
{
    if (edit->text().trimmed().isEmpty())
        edit->setText(QStringLiteral("1"));
}

} // namespace

void TFrmBaseSearchTargetData::rzToolBtnPrevPageClick()
{
    blankBecomesOne(rzEditPageIndex);
    blankBecomesOne(rzEditPageCount);
    const qint64 p = pagerInteger(rzEditPageIndex);
    if (p > 1) {
        rzEditPageIndex->setText(QString::number(p - 1));
        actStartSearchExecute();
    }
}

void TFrmBaseSearchTargetData::rzToolBtnNextPageClick()
{
    blankBecomesOne(rzEditPageIndex);
    blankBecomesOne(rzEditPageCount);
    const qint64 p = pagerInteger(rzEditPageIndex);
    if (pagerInteger(rzEditPageCount) >= p + 1) {
        rzEditPageIndex->setText(QString::number(p + 1));
        actStartSearchExecute();
    }
}

void TFrmBaseSearchTargetData::rzToolBtnLastPageClick()
{
    blankBecomesOne(rzEditPageCount);
    rzEditPageIndex->setText(rzEditPageCount->text());
    actStartSearchExecute();
}
