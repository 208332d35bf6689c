/*
 * Supports the dialog that loads parts from an Excel sheet into a grid and uploads the ticked rows
 * to the platform. A load reopens the staging connection, empties the grid, reads the chosen
 * workbook and stores its rows piece by piece in one transaction, and only the stored rows are
 * shown. An upload checks part numbers, asks for sync options, turns each selected row into an
 * upload item, posts the items and writes each row's outcome back into the grid. The template
 * download copies the bundled .xls to a chosen name. Every action goes through RunHandler, and
 * whichever way the dialog finishes, the staging connection and the grid's model are closed.
 */
#include "uBaseSearchExcelData.h"

#include "uDataSyncConfig.h"
#include "uErrors.h"
#include "uExcelPartRows.h"
#include "uMessageBox.h"
#include "uPartGrid.h"
#include "uPublicFunction.h"
#include "uSynchronousWait.h"
#include "uUpLoadProgress.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QSaveFile>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace
{

const QString ExcelFilter = QStringLiteral("Excel (*.xls)");

double numberOf(const QString &exactDecimal)
{
    return exactDecimal.trimmed().toDouble(); // empty text counts 0
}

} // namespace

// ---- the part item ----------------------------------------------------------------------

const QStringList &ExcelUploadPartItemKeys()
{
    // The last nine keys are those that ExcelUploadPartItem appends to the description pairs, in
    // the same order.
    static const QStringList keys = {"shopno",
                                     "partno",
                                     "partname",
                                     "partnum",
                                     "partuniversalnum",
                                     "oeno",
                                     "partspec",
                                     "modename",
                                     "partuniversalmode",
                                     "brand",
                                     "area",
                                     "make",
                                     "standard",
                                     "unit",
                                     "stockshowtype",
                                     "issaling",
                                     "platpriceshowtype",
                                     "amount",
                                     "price",
                                     "money",
                                     "flagupdatepricetype",
                                     "circlepriceshowtype",
                                     "circleprice"};
    return keys;
}

TUploadPartItem ExcelUploadPartItem(const TPartRow &row, const TSyncOptions &o, const QString &shopNo)
{
    const QString stock = row.StockAmount.trimmed();
    // With no price field configured the price is empty, so the row counts as having no price.
    const QString price = o.PlatPriceField.isEmpty() ? QString() : row.value(o.PlatPriceField).trimmed();
    QString flag = QStringLiteral("-1");
    QString amount, priceText, money;
    QString circlePrice = QStringLiteral("0");
    ForPartItem(row.PartNo, [&] {
        // Example: stock "5", price "10" and a rate of 1.2 give flag 0, price 12, amount from "5"
        // and money 60. Price only gives flag 1 with the price taken without the rate; stock only
        // gives flag 2; neither leaves flag -1 and the amount, price and money empty.
        if (!stock.isEmpty() && !price.isEmpty()) {
            flag = QStringLiteral("0");
            const double p = numberOf(price) * o.SyncPlatPriceRate;
            amount = DecimalText(stock);
            priceText = FloatText(p);
            money = FloatText(p * numberOf(stock));
        } else if (!price.isEmpty()) {
            flag = QStringLiteral("1");
            priceText = FloatText(numberOf(price));
        } else if (!stock.isEmpty()) {
            flag = QStringLiteral("2");
            amount = DecimalText(stock);
        }
        // The circle price stays "0" unless a circle price field is set; an empty value in that
        // field then counts as 0 before the rate is applied.
        if (!o.CirclePriceField.isEmpty())
            circlePrice = FloatText(numberOf(row.value(o.CirclePriceField)) * o.SyncCirclePriceRate);
    });

    TUploadPartItem item;
    item.Pairs = UploadPartDescriptionPairs(row, shopNo);
    item.Pairs += {
        {QStringLiteral("stockshowtype"), QString::number(o.SyncStockAmountType)},
        {QStringLiteral("issaling"), QString::number(o.SyncType)},
        {QStringLiteral("platpriceshowtype"), QString::number(o.SyncPlatPriceType)},
        {QStringLiteral("amount"), amount},
        {QStringLiteral("price"), priceText},
        {QStringLiteral("money"), money},
        {QStringLiteral("flagupdatepricetype"), flag},
        {QStringLiteral("circlepriceshowtype"), QString::number(o.SyncCirclePriceType)},
        {QStringLiteral("circleprice"), circlePrice},
    };
    return item;
}

