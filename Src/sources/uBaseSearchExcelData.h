#pragma once

#include "uBatchUpload.h"
#include "uJson.h"
#include "uPublicStruct.h"
#include "uStagingDatabase.h"
#include "uWorkbookReader.h"

#include <QDialog>

class QAction;
class QCheckBox;
class QLabel;
class QToolButton;
class TPartGrid;
class TPartGridModel;

// The part item of the Excel source: its own key order, with "flagupdatepricetype" telling
// which of stock and price the row carries ("-1" neither, "0" both, "1" price only, "2"
// stock only); "amount", "price" and "money" are sent only for what the row carries.
const QStringList &ExcelUploadPartItemKeys();
TUploadPartItem ExcelUploadPartItem(const TPartRow &row, const TSyncOptions &options, const QString &shopNo);

// The template beside the program: <program folder>/ExcelTemplate/Excel模板.xls.
QString ExcelTemplatePath();
// The file a chosen name saves to: ".xls" is appended unless the name ends in exactly ".xls".
QString ExcelTemplateTarget(const QString &chosenName);
// Writes a copy of `source` to `target`, replacing a file of that name; empty on success,
// else the reason. A failed copy leaves an existing target as it was.
QString CopyExcelTemplate(const QString &source, const QString &target);

// "查询目标数据" of the Excel source: save the template, load a workbook's first sheet into the
// grid and the staging file "Data.db", tick rows and publish them. Shown modally and maximised.
class TFrmBaseSearchExcelData : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmBaseSearchExcelData(QWidget *owner = nullptr);
    ~TFrmBaseSearchExcelData() override;

    TPartGrid *grid() const { return DBGrdEhSearchPart; }
    TPartGridModel *gridModel() const;
    const TStagingDatabase &staging() const { return fDConnectionExcel; }

    // Handlers, each run at the handler's edge (errors shown in the standard error box).
    void actDownLoadExcelTemplateExecute();
    void actUpLoadExcelExecute();
    void actClearSearchExecute();
    void actBatchSyncExecute();
    void DBGrdEhSearchPartSelectionChanged();
    void rzCheckBoxSelectAllClick();

    // The progress dialog for an upload that the platform processes in the background.
    bool AfterUploadPartSearchResult(const QString &keyno, int SelRecordCount, JsonValue &ResultJsonArray);
    // The new state of every selected row that the failure list does not name, in the grid only.
    void AfterUploadPartCallBack(const JsonValue &aJsonArray, int syncType);

    void done(int result) override;

    QToolButton *rzBitBtnDownLoadExcelTemplate;
    QToolButton *rzBitBtnUpLoadExcel;
    QCheckBox *rzCheckBoxSelectAll;
    QLabel *RzLabelSelectTip;
    QToolButton *rzBitBtnClearSearch;
    QToolButton *rzBitBtnBatchSync;
    QAction *actDownLoadExcelTemplate, *actUpLoadExcel, *actClearSearch, *actBatchSync;
    TPartGrid *DBGrdEhSearchPart;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormCreate();
    void FormCloseQuery();
    void LoadExcelDataToGrid();

    TStagingDatabase fDConnectionExcel;
    TWorkbookReader m_workbook;
};
