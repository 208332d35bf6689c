/*
 * Builds and runs the controls that every search window shares. BuildSearchWindow creates and
 * names each control into a TSearchWindowWidgets. The free pager functions read and rewrite the
 * pager edits, then call back into a search. TSearchWindowCommands connects signals to handlers,
 * and each window finishes them with its own actStartSearchExecute. The pager edits are the state
 * carried between calls: a page command writes rzEditPageIndex, the search reads it through
 * ReadSearchPage, and ShowPagerView writes counts and button states afterwards. BuildSearchWindow
 * must run before ConnectSearchCommands, because the connections use the pointers it fills.
 */
#include "uSearchWindowParts.h"

#include "uComboValue.h"
#include "uErrors.h"
#include "uLocalSearchSql.h"
#include "uMessageBox.h"
#include "uPartGrid.h"
#include "uPublicFunction.h"
#include "uPublishConfig.h"
#include "uTimerThread.h"
#include "uVynShareTool.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

// Creates a named line edit owned by parent; readOnly is used for the pager fields that only
// display values.
QLineEdit *newEdit(QWidget *parent, const QString &name, const QString &text = QString(), bool readOnly = false)
{
    auto *e = new QLineEdit(text, parent);
    e->setObjectName(name);
    e->setReadOnly(readOnly);
    return e;
}

// A text-only tool button with an object name, used for the pager and the cancel-publication
// button.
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

// The edits are listed row by row as laid out. Both clearing and the Enter wiring iterate this
// list, so an edit left out of it is neither cleared nor starts a search on Enter.
QList<QLineEdit *> TSearchWindowWidgets::criteriaEdits() const
{
    return {rzEditPartNo,    rzEditPartName,
            rzEditPartNum,   rzEditPartUniversalNum,
            rzEditPartModel, rzEditPartUniversalMode,
            rzEditOeNo,      rzEditBrand,
            rzEditArea,      rzEditMake,
            rzEditPartSpec,  rzEditStandard};
}

