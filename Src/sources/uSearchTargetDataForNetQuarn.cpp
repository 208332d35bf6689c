/*
 * A search window for parts held in a hosted service account. When it opens, it fills the company
 * and stock lists from the service. A search posts a paged part query built from the search
 * fields, stages the returned rows in a temporary local store and shows them in a TPartGrid. The
 * ticked rows can then be uploaded, and each row's new publication state is written back to the
 * service and shown in place. The action handlers run under RunHandler and stop at a failed check.
 * A separate action starts a timed-publication thread from a configuration dialog.
 */
#include "uSearchTargetDataForNetQuarn.h"

#include "uComboValue.h"
#include "uErrors.h"
#include "uLocalSearchSql.h"
#include "uMessageBox.h"
#include "uPartGrid.h"
#include "uPublicFunction.h"
#include "uPublishConfig.h"
#include "uSynchronousWait.h"
#include "uVynShareTool.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QToolButton>

namespace
{

// Caption of the entry FormShow places ahead of the stocks the service returns.
const QString AllStocks = QStringLiteral("全部仓库总数量");

// Each entry gives a TPartRow field name, its title and its width, in the order the columns are
// shown. The field names must match what row.value reads, or the cells stay blank.
QList<TPartGridColumn> netQuarnColumns()
{
    const struct {
        const char *field;
        const char *title;
        int width;
    } columns[] = {
        {"RowNo", "行号", 80},
        {"VynSyncStateDesc", "配件状态", 150},
        {"PartNo", "配件编码", 150},
        {"PartName", "配件名称", 200},
        {"PartNum", "零件号", 150},
        {"PartUniversalNum", "通用件号", 200},
        {"OENo", "OE号", 100},
        {"ModeName", "配件车型", 200},
        {"PartUniversalMode", "通用车型", 200},
        {"Brand", "配件品牌", 100},
        {"Area", "配件产地", 100},
        {"Make", "品质", 100},
        {"PartSpec", "配件规格", 100},
        {"Standard", "配件标准", 100},
        {"Unit", "销售单位", 100},
        {"StockAmount", "库存", 100},
        {"SalePrice1", "价格1", 100},
        {"SalePrice2", "价格2", 100},
        {"SalePrice3", "价格3", 100},
        {"SalePrice4", "价格4", 100},
        {"SalePrice5", "价格5", 100},
    };
    QList<TPartGridColumn> out;
    // Every column starts with no footer, left-aligned.
    for (const auto &c : columns)
        out << TPartGridColumn{QString::fromLatin1(c.field), QString::fromUtf8(c.title), c.width, QString(),
                               Qt::AlignLeft};
    // The first column, RowNo, carries a right-aligned label for the footer row.
    out[0].footer = QStringLiteral("合计：");
    out[0].footerAlignment = Qt::AlignRight;
    // The second column, VynSyncStateDesc, starts at a count of zero; ShowPageReply replaces it
    // with the page total.
    out[1].footer = QStringLiteral("记录数：0");
    out[1].footerAlignment = Qt::AlignRight;
    return out;
}

// Appends each entry with its name shown and its code as the item's value, in reply order. The
// combo is not cleared first.
void addEntries(QComboBox *combo, const QList<TNetListEntry> &entries)
{
    for (const TNetListEntry &e : entries)
        Combo::AddItem(combo, e.name, e.code);
}

// One upload's write-back. Once the service has not answered one row, no further row is asked:
// each would hold the window for a whole request's wait. Every row not written keeps its old
// state, and the dealer is told how many.
class TNetWriteBack
{
public:
    explicit TNetWriteBack(TFrmSearchTargetDataForNetQuarn *window) : m_window(window) {}

    // The returned callable captures this, so the TNetWriteBack must outlive every call to it;
    // each caller keeps it on the stack around the whole upload.
    TWriteSourceState writer()
    {
        return [this](const TSelectedPartRow &r, int syncType) {
            if (!m_unreachable) {
                // Only an unreachable result stops further requests; a row the service refuses
                // still lets later rows be asked. For rows A, B and C, if A is refused, B gets no
                // answer and C is not asked, m_notWritten ends at 3.
                const TStateWriteBack result = m_window->UpdateVynSyncState(r.Row.PartNo, syncType);
                if (result == TStateWriteBack::Taken)
                    return true;
                m_unreachable = result == TStateWriteBack::Unreachable;
            }
            ++m_notWritten;
            return false;
        };
    }

