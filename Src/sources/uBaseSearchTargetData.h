#pragma once

#include "uLocalSearchSql.h"
#include "uPublicStruct.h"
#include "uSearchWindowParts.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;
class TDbConnection;
class TPartGrid;
class TPartGridModel;
class TTimerThread;
struct TAutoPublishSettings;

// Shows the field mapping dialog for a product; true on OK with `result` filled.
using TFieldConfigDialogHook = std::function<bool(QWidget *owner, const QString &softType,
                                                  const QString &softVersion, TFieldConfig &result)>;

// The search window of a local source product: criteria, state filter, the result grid and
// the pager over the shared connection DataModule1->fDConnectionCommon, which it closes when
// it closes. Shown modally and maximised; one algorithm for the four products, whose SQL
// vocabulary the subclasses choose.
class TFrmBaseSearchTargetData : public QDialog, public TSearchWindowCommands
{
    Q_OBJECT
public:
    ~TFrmBaseSearchTargetData() override;

    // The "字段配置" command shows the dialog through this hook; none set: the command does nothing.
    static void SetFieldConfigDialog(TFieldConfigDialogHook hook);

    TLocalProduct product() const { return m_product; }
    TFieldConfig CommonFieldConfig;

    TPartGrid *grid() const { return DBGrdEhSearchPart; }

    TPartGridModel *gridModel() const;

    // Handlers, each run at the handler's edge (errors shown in the standard error box); the
    // criteria, pager, selection and cancel handlers are the shared ones.
    void actStartSearchExecute() override;
    virtual void actFieldConfigExecute();
    virtual void actBatchSyncExecute();
    virtual void actPublishConfigExecute();
    // Starts the window's timed publication with the dialog's values; ends the action with
    // its message when it cannot.
    virtual void AutoRunPublish(const TAutoPublishSettings &settings);
    void CreateGridLayOutByFieldConfig(const TFieldConfig &fieldConfig);
    virtual void FormShow();

    void done(int result) override;

protected:
    TFrmBaseSearchTargetData(QWidget *owner, TLocalProduct product);

    // The shared connection; an error when there is none.
    TDbConnection &Connection() const;
    // Fills the warehouse list for a company code and selects its first entry; an error
    // leaves the list as far as it was read.
    void LoadStockFromList(const QString &companyCode);
    void LoadPriceFromList();

    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    void FormCreate();
    void FormCloseQuery();

    QLineEdit *rzEditSoftType, *rzEditSoftVersion;

private:
    void search();
    TLocalSearchInput searchInput() const;

    TLocalProduct m_product;
};