void BuildSearchWindow(QDialog *window, TSearchWindowWidgets &w, const TSearchWindowOptions &options)
{
    window->setWindowTitle(QStringLiteral("查询目标数据"));
    // A dialog frame with maximise and close buttons. Together with the maximised state and
    // setModal, the window opens full-screen and blocks its owner.
    window->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                           Qt::WindowCloseButtonHint);
    // This size is what the window returns to when the user leaves the maximised state.
    window->resize(1111, 594);
    window->setWindowState(Qt::WindowMaximized);
    window->setModal(true);

    auto *root = new QVBoxLayout(window);

    // criteria panel
    auto *criteria = new QWidget(window);
    w.rzPanelSearchCondition = criteria;
    criteria->setObjectName(QStringLiteral("rzPanelSearchCondition"));
    auto *grid = new QGridLayout(criteria);
    // Each criterion takes two grid columns, its caption and then its edit. For example, col 3
    // puts the caption in column 6 and the edit in column 7, so a row of four criteria spans
    // columns 0 to 7.
    auto addEdit = [&](int row, int col, const QString &caption, QLineEdit *&edit, const QString &name) {
        edit = newEdit(criteria, name);
        grid->addWidget(newLabel(criteria, caption), row, col * 2);
        grid->addWidget(edit, row, col * 2 + 1);
    };
    addEdit(0, 0, QStringLiteral("配件编码："), w.rzEditPartNo, QStringLiteral("rzEditPartNo"));
    addEdit(0, 1, QStringLiteral("配件名称："), w.rzEditPartName, QStringLiteral("rzEditPartName"));
    addEdit(0, 2, QStringLiteral("零 件 号："), w.rzEditPartNum, QStringLiteral("rzEditPartNum"));
    addEdit(0, 3, QStringLiteral("通用件号："), w.rzEditPartUniversalNum, QStringLiteral("rzEditPartUniversalNum"));
    addEdit(1, 0, QStringLiteral("配件车型："), w.rzEditPartModel, QStringLiteral("rzEditPartModel"));
    addEdit(1, 1, QStringLiteral("通用车型："), w.rzEditPartUniversalMode, QStringLiteral("rzEditPartUniversalMode"));
    addEdit(1, 2, QStringLiteral("OE    号："), w.rzEditOeNo, QStringLiteral("rzEditOeNo"));
    addEdit(1, 3, QStringLiteral("配件品牌："), w.rzEditBrand, QStringLiteral("rzEditBrand"));
    addEdit(2, 0, QStringLiteral("配件产地："), w.rzEditArea, QStringLiteral("rzEditArea"));
    addEdit(2, 1, QStringLiteral("配件品质："), w.rzEditMake, QStringLiteral("rzEditMake"));
    addEdit(2, 2, QStringLiteral("配件规格："), w.rzEditPartSpec, QStringLiteral("rzEditPartSpec"));
    addEdit(2, 3, QStringLiteral("配件标准："), w.rzEditStandard, QStringLiteral("rzEditStandard"));

    w.rzCmbVynSyncState = new QComboBox(criteria);
    w.rzCmbVynSyncState->setObjectName(QStringLiteral("rzCmbVynSyncState"));
    // The six values pair with options.stateCaptions in order; index 1 selects the value "0" as
    // the starting filter.
    Combo::SetItems(w.rzCmbVynSyncState, options.stateCaptions, {"-1", "0", "1", "2", "3", "4"});
    w.rzCmbVynSyncState->setCurrentIndex(1);
    grid->addWidget(newLabel(criteria, QStringLiteral("配件状态：")), 3, 0);
    grid->addWidget(w.rzCmbVynSyncState, 3, 1);

    // The stock-source combo is created here without items.
    w.rzCmbStockFrom = new QComboBox(criteria);
    w.rzCmbStockFrom->setObjectName(QStringLiteral("rzCmbStockFrom"));
    grid->addWidget(newLabel(criteria, QStringLiteral("库存来源：")), 3, 2);
    grid->addWidget(w.rzCmbStockFrom, 3, 3);
    // Without companies, rzCmbPriceFrom stays null; ConnectSearchCommands and
    // CollectPublishSources both check for that.
    if (options.withCompanies) {
        w.rzCmbPriceFrom = new QComboBox(criteria);
        w.rzCmbPriceFrom->setObjectName(QStringLiteral("rzCmbPriceFrom"));
        grid->addWidget(newLabel(criteria, QStringLiteral("价格来源：")), 3, 4);
        grid->addWidget(w.rzCmbPriceFrom, 3, 5);
    }
    root->addWidget(criteria);

    // button row
    w.rzPanelSearchBtn = new QWidget(window);
    w.rzPanelSearchBtn->setObjectName(QStringLiteral("rzPanelSearchBtn"));
    auto *buttons = new QHBoxLayout(w.rzPanelSearchBtn);
    w.rzCheckBoxSelectAll = new QCheckBox(QStringLiteral("全选"), w.rzPanelSearchBtn);
    w.rzCheckBoxSelectAll->setObjectName(QStringLiteral("rzCheckBoxSelectAll"));
    w.RzLabelSelectTip = NewSelectTipLabel(w.rzPanelSearchBtn);
    buttons->addWidget(w.rzCheckBoxSelectAll);
    buttons->addWidget(w.RzLabelSelectTip);
    // Each command is a QAction owned by and added to the window, shown through a text-only tool
    // button. setDefaultAction makes the button follow the action's text and enabled state and
    // trigger it when clicked.
    auto addCommand = [&](QAction *&action, const QString &name, const QString &caption, const QString &buttonName) {
        action = new QAction(caption, window);
        action->setObjectName(name);
        window->addAction(action);
        auto *b = new QToolButton(w.rzPanelSearchBtn);
        b->setObjectName(buttonName);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setDefaultAction(action);
        buttons->addWidget(b);
    };
    // The two buttons' names are crossed over; each does what its action says.
    addCommand(w.actStartSearch, QStringLiteral("actStartSearch"), QStringLiteral("开始查询"),
               QStringLiteral("rzBitBtnStartSearch"));
    addCommand(w.actClearSearch, QStringLiteral("actClearSearch"), QStringLiteral("清除条件"),
               QStringLiteral("rzBitBtnFieldConfig"));
    // Without the field-config option, actFieldConfig stays null and no button is made for it.
    if (options.withFieldConfig)
        addCommand(w.actFieldConfig, QStringLiteral("actFieldConfig"), QStringLiteral("字段配置"),
                   QStringLiteral("rzBitBtnClearSearch"));
    addCommand(w.actBatchSync, QStringLiteral("actBatchSync"), QStringLiteral("同步配件"),
               QStringLiteral("rzBitBtnBatchSync"));
    addCommand(w.actPublishConfig, QStringLiteral("actPublishConfig"), QStringLiteral("自动发布"),
               QStringLiteral("rzBitBtnPublishConfig"));
    // This panel holds an animation, a blue notice and a red cancel button, and it starts hidden.
    w.rzPanelAutoPublish = new QWidget(w.rzPanelSearchBtn);
    w.rzPanelAutoPublish->setObjectName(QStringLiteral("rzPanelAutoPublish"));
    auto *autoPublish = new QHBoxLayout(w.rzPanelAutoPublish);
    autoPublish->setContentsMargins(0, 0, 0, 0);
    auto *img = new QLabel(w.rzPanelAutoPublish);
    img->setObjectName(QStringLiteral("imgAutoPublish"));
    auto *movie = new QMovie(QStringLiteral(":/images/autopublish.gif"), QByteArray(), img);
    img->setMovie(movie);
    // An animation that fails to load leaves the label blank instead of stopping the build.
    if (movie->isValid())
        movie->start();
    auto *autoLabel = newLabel(w.rzPanelAutoPublish, QStringLiteral("已开启自动发布"));
    autoLabel->setObjectName(QStringLiteral("RzLabelAutoPublish"));
    autoLabel->setStyleSheet(QStringLiteral("color: blue;"));
    w.rzToolBtnCanelPublish =
        newToolButton(w.rzPanelAutoPublish, QStringLiteral("rzToolBtnCanelPublish"), QStringLiteral("是否取消发布？"));
    w.rzToolBtnCanelPublish->setStyleSheet(QStringLiteral("color: red;"));
    autoPublish->addWidget(img);
    autoPublish->addWidget(autoLabel);
    autoPublish->addWidget(w.rzToolBtnCanelPublish);
    // the row keeps its height whether or not a timed publication runs
    QSizePolicy keep = w.rzPanelAutoPublish->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    w.rzPanelAutoPublish->setSizePolicy(keep);
    w.rzPanelAutoPublish->hide();
    buttons->addWidget(w.rzPanelAutoPublish);
    buttons->addStretch();
    root->addWidget(w.rzPanelSearchBtn);

    w.DBGrdEhSearchPart = new TPartGrid(window);
    w.DBGrdEhSearchPart->setObjectName(QStringLiteral("DBGrdEhSearchPart"));
    // Stretch factor 1 gives the grid all the extra height, so the criteria, button row and pager
    // keep their natural height.
    root->addWidget(w.DBGrdEhSearchPart, 1);

    // pager
    auto *pager = new QWidget(window);
    pager->setObjectName(QStringLiteral("rzPanelPage"));
    auto *pagerLayout = new QHBoxLayout(pager);
    w.rzToolBtnFirstPage = newToolButton(pager, QStringLiteral("rzToolBtnFirstPage"), QStringLiteral("第一页"));
    w.rzToolBtnPrevPage = newToolButton(pager, QStringLiteral("rzToolBtnPrevPage"), QStringLiteral("上一页"));
    w.rzToolBtnNextPage = newToolButton(pager, QStringLiteral("rzToolBtnNextPage"), QStringLiteral("下一页"));
    w.rzToolBtnLastPage = newToolButton(pager, QStringLiteral("rzToolBtnLastPage"), QStringLiteral("最后一页"));
    // The page index is the one editable page field and starts at "1". The count, shown-rows and
    // total edits are read-only; only ShowPagerView and ClearSearchWindow write them.
    w.rzEditPageIndex = newEdit(pager, QStringLiteral("rzEditPageIndex"), QStringLiteral("1"));
    w.rzEditPageCount = newEdit(pager, QStringLiteral("rzEditPageCount"), QStringLiteral("1"), true);
    w.rzEditPerPageRowCount = newEdit(pager, QStringLiteral("rzEditPerPageRowCount"), SearchDefaultPerPage);
    w.rzEditCurRowNoRegion = newEdit(pager, QStringLiteral("rzEditCurRowNoRegion"), QStringLiteral("1"), true);
    w.rzEditRowCount = newEdit(pager, QStringLiteral("rzEditRowCount"), QStringLiteral("1"), true);
    // All four page buttons start disabled, so none can run until a page view enables them.
    for (QToolButton *b : {w.rzToolBtnFirstPage, w.rzToolBtnPrevPage, w.rzToolBtnNextPage, w.rzToolBtnLastPage}) {
        b->setEnabled(false);
        pagerLayout->addWidget(b);
    }
    for (QLineEdit *e :
         {w.rzEditPageIndex, w.rzEditPageCount, w.rzEditPerPageRowCount, w.rzEditCurRowNoRegion, w.rzEditRowCount})
        e->setMaximumWidth(100);
    pagerLayout->addWidget(newLabel(pager, QStringLiteral("跳转至")));
    pagerLayout->addWidget(w.rzEditPageIndex);
    pagerLayout->addWidget(newLabel(pager, QStringLiteral("页， 共")));
    pagerLayout->addWidget(w.rzEditPageCount);
    pagerLayout->addWidget(newLabel(pager, QStringLiteral("页")));
    pagerLayout->addWidget(newLabel(pager, QStringLiteral("每页")));
    pagerLayout->addWidget(w.rzEditPerPageRowCount);
    pagerLayout->addWidget(newLabel(pager, QStringLiteral("条")));
    pagerLayout->addStretch();
    pagerLayout->addWidget(newLabel(pager, QStringLiteral("当前第")));
    pagerLayout->addWidget(w.rzEditCurRowNoRegion);
    pagerLayout->addWidget(newLabel(pager, QStringLiteral("条/共")));
    pagerLayout->addWidget(w.rzEditRowCount);
    pagerLayout->addWidget(newLabel(pager, QStringLiteral("条")));
    root->addWidget(pager);
}

