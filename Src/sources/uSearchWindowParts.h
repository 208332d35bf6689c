#pragma once

#include <QPointer>
#include <QStringList>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QDialog;
class QEvent;
class QLabel;
class QLineEdit;
class QToolButton;
class QObject;
class QWidget;
class TPartGrid;
class TTimerThread;
struct TPagerView;
struct TPublishSourceLists;

// The controls that every search window with criteria, grid and pager shares: the local
// products' windows and the hosted window build them the same way.
struct TSearchWindowWidgets {
    // criteria panel
    QWidget *rzPanelSearchCondition = nullptr;
    QLineEdit *rzEditPartNo = nullptr, *rzEditPartName = nullptr, *rzEditPartNum = nullptr,
              *rzEditPartUniversalNum = nullptr;
    QLineEdit *rzEditPartModel = nullptr, *rzEditPartUniversalMode = nullptr, *rzEditOeNo = nullptr,
              *rzEditBrand = nullptr;
    QLineEdit *rzEditArea = nullptr, *rzEditMake = nullptr, *rzEditPartSpec = nullptr, *rzEditStandard = nullptr;
    QComboBox *rzCmbVynSyncState = nullptr;
    QComboBox *rzCmbStockFrom = nullptr;
    QComboBox *rzCmbPriceFrom = nullptr; // none for a product without companies

    // button row
    QWidget *rzPanelSearchBtn = nullptr;
    QCheckBox *rzCheckBoxSelectAll = nullptr;
    QLabel *RzLabelSelectTip = nullptr;
    QAction *actStartSearch = nullptr, *actClearSearch = nullptr, *actFieldConfig = nullptr, *actBatchSync = nullptr,
            *actPublishConfig = nullptr;
    QWidget *rzPanelAutoPublish = nullptr;
    QToolButton *rzToolBtnCanelPublish = nullptr;

    TPartGrid *DBGrdEhSearchPart = nullptr;

    // pager
    QToolButton *rzToolBtnFirstPage = nullptr, *rzToolBtnPrevPage = nullptr, *rzToolBtnNextPage = nullptr,
                *rzToolBtnLastPage = nullptr;
    QLineEdit *rzEditPageIndex = nullptr, *rzEditPageCount = nullptr, *rzEditPerPageRowCount = nullptr,
              *rzEditCurRowNoRegion = nullptr, *rzEditRowCount = nullptr;

    // The twelve criteria edits.
    QList<QLineEdit *> criteriaEdits() const;
};

struct TSearchWindowOptions {
    QStringList stateCaptions; // of the values "-1" to "4"
    bool withCompanies = true;
    bool withFieldConfig = true; // the "字段配置" command
};

inline const QString SearchDefaultPerPage = QStringLiteral("50");

// Builds the window "查询目标数据" (maximised, modal) into `window`: criteria, button row,
// grid and pager, every control named; nothing is wired.
void BuildSearchWindow(QDialog *window, TSearchWindowWidgets &w, const TSearchWindowOptions &options);

// ---- behaviour the windows share ----------------------------------------------------------
// The pager commands; `search` runs a search for the page they leave in rzEditPageIndex.
void SearchPagerFirstPage(const TSearchWindowWidgets &w, const std::function<void()> &search);
void SearchPagerPrevPage(const TSearchWindowWidgets &w, const std::function<void()> &search);
void SearchPagerNextPage(const TSearchWindowWidgets &w, const std::function<void()> &search);
void SearchPagerLastPage(const TSearchWindowWidgets &w, const std::function<void()> &search);
// Enter in the per-page edit: back to page 1, then search.
void SearchPagerPerPageEnter(const TSearchWindowWidgets &w, const std::function<void()> &search);
void ShowPagerView(const TSearchWindowWidgets &w, const TPagerView &view);
// "清除条件": criteria emptied, grid closed, pager reset, filter "全部", "全选" off, tip zero.
void ClearSearchWindow(const TSearchWindowWidgets &w);

// The page a search asks for: blanks become page 1 and the default row count; a page
// below 1 becomes 1. A row count that is no integer above 0 ends the action with its box; a
// page whose rows cannot be numbered in 64 bits ends it with an error.
struct TSearchPage {
    qint64 perPage = 0;
    qint64 page = 0;
};
TSearchPage ReadSearchPage(const TSearchWindowWidgets &w);

// The handlers that the local products' windows and the hosted window run alike over the
// shared controls; each window runs its own search.
class TSearchWindowCommands : protected TSearchWindowWidgets
{
public:
    virtual ~TSearchWindowCommands();

    virtual void actStartSearchExecute() = 0;
    void actClearSearchExecute();
    void rzToolBtnCanelPublishClick();
    void rzCheckBoxSelectAllClick();
    // Run by the grid whenever its set of ticked rows changes.
    void DBGrdEhSearchPartSelectionChanged();
    void rzEditPartNoKeyPress();
    void rzEditPageIndexKeyPress();
    void rzEditPerPageRowCountKeyPress();
    void rzToolBtnFirstPageClick();
    void rzToolBtnPrevPageClick();
    void rzToolBtnNextPageClick();
    void rzToolBtnLastPageClick();

    // The window's running timed publication; it runs on after the window closes.
    QPointer<TTimerThread> TimerThread;

    // The source lists handed to the timed-publication dialog, filled by its command.
    QStringList StockAmountFromItems, StockAmountFromValues;
    int StockAmountFromItemIndex = -1;
    QStringList PriceFromItems, PriceFromValues;
    int PriceFromItemIndex = -1;
    bool FlagExistsPriceItems = false;

protected:
    // Connects the commands, the criteria's Enter, the pager, the cancel button and the grid's
    // ticks to the handlers above, each run at the handler's edge; the criteria combos' Enter comes
    // through `window`'s event filter (see ComboEnterStartsSearch).
    void ConnectSearchCommands(QWidget *window);
    // Enter in a criteria combo starts the search; true when the event was that.
    bool ComboEnterStartsSearch(QObject *watched, QEvent *event);
    // Fills the source lists above from the stock and price combos as they stand.
    TPublishSourceLists CollectPublishSources();
    // The window stops showing `thread`, its new TimerThread, as soon as it is told to stop,
    // from here or from the main window.
    void ShowStopOf(TTimerThread *thread);
};