// ---- the template -----------------------------------------------------------------------

QString ExcelTemplatePath()
{
    return QDir(ProgramFolder()).filePath(QStringLiteral("ExcelTemplate/Excel模板.xls"));
}

QString ExcelTemplateTarget(const QString &chosenName)
{
    // The extension is taken only from a dot after the last slash or backslash. Examples:
    // "C:/out/parts" becomes "C:/out/parts.xls", "C:/my.dir/parts" becomes "C:/my.dir/parts.xls",
    // and "parts.xlsx" becomes "parts.xlsx.xls".
    const int slash = int(qMax(chosenName.lastIndexOf(QLatin1Char('/')), chosenName.lastIndexOf(QLatin1Char('\\'))));
    const int dot = int(chosenName.lastIndexOf(QLatin1Char('.')));
    const QString extension = dot > slash ? chosenName.mid(dot) : QString();
    return extension == QLatin1String(".xls") ? chosenName : chosenName + QStringLiteral(".xls");
}

QString CopyExcelTemplate(const QString &source, const QString &target)
{
    // Returns an empty string on success and otherwise the message to show; opening and reading
    // the source are checked separately, so each gets its own text.
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("找不到Excel模板文件“%1”：%2").arg(QDir::toNativeSeparators(source), in.errorString());
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return QStringLiteral("无法读取Excel模板文件“%1”：%2").arg(QDir::toNativeSeparators(source), in.errorString());
    // Written beside the target and renamed over it, so that a failure keeps an older file;
    // straight into the file when its folder takes no new file but the file may be written.
    QSaveFile out(target);
    out.setDirectWriteFallback(true);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return QStringLiteral("Excel模板保存失败：无法写入“%1”：%2")
            .arg(QDir::toNativeSeparators(target), out.errorString());
    return {};
}

// ---- the window -------------------------------------------------------------------------

