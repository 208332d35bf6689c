#pragma once

#include "uBaseForm.h"
#include "uBatchUpload.h"
#include "uJson.h"
#include "uNetQuarnService.h"
#include "uSearchWindowParts.h"
#include "uStagingDatabase.h"
#include "uTimerThread.h"

#include <QPointer>

#include <QStringList>

class TPartGridModel;

// "查询目标数据" of the hosted Quarn service: its companies, warehouses and parts come over
// HTTP below GlobalLoginUrl; every page received is staged in "Data.db" and shown in the grid.
// Shown modally and maximised after the hosted account dialog signed in.
class TFrmSearchTargetDataForNetQuarn : public TFrmBaseForm, public TSearchWindowCommands
{
    Q_OBJECT
public:
    explicit TFrmSearchTargetDataForNetQuarn(QWidget *owner = nullptr);
    ~TFrmSearchTargetDataForNetQuarn() override;

    TPartGrid *grid() const { return DBGrdEhSearchPart; }
    TPartGridModel *gridModel() const;
    const TStagingDatabase &staging() const { return fDConnectionTemp; }

    // Handlers, each run at the handler's edge (errors shown in the standard error box); the
    // criteria, pager, selection and cancel handlers are the shared ones.
    void FormShow();
    void actStartSearchExecute() override;
    void actBatchSyncExecute();
    void actPublishConfigExecute();
    void rzCmbPriceFromChange();

    // The write-back after an upload: each accepted row is sent to the service, and shows its
    // new state once the service took it.
    void AfterUploadPartCallBack(const QList<TSelectedPartRow> &selected, const JsonValue &aJsonArray, int syncType);
    // Posts one part's new state.
    TStateWriteBack UpdateVynSyncState(const QString &PartNo, int syncType);

    // A page reply as it arrived: rows staged in "Data.db", shown in the grid, the pager set.
    void ShowPageReply(const QByteArray &body, qint64 perPage, qint64 page);

    // The page request of the criteria and pager as they stand.
    TNetPartsPageRequest PageRequest(qint64 perPage, qint64 page) const;

    // Starts the timed publication of the stored hosted account with these values; ends the
    // action with a box when the account is not stored.
    void AutoRunPublish(int IntervalPeriod, const QString &CompNo, const QString &StockNo,
                        bool FlagExistsPriceFromConfig, int SyncPlatPriceType, int SyncCirclePriceType,
                        int SyncStockAmountType, double SyncPlatPriceRate, double SyncCirclePriceRate,
                        const QString &PlatPriceField, const QString &CirclePriceField);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormCreate();
    // Fills the warehouse list from the service; false when the request or its reply failed.
    bool LoadStockList(const QString &compNo);
    QString accountUrl(const QString &path) const;
    TRowStateChanged showRowState() const;

    TStagingDatabase fDConnectionTemp;
};