    // Says nothing when every row was written.
    void tellNotWritten() const
    {
        if (m_notWritten > 0)
            Msg::Hint(
                QStringLiteral("有%1条配件的状态未能写回Quarn账号，这些配件仍显示原来的状态！").arg(m_notWritten));
    }

private:
    TFrmSearchTargetDataForNetQuarn *m_window;
    bool m_unreachable = false;
    int m_notWritten = 0;
};

} // namespace

// The staging connection's name includes this window's address in hex, so two windows never share
// one named connection.
TFrmSearchTargetDataForNetQuarn::TFrmSearchTargetDataForNetQuarn(QWidget *owner)
    : TFrmBaseForm(owner), fDConnectionTemp(QStringLiteral("fDConnectionTemp-%1").arg(quintptr(this), 0, 16))
{
    setObjectName(QStringLiteral("FrmSearchTargetDataForNetQuarn"));
    BuildSearchWindow(this, *this,
                      {{QStringLiteral("全部"), QStringLiteral("未同步"), QStringLiteral("未上架"),
                        QStringLiteral("已上架"), QStringLiteral("已下架"), QStringLiteral("未同步或未上架")},
                       true,
                       false});
    // Installs the net column list, with its two footers, in the search grid.
    DBGrdEhSearchPart->setGridColumns(netQuarnColumns());
    FlagExistsPriceItems = true; // the hosted service always lists companies

    using Handler = void (TFrmSearchTargetDataForNetQuarn::*)();
    // Turns a member function pointer into a slot that runs it under RunHandler.
    auto run = [this](Handler handler) {
        return [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); };
    };
    ConnectSearchCommands(this);
    connect(actBatchSync, &QAction::triggered, this, run(&TFrmSearchTargetDataForNetQuarn::actBatchSyncExecute));
    connect(actPublishConfig, &QAction::triggered, this,
            run(&TFrmSearchTargetDataForNetQuarn::actPublishConfigExecute));
    // Choosing another company reloads the stock list for it.
    connect(rzCmbPriceFrom, &QComboBox::currentIndexChanged, this,
            run(&TFrmSearchTargetDataForNetQuarn::rzCmbPriceFromChange));

    // A staging file that cannot be opened is shown; the window opens all the same and the
    // next search tries again.
    RunHandler([this] { FormCreate(); });
}

TFrmSearchTargetDataForNetQuarn::~TFrmSearchTargetDataForNetQuarn() = default;

TPartGridModel *TFrmSearchTargetDataForNetQuarn::gridModel() const
{
    return DBGrdEhSearchPart->partModel();
}

// Opens the staging store that searches write their rows into.
void TFrmSearchTargetDataForNetQuarn::FormCreate()
{
    fDConnectionTemp.Open();
}

void TFrmSearchTargetDataForNetQuarn::showEvent(QShowEvent *event)
{
    TFrmBaseForm::showEvent(event);
    // Shows that come from the window system, such as restoring a minimized window, do not reload
    // the lists; only shows the program makes do.
    if (!event->spontaneous())
        RunHandler([this] { FormShow(); });
}

bool TFrmSearchTargetDataForNetQuarn::eventFilter(QObject *watched, QEvent *event)
{
    // Enter in a search combo starts the search and is consumed here.
    if (ComboEnterStartsSearch(watched, event))
        return true;
    return TFrmBaseForm::eventFilter(watched, event);
}

void TFrmSearchTargetDataForNetQuarn::keyPressEvent(QKeyEvent *event)
{
    // Closing drops the page and the ticked rows: only the close box does that, never a stray
    // Esc.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    TFrmBaseForm::keyPressEvent(event);
}

// Combines the login address, a service path and the account number into the request address.
QString TFrmSearchTargetDataForNetQuarn::accountUrl(const QString &path) const
{
    return NetQuarn::AccountUrl(GlobalLoginUrl, path, GlobalQuarnNo);
}

// ---- opening and lists ----------------------------------------------------------------------