TFrmBaseSearchExcelData::TFrmBaseSearchExcelData(QWidget *owner)
    : QDialog(owner), fDConnectionExcel(QStringLiteral("fDConnectionExcel-%1").arg(quintptr(this), 0, 16))
{
    setObjectName(QStringLiteral("FrmBaseSearchExcelData"));
    setWindowTitle(QStringLiteral("查询目标数据"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // The resize sets the size that the window returns to when it leaves the maximised state it
    // opens in.
    resize(1111, 594);
    setWindowState(Qt::WindowMaximized);
    setModal(true);

    auto *root = new QVBoxLayout(this);
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("rzPanelSearchBtn"));
    auto *buttons = new QHBoxLayout(panel);
    // Each command is an action added to the dialog, so its shortcut works anywhere in the window,
    // and a text-only tool button that shows and triggers it.
    auto command = [&](QAction *&action, const char *name, const QString &caption, const char *buttonName) {
        action = new QAction(caption, this);
        action->setObjectName(QString::fromLatin1(name));
        addAction(action);
        auto *b = new QToolButton(panel);
        b->setObjectName(QString::fromLatin1(buttonName));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setDefaultAction(action);
        return b;
    };
    rzBitBtnDownLoadExcelTemplate = command(actDownLoadExcelTemplate, "actDownLoadExcelTemplate",
                                            QStringLiteral("下载Excel模板"), "rzBitBtnDownLoadExcelTemplate");
    rzBitBtnUpLoadExcel =
        command(actUpLoadExcel, "actUpLoadExcel", QStringLiteral("加载Excel文件"), "rzBitBtnUpLoadExcel");
    rzCheckBoxSelectAll = new QCheckBox(QStringLiteral("全选"), panel);
    rzCheckBoxSelectAll->setObjectName(QStringLiteral("rzCheckBoxSelectAll"));
    RzLabelSelectTip = NewSelectTipLabel(panel);
    rzBitBtnClearSearch = command(actClearSearch, "actClearSearch", QStringLiteral("清除数据"), "rzBitBtnClearSearch");
    rzBitBtnBatchSync = command(actBatchSync, "actBatchSync", QStringLiteral("同步配件"), "rzBitBtnBatchSync");
    for (QWidget *w :
         std::initializer_list<QWidget *>{rzBitBtnDownLoadExcelTemplate, rzBitBtnUpLoadExcel, rzCheckBoxSelectAll,
                                          RzLabelSelectTip, rzBitBtnClearSearch, rzBitBtnBatchSync})
        buttons->addWidget(w);
    buttons->addStretch();
    root->addWidget(panel);

    DBGrdEhSearchPart = new TPartGrid(this);
    DBGrdEhSearchPart->setObjectName(QStringLiteral("DBGrdEhSearchPart"));
    // 65,535 rows of one height: the view need not measure them
    DBGrdEhSearchPart->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QList<TPartGridColumn> columns;
    columns << TPartGridColumn{"RowNo", QStringLiteral("行号"), 80, QStringLiteral("合计："), Qt::AlignRight};
    columns << TPartGridColumn{"VynSyncStateDesc", QStringLiteral("配件状态"), 100, QString(), Qt::AlignLeft};
    for (const TExcelColumn &c : ExcelColumns()) {
        // Decimal Excel columns are 90 wide, PartName 200 and every other column 130; RowNo and
        // the sync state come before them.
        const int width = c.decimal ? 90 : (c.field == QLatin1String("PartName") ? 200 : 130);
        columns << TPartGridColumn{c.field, c.caption, width, QString(), Qt::AlignLeft};
    }
    columns[3].footer = QStringLiteral("记录数：0"); // under PartName
    DBGrdEhSearchPart->setGridColumns(columns);
    root->addWidget(DBGrdEhSearchPart, 1);

    using Handler = void (TFrmBaseSearchExcelData::*)();
    // run wraps a member function so that each trigger goes through RunHandler, the same path that
    // FormCreate takes below.
    auto run = [this](Handler handler) {
        return [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); };
    };
    connect(actDownLoadExcelTemplate, &QAction::triggered, this,
            run(&TFrmBaseSearchExcelData::actDownLoadExcelTemplateExecute));
    connect(actUpLoadExcel, &QAction::triggered, this, run(&TFrmBaseSearchExcelData::actUpLoadExcelExecute));
    connect(actClearSearch, &QAction::triggered, this, run(&TFrmBaseSearchExcelData::actClearSearchExecute));
    connect(actBatchSync, &QAction::triggered, this, run(&TFrmBaseSearchExcelData::actBatchSyncExecute));
    connect(rzCheckBoxSelectAll, &QCheckBox::toggled, this, run(&TFrmBaseSearchExcelData::rzCheckBoxSelectAllClick));
    connect(gridModel(), &TPartGridModel::selectionChanged, this,
            run(&TFrmBaseSearchExcelData::DBGrdEhSearchPartSelectionChanged));

    // A staging file that cannot be opened is shown; the window opens all the same and the
    // next load tries again.
    RunHandler([this] { FormCreate(); });
}

TFrmBaseSearchExcelData::~TFrmBaseSearchExcelData() = default;

TPartGridModel *TFrmBaseSearchExcelData::gridModel() const
{
    return DBGrdEhSearchPart->partModel();
}

void TFrmBaseSearchExcelData::FormCreate()
{
    fDConnectionExcel.Open();
}

void TFrmBaseSearchExcelData::done(int result)
{
    // Accept, reject and the close box all end here, so the staging connection and the model close
    // before the base class finishes the dialog.
    RunHandler([this] { FormCloseQuery(); });
    QDialog::done(result);
}

void TFrmBaseSearchExcelData::keyPressEvent(QKeyEvent *event)
{
    // The loaded rows and their new states live in the grid only: only the close box drops
    // them, never a stray Esc.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    // Every other key, and Esc with a modifier, is handled by QDialog as usual.
    QDialog::keyPressEvent(event);
}

