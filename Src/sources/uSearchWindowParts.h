#pragma once

#include <QStringList>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;
class TPartGrid;
struct TPagerView;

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

inline const QString SearchSelectTipZero = QStringLiteral("已选中0条记录");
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