// ---- behaviour ------------------------------------------------------------------------------

namespace
{

// Parses a pager edit with ReadPagerInteger. Text that is not an integer throws NotAnIntegerError
// carrying the trimmed text, so the calling handler stops and no search runs.
qint64 pagerInteger(const QLineEdit *edit)
{
    const std::optional<qint64> v = ReadPagerInteger(edit->text());
    if (!v)
        throw NotAnIntegerError(TrimText(edit->text()));
    return *v;
}

// A blank or whitespace-only edit becomes "1", so an empty field reads as page 1 instead of
// throwing.
void blankBecomesOne(QLineEdit *edit)
{
    if (TrimText(edit->text()).isEmpty())
        edit->setText(QStringLiteral("1"));
}

} // namespace

// No check is made: the index is set to "1" and the search runs even when page 1 is already shown.
void SearchPagerFirstPage(const TSearchWindowWidgets &w, const std::function<void()> &search)
{
    w.rzEditPageIndex->setText(QStringLiteral("1"));
    search();
}

// Moves back only from page 2 or above. Index "3" becomes "2" and searches; "1", "0" or a negative
// index leave everything unchanged and run no search.
void SearchPagerPrevPage(const TSearchWindowWidgets &w, const std::function<void()> &search)
{
    blankBecomesOne(w.rzEditPageIndex);
    blankBecomesOne(w.rzEditPageCount);
    const qint64 p = pagerInteger(w.rzEditPageIndex);
    if (p > 1) {
        w.rzEditPageIndex->setText(QString::number(p - 1));
        search();
    }
}