void TFrmBaseSearchExcelData::FormCloseQuery()
{
    // Each part is closed only when it is open, so a second pass does nothing.
    if (fDConnectionExcel.Connected())
        fDConnectionExcel.Close();
    if (gridModel()->isOpen())
        gridModel()->close();
}

void TFrmBaseSearchExcelData::actDownLoadExcelTemplateExecute()
{
    const QString chosen =
        Msg::SaveFileName(this, QStringLiteral("选择文件保存位置"), QStringLiteral("Excel模板.xls"), ExcelFilter);
    // An empty name means the save box was cancelled; nothing is copied.
    if (chosen.isEmpty())
        return;
    const QString error = CopyExcelTemplate(ExcelTemplatePath(), ExcelTemplateTarget(chosen));
    // WarningAbort ends the action here, so the success hint appears only when the copy worked.
    if (!error.isEmpty())
        Msg::WarningAbort(error);
    Msg::Hint(QStringLiteral("Excel下载成功！"));
}

void TFrmBaseSearchExcelData::actUpLoadExcelExecute()
{
    // The grid is emptied and the selection display refreshed before the file box opens, so
    // cancelling the box leaves an empty grid, not the old rows.
    fDConnectionExcel.Open(); // reopens
    gridModel()->close();
    if (!fDConnectionExcel.OpenGrid())
        Msg::WarningAbort(QStringLiteral("数据原打开失败！"));
    gridModel()->setRows({});
    DBGrdEhSearchPartSelectionChanged();
    const QString fileName = Msg::OpenFileName(this, QStringLiteral("请选择Excel模板文件"), ExcelFilter);
    if (fileName.isEmpty())
        return;
    m_workbook.Read(fileName);
    LoadExcelDataToGrid();
}

void TFrmBaseSearchExcelData::LoadExcelDataToGrid()
{
    TPartGridModel *model = gridModel();
    // ExcelPartRows receives n + 1, the number after the last row already in an open grid; with 3
    // rows there, it receives 4.
    const qint64 n = model->isOpen() ? model->partRowCount() : 0;
    // Stored first, then shown: the grid never holds a row that the file lacks. The rows go
    // into the file while the sheet is read, a piece at a time, in one transaction.
    TStagingDatabase::TInsert insert(fDConnectionExcel);
    TExcelRows loaded = ExcelPartRows(
        m_workbook, n + 1, [&insert](const TPartRow *rows, qsizetype count) { return insert.Insert(rows, count); });
    m_workbook.Close();
    const int stored = insert.Commit();
    const QString error = insert.error();
    // Only committed rows stay: with 500 rows read and 300 stored, the grid gets those 300, after
    // any rows it already held.
    loaded.rows.resize(stored);
    if (n == 0) {
        model->setRows(std::move(loaded.rows));
    } else {
        QList<TPartRow> rows = model->rows();
        rows += loaded.rows;
        model->setRows(std::move(rows));
    }
    // A store error is thrown only after the stored rows are shown; the reader's stop text, if
    // there is one, is shown otherwise.
    if (!error.isEmpty())
        throw ActionError(error);
    if (!loaded.stopText.isEmpty())
        Msg::WarningAbort(loaded.stopText);
}

void TFrmBaseSearchExcelData::actClearSearchExecute()
{
    // Closing the model empties the grid; the refresh then sets the select-all box and the tip for
    // the empty grid.
    gridModel()->close();
    DBGrdEhSearchPartSelectionChanged();
}

void TFrmBaseSearchExcelData::DBGrdEhSearchPartSelectionChanged()
{
    ShowGridSelection(*gridModel(), rzCheckBoxSelectAll, RzLabelSelectTip);
}

void TFrmBaseSearchExcelData::rzCheckBoxSelectAllClick()
{
    gridModel()->setAllChecked(rzCheckBoxSelectAll->isChecked());
    // a grid without rows leaves nothing to tick: the box does not stay ticked over it
    DBGrdEhSearchPartSelectionChanged();
}