void TFrmSearchTargetDataForNetQuarn::FormShow()
{
    // Blocks the company combo for the whole method, so filling and selecting it does not run
    // rzCmbPriceFromChange and load the stocks a second time.
    const QSignalBlocker companyBlocker(rzCmbPriceFrom);
    rzCmbStockFrom->clear();
    rzCmbPriceFrom->clear();
    Combo::AddItem(rzCmbStockFrom, AllStocks, QString());
    // No entry is current yet; if the stock list fails, the combo stays with nothing selected.
    rzCmbStockFrom->setCurrentIndex(-1);

    QString compNo;
    QByteArray reply;
    QString errorText;
    bool answered = false;
    // A company list that cannot be read ends the method, leaving only the first entry in the
    // stock combo. A request that was answered but failed goes on to load the stocks with an empty
    // company code.
    if (PostMultipartForm(accountUrl(NetQuarn::CompanyPath), TMultipartForm(), reply, errorText, &answered)) {
        const std::optional<QList<TNetListEntry>> companies = ReadCompanyList(reply);
        if (!companies)
            return;
        addEntries(rzCmbPriceFrom, *companies);
        // The first company is selected, and its code picks the stocks to load; with no companies,
        // none is selected and the code stays empty.
        rzCmbPriceFrom->setCurrentIndex(companies->isEmpty() ? -1 : 0);
        if (!companies->isEmpty())
            compNo = companies->first().code;
    } else if (!answered) {
        // a service that did not answer is not waited for a second time
        return;
    }
    // Index 0 is the AllStocks entry added above, ahead of the loaded stocks.
    if (LoadStockList(compNo))
        rzCmbStockFrom->setCurrentIndex(0);
}

bool TFrmSearchTargetDataForNetQuarn::LoadStockList(const QString &compNo)
{
    QByteArray reply;
    QString errorText;
    // Gives false when the request fails or the list cannot be read; the combo is then left as it
    // was.
    if (!PostMultipartForm(accountUrl(NetQuarn::StockPath), StockListForm(compNo), reply, errorText))
        return false;
    const std::optional<QList<TNetListEntry>> stocks = ReadStockList(reply);
    if (!stocks)
        return false;
    addEntries(rzCmbStockFrom, *stocks);
    return true;
}

void TFrmSearchTargetDataForNetQuarn::rzCmbPriceFromChange()
{
    // Clears the whole stock list, the AllStocks entry included, so after a company change the
    // list holds only the service's stocks. If loading fails, the combo stays empty and a search
    // stops at its empty-stock check.
    rzCmbStockFrom->clear();
    if (LoadStockList(Combo::ValueAt(rzCmbPriceFrom, rzCmbPriceFrom->currentIndex())))
        rzCmbStockFrom->setCurrentIndex(rzCmbStockFrom->count() > 0 ? 0 : -1);
}

// ---- search ---------------------------------------------------------------------------------

TNetPartsPageRequest TFrmSearchTargetDataForNetQuarn::PageRequest(qint64 perPage, qint64 page) const
{
    // Reads every search field. Stock and company are sent as the codes of their current items,
    // and the page's start offset comes from PageOffset for the given page size and page number.
    TNetPartsPageRequest r;
    r.PartNo = rzEditPartNo->text();
    r.VynSyncState = Combo::ValueAt(rzCmbVynSyncState, rzCmbVynSyncState->currentIndex());
    r.PartName = rzEditPartName->text();
    r.PartNum = rzEditPartNum->text();
    r.PartUniversalNum = rzEditPartUniversalNum->text();
    r.OENo = rzEditOeNo->text();
    r.ModeName = rzEditPartModel->text();
    r.PartUniversalMode = rzEditPartUniversalMode->text();
    r.Brand = rzEditBrand->text();
    r.Area = rzEditArea->text();
    r.Make = rzEditMake->text();
    r.PartSpec = rzEditPartSpec->text();
    r.Standard = rzEditStandard->text();
    r.StockNo = Combo::ValueAt(rzCmbStockFrom, rzCmbStockFrom->currentIndex());
    r.CompNo = Combo::ValueAt(rzCmbPriceFrom, rzCmbPriceFrom->currentIndex());
    r.Start = PageOffset(perPage, page);
    r.Limit = perPage;
    return r;
}