// Moves forward only while the shown page count reaches the next page. Index 2 with count 3
// becomes 3 and searches; index 3 with count 3 does nothing. A count that is not an integer throws
// just as the index does.
void SearchPagerNextPage(const TSearchWindowWidgets &w, const std::function<void()> &search)
{
    blankBecomesOne(w.rzEditPageIndex);
    blankBecomesOne(w.rzEditPageCount);
    const qint64 p = pagerInteger(w.rzEditPageIndex);
    if (pagerInteger(w.rzEditPageCount) >= p + 1) {
        w.rzEditPageIndex->setText(QString::number(p + 1));
        search();
    }
}

// Copies the count text as it stands, without parsing; a blank count becomes "1" first. The
// search's ReadSearchPage then checks the copied text.
void SearchPagerLastPage(const TSearchWindowWidgets &w, const std::function<void()> &search)
{
    blankBecomesOne(w.rzEditPageCount);
    w.rzEditPageIndex->setText(w.rzEditPageCount->text());
    search();
}

// A new row count changes which rows each page number covers, so the index returns to 1 before
// searching. Text already reading "1" is not rewritten.
void SearchPagerPerPageEnter(const TSearchWindowWidgets &w, const std::function<void()> &search)
{
    if (TrimText(w.rzEditPageIndex->text()) != QLatin1String("1"))
        w.rzEditPageIndex->setText(QStringLiteral("1"));
    search();
}