void TFrmBaseSearchExcelData::actBatchSyncExecute()
{
    using Action = TUploadReplyDecision::Action;
    TPartGridModel *model = gridModel();
    const QList<int> selected = model->selectedRowIndexes(); // grid order
    if (selected.isEmpty())
        Msg::WarningAbort(QStringLiteral("请选择要同步的记录！"));

    // Every row needs a part number; the first without one becomes the current row.
    const QModelIndex current = DBGrdEhSearchPart->currentIndex();
    for (int index : selected) {
        const TPartRow &row = model->row(index);
        if (!row.PartNo.isEmpty())
            continue;
        // qMax(1, …) keeps the current cell out of column 0, the row number. The current cell is
        // restored only when every selected row has a part number.
        const QModelIndex at = model->index(index, qMax(1, model->columnOf(QStringLiteral("PartNo"))));
        DBGrdEhSearchPart->setCurrentIndex(at);
        DBGrdEhSearchPart->scrollTo(at);
        Msg::WarningAbort(row.PartName.isEmpty()
                              ? QStringLiteral("配件编码不能为空！")
                              : QStringLiteral("配件:") + row.PartName + QStringLiteral(" 编码不能为空！"));
    }
    DBGrdEhSearchPart->setCurrentIndex(current);

    // The configuration dialog is deleted when the method ends, whether by return or by a throw.
    const std::unique_ptr<TFrmDataSyncConfig> config(new TFrmDataSyncConfig(this));
    if (config->exec() != QDialog::Accepted)
        return;
    const TSyncOptions options = config->SyncOptions();
    // n, the count of selected rows, is the total that both summaries report.
    const int n = int(selected.size());

    QList<TUploadPartItem> items;
    items.reserve(n);
    for (int index : selected)
        items.append(ExcelUploadPartItem(model->row(index), options, GlobalShopNo));
    // Once sent, the upload, its processing and the write-back into the grid run to their end.
    const TUnleavableWaits sent;
    const TOutcomeWriteBack writeBack;
    const TUploadReplyDecision d = PostPartUpload(items);
    // ErrorBox shows the reply's text and writes nothing back; FollowKey queries the result under
    // the key and writes back only when that query succeeds; WriteBack takes the failures from the
    // reply itself.
    switch (d.Kind) {
    case Action::ErrorBox:
        Msg::Box(Msg::CaptionHint, d.BoxText, Msg::Icon::Warning);
        return;
    case Action::FollowKey: {
        JsonValue failures;
        if (AfterUploadPartSearchResult(d.KeyNo, n, failures))
            AfterUploadPartCallBack(failures, options.SyncType);
        return;
    }
    case Action::WriteBack: {
        OutcomeKnown();
        // A failure list that is not an array counts as no failures. Example: 10 rows sent with 3
        // failures give a summary of 10, 7 and 3.
        const int k = d.FailureList.isArray() ? int(d.FailureList.items().size()) : 0;
        Msg::Box(Msg::CaptionHint, UploadSummaryText(n, n - k, k), Msg::Icon::Warning);
        AfterUploadPartCallBack(d.FailureList, options.SyncType);
        return;
    }
    }
}

bool TFrmBaseSearchExcelData::AfterUploadPartSearchResult(const QString &keyno, int SelRecordCount,
                                                          JsonValue &ResultJsonArray)
{
    // Forwards to the shared function of the same name with the same arguments.
    return ::AfterUploadPartSearchResult(keyno, SelRecordCount, ResultJsonArray);
}

void TFrmBaseSearchExcelData::AfterUploadPartCallBack(const JsonValue &aJsonArray, int syncType)
{
    // The selection is read again at write-back time, and each row is paired with its grid index
    // so that the callback's state and caption land on that grid row.
    TPartGridModel *model = gridModel();
    QList<TSelectedPartRow> selected;
    for (int index : model->selectedRowIndexes())
        selected.append({index, model->row(index)});
    // No table: the staging file keeps its rows as they were stored; the grid's rows change.
    ::AfterUploadPartCallBack(
        selected, aJsonArray, syncType, TWriteBackTable{}, nullptr,
        [model](int gridRow, int state, const QString &caption) { model->setRowSyncState(gridRow, state, caption); });
}