void TFrmSearchTargetDataForNetQuarn::actStartSearchExecute()
{
    // The checks run in order: login, stock and company. The last two put focus on the empty combo
    // before warning.
    if (GlobalLoginUrl.isEmpty())
        Msg::WarningAbort(QStringLiteral("无法连接Quarn账号，请重新验证Quarn账号、用户名及密码失败！"),
                          Msg::CaptionHint);
    if (rzCmbStockFrom->currentText().isEmpty()) {
        rzCmbStockFrom->setFocus();
        Msg::WarningAbort(QStringLiteral("库存来源不能为空！"), Msg::CaptionHint);
    }
    if (rzCmbPriceFrom->currentText().isEmpty()) {
        rzCmbPriceFrom->setFocus();
        Msg::WarningAbort(QStringLiteral("价格来源不能为空！"), Msg::CaptionHint);
    }

    fDConnectionTemp.Open(); // reopens
    // The grid is closed before the staging store is opened again, so no old rows stay on show
    // while it is rebuilt.
    gridModel()->close();
    if (!fDConnectionTemp.OpenGrid())
        Msg::WarningAbort(QStringLiteral("数据原打开失败！"));
    if (!fDConnectionTemp.OpenGrid())
        Msg::WarningAbort(QStringLiteral("无法打开数据源！"));
    // Opens an empty grid for the new page before the request is sent.
    gridModel()->setRows({});

    // Page size and page number come from the window's pager.
    const auto [perPage, page] = ReadSearchPage(*this);

    QByteArray body;
    QString errorText;
    // a request that fails is told, so that an empty grid never reads as "no parts"
    if (!PostMultipartForm(accountUrl(NetQuarn::PagePath), PageRequest(perPage, page).Form(), body, errorText))
        Msg::WarningAbort(NetQuarn::QueryFailed, Msg::CaptionHint);
    ShowPageReply(body, perPage, page);
}

void TFrmSearchTargetDataForNetQuarn::ShowPageReply(const QByteArray &body, qint64 perPage, qint64 page)
{
    // A reply of any kind other than Ok shows its own message text and stops the search.
    const TNetPartsPageReply reply = ReadPartsPageReply(body);
    if (reply.kind != TNetPartsPageReply::Kind::Ok)
        Msg::WarningAbort(reply.BoxText(), Msg::CaptionHint);

    TNetPartsPage parts = ReadPartsPage(reply, perPage);
    // Each row passes through TStagingDatabase::FitRow before it is staged, and the same rows then
    // fill the grid, so both hold the same values.
    for (TPartRow &row : parts.Rows)
        TStagingDatabase::FitRow(row);
    QString stagingError;
    fDConnectionTemp.InsertRows(parts.Rows, stagingError);
    // A staging error stops the search before the grid is filled, so the grid stays open and
    // empty.
    if (!stagingError.isEmpty())
        throw ActionError(stagingError);
    // Taken before the rows are moved into the model.
    const qint64 rowCount = parts.Rows.size();
    gridModel()->setRows(std::move(parts.Rows));

    // The shown count is capped at the page size: with 50 per page and 53 rows returned, 50 is
    // shown.
    ShowPagerView(*this, LocalPagerView(perPage, page, qMin(rowCount, perPage), parts.Total));
    // Set only for a positive total: a total of 1234 makes the VynSyncStateDesc footer show that
    // count after its label.
    if (parts.Total > 0)
        DBGrdEhSearchPart->setFooterText(QStringLiteral("VynSyncStateDesc"),
                                         QStringLiteral("记录数：") + QString::number(parts.Total));
}

// ---- upload and write-back ------------------------------------------------------------------

TStateWriteBack TFrmSearchTargetDataForNetQuarn::UpdateVynSyncState(const QString &PartNo, int syncType)
{
    QByteArray reply;
    QString errorText;
    bool answered = false;
    const bool ok = PostMultipartForm(accountUrl(NetQuarn::UpdateStatePath), UpdateVynSyncStateForm(PartNo, syncType),
                                      reply, errorText, &answered);
    // DecideStateWriteBack turns the request's success, whether the service answered and the reply
    // body into the result TNetWriteBack acts on.
    return DecideStateWriteBack(ok, answered, reply);
}

TRowStateChanged TFrmSearchTargetDataForNetQuarn::showRowState() const
{
    TPartGridModel *model = gridModel();
    // Captures the model, not the window. Each call rewrites one grid row's state and caption in
    // place and keeps its tick.
    return [model](int gridRow, int state, const QString &caption) { model->setRowSyncState(gridRow, state, caption); };
}

void TFrmSearchTargetDataForNetQuarn::AfterUploadPartCallBack(const QList<TSelectedPartRow> &selected,
                                                              const JsonValue &aJsonArray, int syncType)
{
    // Lives for the whole upload callback, so its count covers every row before the dealer is
    // told.
    TNetWriteBack writeBack(this);
    ::AfterUploadPartCallBack(selected, aJsonArray, syncType, writeBack.writer(), showRowState());
    writeBack.tellNotWritten();
}