// Writes the counts as text already formatted in view. Next and last share one enabled flag, and
// first and previous share another.
void ShowPagerView(const TSearchWindowWidgets &w, const TPagerView &view)
{
    w.rzEditPageCount->setText(view.pageCount);
    w.rzEditCurRowNoRegion->setText(view.curRowNoRegion);
    w.rzEditRowCount->setText(view.rowCount);
    w.rzToolBtnNextPage->setEnabled(view.nextAndLastEnabled);
    w.rzToolBtnLastPage->setEnabled(view.nextAndLastEnabled);
    w.rzToolBtnPrevPage->setEnabled(view.firstAndPrevEnabled);
    w.rzToolBtnFirstPage->setEnabled(view.firstAndPrevEnabled);
}

void ClearSearchWindow(const TSearchWindowWidgets &w)
{
    for (QLineEdit *e : w.criteriaEdits())
        e->clear();
    // Closing the grid's model empties the grid; the pager then goes back to page 1 of 1 with
    // every page button disabled.
    w.DBGrdEhSearchPart->partModel()->close();
    w.rzToolBtnFirstPage->setEnabled(false);
    w.rzToolBtnPrevPage->setEnabled(false);
    w.rzEditPageIndex->setText(QStringLiteral("1"));
    w.rzEditPageCount->setText(QStringLiteral("1"));
    w.rzToolBtnNextPage->setEnabled(false);
    w.rzToolBtnLastPage->setEnabled(false);
    w.rzEditCurRowNoRegion->clear();
    w.rzEditRowCount->clear();
    // Index 0 selects the value "-1", whereas BuildSearchWindow starts at index 1, the value "0".
    w.rzCmbVynSyncState->setCurrentIndex(0);
    w.rzCheckBoxSelectAll->setChecked(false);
    w.RzLabelSelectTip->setText(SelectTipText(0));
}

TSearchPage ReadSearchPage(const TSearchWindowWidgets &w)
{
    if (TrimText(w.rzEditPageIndex->text()).isEmpty())
        w.rzEditPageIndex->setText(QStringLiteral("1"));
    if (TrimText(w.rzEditPerPageRowCount->text()).isEmpty())
        w.rzEditPerPageRowCount->setText(SearchDefaultPerPage);
    // The row count is read after the blank default is applied. So only non-integer text, or a
    // value below 1 such as "0" or "-5", reaches the warning, which ends the action.
    const std::optional<qint64> perPage = ReadPagerInteger(w.rzEditPerPageRowCount->text());
    if (!perPage || *perPage < 1)
        Msg::WarningAbort(QStringLiteral("每页条数必须是大于0的整数！"));
    // Unlike the row count, a page such as "abc" throws NotAnIntegerError instead of showing a
    // warning.
    std::optional<qint64> page = ReadPagerInteger(w.rzEditPageIndex->text());
    if (!page)
        throw NotAnIntegerError(TrimText(w.rzEditPageIndex->text()));
    // A page of 0 or -3 is used as 1 and also written back as "1", so the edit shows the page
    // actually requested.
    if (*page < 1) {
        page = 1;
        w.rzEditPageIndex->setText(QStringLiteral("1"));
    }
    // a page whose rows cannot be numbered is no page
    if (!PagerFits(*perPage, *page))
        throw ActionError(QStringLiteral("页码“%1”超出范围！").arg(TrimText(w.rzEditPageIndex->text())));
    // For example, the edits "" and "50" yield perPage 50 and page 1.
    return {*perPage, *page};
}

// ---- the shared handlers ----------------------------------------------------------------------

TSearchWindowCommands::~TSearchWindowCommands() = default;

void TSearchWindowCommands::ConnectSearchCommands(QWidget *window)
{
    using Handler = void (TSearchWindowCommands::*)();
    // run turns a member handler into a slot that calls it through RunHandler, so every handler is
    // wrapped the same way. The virtual call reaches each window's own actStartSearchExecute.
    auto run = [this](Handler handler) {
        return [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); };
    };
    // Each connection uses window as its context, so all of them end when the window is destroyed.
    QObject::connect(actStartSearch, &QAction::triggered, window, run(&TSearchWindowCommands::actStartSearchExecute));
    QObject::connect(actClearSearch, &QAction::triggered, window, run(&TSearchWindowCommands::actClearSearchExecute));
    QObject::connect(rzToolBtnCanelPublish, &QToolButton::clicked, window,
                     run(&TSearchWindowCommands::rzToolBtnCanelPublishClick));
    QObject::connect(rzCheckBoxSelectAll, &QCheckBox::toggled, window,
                     run(&TSearchWindowCommands::rzCheckBoxSelectAllClick));
    // The grid model's selectionChanged keeps the select-all box and the tip in step with the
    // ticked rows.
    QObject::connect(DBGrdEhSearchPart->partModel(), &TPartGridModel::selectionChanged, window,
                     run(&TSearchWindowCommands::DBGrdEhSearchPartSelectionChanged));
    // Enter in every criteria edit runs the same handler, which starts a search.
    for (QLineEdit *e : criteriaEdits())
        QObject::connect(e, &QLineEdit::returnPressed, window, run(&TSearchWindowCommands::rzEditPartNoKeyPress));
    // Combos have no returnPressed, so their Enter arrives through the window's event filter. The
    // null check skips rzCmbPriceFrom in a window without companies.
    for (QComboBox *c : {rzCmbVynSyncState, rzCmbStockFrom, rzCmbPriceFrom})
        if (c)
            c->installEventFilter(window);
    // Enter in the page index searches for the page typed, while Enter in the row count first
    // resets to page 1.
    QObject::connect(rzEditPageIndex, &QLineEdit::returnPressed, window,
                     run(&TSearchWindowCommands::rzEditPageIndexKeyPress));
    QObject::connect(rzEditPerPageRowCount, &QLineEdit::returnPressed, window,
                     run(&TSearchWindowCommands::rzEditPerPageRowCountKeyPress));
    QObject::connect(rzToolBtnFirstPage, &QToolButton::clicked, window,
                     run(&TSearchWindowCommands::rzToolBtnFirstPageClick));
    QObject::connect(rzToolBtnPrevPage, &QToolButton::clicked, window,
                     run(&TSearchWindowCommands::rzToolBtnPrevPageClick));
    QObject::connect(rzToolBtnNextPage, &QToolButton::clicked, window,
                     run(&TSearchWindowCommands::rzToolBtnNextPageClick));
    QObject::connect(rzToolBtnLastPage, &QToolButton::clicked, window,
                     run(&TSearchWindowCommands::rzToolBtnLastPageClick));
}

bool TSearchWindowCommands::ComboEnterStartsSearch(QObject *watched, QEvent *event)
{
    // Only key presses on combos are handled; any other event or watched object returns false, so
    // normal processing goes on.
    if (event->type() != QEvent::KeyPress || !qobject_cast<QComboBox *>(watched))
        return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    // Returning true after the handler has run keeps the key from being processed further.
    RunHandler([this] { rzEditPartNoKeyPress(); });
    return true;
}