void TFrmSearchTargetDataForNetQuarn::actBatchSyncExecute()
{
    TPartGridModel *model = gridModel();
    QList<TSelectedPartRow> selected;
    // Each ticked row is taken in grid order along with its grid index, so the state shown after
    // upload lands on the same row.
    for (int index : model->selectedRowIndexes())
        selected.append({index, model->row(index)});
    // the rows the service did not take are told before the program may end
    const TOutcomeWriteBack outcome;
    TNetWriteBack writeBack(this);
    // Rows are written back through writer() and shown through showRowState() as the upload goes
    // on; tellNotWritten runs after all rows.
    BatchSyncExecute(this, selected, writeBack.writer(), showRowState());
    writeBack.tellNotWritten();
}

// ---- timed publication ----------------------------------------------------------------------

void TFrmSearchTargetDataForNetQuarn::actPublishConfigExecute()
{
    // The sources are collected before the dialog is built or filled.
    const TPublishSourceLists lists = CollectPublishSources();
    // An existing global dialog is reused; otherwise one is made with this window as parent.
    if (!FrmPublishConfig)
        FrmPublishConfig = new TFrmPublishConfig(this);
    // A QPointer becomes null if the dialog is destroyed elsewhere, so the guard's delete then
    // does nothing.
    const QPointer<TFrmPublishConfig> dialog = FrmPublishConfig;
    // Runs on every way out, a cancel or an error included, clearing the global and deleting the
    // dialog, so the next call builds a new one.
    const auto freeDialog = qScopeGuard([dialog] {
        FrmPublishConfig = nullptr;
        delete dialog.data();
    });
    FillPublishConfig(*dialog, lists);
    // Cancelling starts nothing.
    if (dialog->exec() != QDialog::Accepted)
        return;
    // Every setting chosen in the dialog goes to the publication thread.
    AutoRunPublish(dialog->IntervalPeriod, dialog->ConfigCompNo, dialog->ConfigStockNo,
                   dialog->FlagExistsPriceFromConfig, dialog->SyncPlatPriceType, dialog->SyncCirclePriceType,
                   dialog->SyncStockAmountType, dialog->SyncPlatPriceRate, dialog->SyncCirclePriceRate,
                   dialog->PlatPriceField, dialog->CirclePriceField);
    rzPanelAutoPublish->show();
    SendAutoPublishState(1);
}

void TFrmSearchTargetDataForNetQuarn::AutoRunPublish(int IntervalPeriod, const QString &CompNo, const QString &StockNo,
                                                     bool FlagExistsPriceFromConfig, int SyncPlatPriceType,
                                                     int SyncCirclePriceType, int SyncStockAmountType,
                                                     double SyncPlatPriceRate, double SyncCirclePriceRate,
                                                     const QString &PlatPriceField, const QString &CirclePriceField)
{
    // The account number, user and password are read from the configuration; if any of them is
    // empty, no thread is made.
    const QString quarnNo = ReadConfigString(Config::SectionNetQuarn, Config::KeyQuarnNo, QString());
    const QString quarnUser = ReadConfigString(Config::SectionNetQuarn, Config::KeyQuarnUser, QString());
    const QString quarnPassword = ReadConfigString(Config::SectionNetQuarn, Config::KeyQuarnPassword, QString());
    if (quarnNo.isEmpty() || quarnUser.isEmpty() || quarnPassword.isEmpty())
        Msg::WarningAbort(QStringLiteral("无法获取远程服务连接信息！"));

    // The thread gets the shop, the user and the account credentials at construction. Every field
    // below is set before start(), so the thread has them from its first run.
    auto *thread = new TTimerThread(GlobalShopNo, GlobalUserName, quarnNo, quarnUser, quarnPassword);
    // The same thread is stored in TimerThread and in GlobalTimerThread.
    TimerThread = thread;
    thread->FIntervalPeriod = IntervalPeriod;
    thread->FSoftType = SoftTypeNetQuarn;
    thread->FCompNo = CompNo;
    thread->FStockNo = StockNo;
    thread->FExistsPrice = FlagExistsPriceFromConfig;
    thread->FSyncPlatPriceType = SyncPlatPriceType;
    thread->FSyncCirclePriceType = SyncCirclePriceType;
    thread->FSyncStockAmountType = SyncStockAmountType;
    thread->FSyncPlatPriceRate = SyncPlatPriceRate;
    thread->FSyncCirclePriceRate = SyncCirclePriceRate;
    thread->FPlatPriceField = PlatPriceField;
    thread->FCirclePriceField = CirclePriceField;
    thread->FLoginUrl = GlobalLoginUrl;
    GlobalTimerThread = thread;
    ShowStopOf(thread);
    // Started only after ShowStopOf has been given the thread.
    thread->start();
}