TPublishSourceLists TSearchWindowCommands::CollectPublishSources()
{
    // The stock lists are rebuilt from scratch on each call, with item texts and their paired
    // values at the same indexes.
    StockAmountFromItems.clear();
    StockAmountFromValues.clear();
    for (int i = 0; i < rzCmbStockFrom->count(); ++i) {
        StockAmountFromItems << rzCmbStockFrom->itemText(i);
        StockAmountFromValues << Combo::ValueAt(rzCmbStockFrom, i);
    }
    StockAmountFromItemIndex = rzCmbStockFrom->currentIndex();
    // Without a price combo, the flag is false and the price lists and index keep whatever they
    // held before.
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
    // Returns the same values just stored in the members.
    return {StockAmountFromItems, StockAmountFromValues, StockAmountFromItemIndex, FlagExistsPriceItems,
            PriceFromItems,       PriceFromValues,       PriceFromItemIndex};
}

void TSearchWindowCommands::actClearSearchExecute()
{
    ClearSearchWindow(*this);
}

void TSearchWindowCommands::rzToolBtnCanelPublishClick()
{
    // Declining the question leaves the publication running and changes nothing.
    if (!Msg::Question(QStringLiteral("您确定要停止自动发布吗?")))
        return;
    SendAutoPublishState(0);
    rzPanelAutoPublish->hide();
    // TimerThread is a QPointer, so it reads null once the thread object has been destroyed.
    if (TimerThread) {
        TTimerThread *thread = TimerThread.data();
        // Clearing TimerThread before stopping the thread means the ShowStopOf slot ignores this
        // thread's stopRequested, because it no longer finds the thread equal to TimerThread.
        TimerThread = nullptr;
        StopTimerThread(thread);
    }
}

void TSearchWindowCommands::ShowStopOf(TTimerThread *thread)
{
    // The panel is the connection's context, so the slot is dropped together with the panel.
    QObject::connect(thread, &TTimerThread::stopRequested, rzPanelAutoPublish, [this, thread] {
        // If an older thread stops after a newer one has become TimerThread, the newer
        // publication's panel stays shown.
        if (TimerThread != thread)
            return;
        TimerThread = nullptr;
        rzPanelAutoPublish->hide();
    });
}

void TSearchWindowCommands::rzCheckBoxSelectAllClick()
{
    // Ticks or unticks every row to match the box.
    DBGrdEhSearchPart->partModel()->setAllChecked(rzCheckBoxSelectAll->isChecked());
    // a grid without rows leaves nothing to tick: the box does not stay ticked over it
    DBGrdEhSearchPartSelectionChanged();
}

void TSearchWindowCommands::DBGrdEhSearchPartSelectionChanged()
{
    // ShowGridSelection rebuilds the box's state and the tip from the model's current ticks.
    ShowGridSelection(*DBGrdEhSearchPart->partModel(), rzCheckBoxSelectAll, RzLabelSelectTip);
}

void TSearchWindowCommands::rzEditPartNoKeyPress()
{
    // Enter in any criteria edit or combo runs the window's search with the criteria as typed.
    actStartSearchExecute();
}

void TSearchWindowCommands::rzEditPageIndexKeyPress()
{
    // Searches for the page typed; ReadSearchPage turns a blank or below-1 index into page 1.
    actStartSearchExecute();
}

void TSearchWindowCommands::rzEditPerPageRowCountKeyPress()
{
    // Each pager handler delegates to the matching free function and passes the window's own
    // search, so every window follows the same page rules.
    SearchPagerPerPageEnter(*this, [this] { actStartSearchExecute(); });
}

void TSearchWindowCommands::rzToolBtnFirstPageClick()
{
    SearchPagerFirstPage(*this, [this] { actStartSearchExecute(); });
}

void TSearchWindowCommands::rzToolBtnPrevPageClick()
{
    SearchPagerPrevPage(*this, [this] { actStartSearchExecute(); });
}

void TSearchWindowCommands::rzToolBtnNextPageClick()
{
    SearchPagerNextPage(*this, [this] { actStartSearchExecute(); });
}

void TSearchWindowCommands::rzToolBtnLastPageClick()
{
    SearchPagerLastPage(*this, [this] { actStartSearchExecute(); });
}
