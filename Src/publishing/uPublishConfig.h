#pragma once

#include "uDataSyncConfig.h"

#include <QDialog>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The values that pass from the timed-publication dialog through AutoRunPublish into the
// thread, in the parameter order of AutoRunPublish.
struct TAutoPublishSettings {
    int IntervalPeriod = 0; // ms
    QString CompNo;
    QString StockNo; // empty: all warehouses
    bool FlagExistsPriceFromConfig = false;
    int SyncPlatPriceType = 0;
    int SyncCirclePriceType = 0;
    int SyncStockAmountType = 0;
    double SyncPlatPriceRate = 0;
    double SyncCirclePriceRate = 0;
    QString PlatPriceField;
    QString CirclePriceField;

    bool operator==(const TAutoPublishSettings &) const = default;
};

// The twelve periods, index 1 to 12.
struct TPublishInterval {
    const char *panel;
    const char *radio;
    const char *caption;
    int milliseconds;
};
const QList<TPublishInterval> &PublishIntervalTable();

// A panel whose click anywhere (outside its radio button too) chooses its period.
class TIntervalPanel : public QFrame
{
    Q_OBJECT
public:
    using QFrame::QFrame;
signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// "自动发布": how the search window republishes its published parts in the background.
class TFrmPublishConfig : public QDialog, public TPriceStockRows
{
    Q_OBJECT
public:
    explicit TFrmPublishConfig(QWidget *owner = nullptr);

    // Set by the caller before showing; the period selection changes it.
    int IntervalPeriodIndex = 2;
    // Result fields, valid after OK.
    int IntervalPeriod = 0;
    QString ConfigCompNo;
    QString ConfigStockNo;
    bool FlagExistsPriceFromConfig = false;
    int SyncPlatPriceType = 0;
    int SyncCirclePriceType = 0;
    int SyncStockAmountType = 0;
    double SyncPlatPriceRate = 0;
    double SyncCirclePriceRate = 0;
    QString PlatPriceField;
    QString CirclePriceField;

    TAutoPublishSettings Settings() const;

    QComboBox *rzCmbStockFromConfig = nullptr;
    QLabel *RzLabelPriceFrom = nullptr;
    QComboBox *rzCmbPriceFromConfig = nullptr;
    QPushButton *rzBmpBtnOk = nullptr;
    QPushButton *rzBmpBtnSaveConfig = nullptr;
    QPushButton *rzBmpBtnCancel = nullptr;
    // Index 0 is period 1.
    QList<TIntervalPanel *> IntervalPanels;
    QList<QRadioButton *> IntervalRadios;

    // Checks exactly the radio button whose Tag is `index` (the default period's for an index
    // outside 1..12) and highlights the panels.
    void ShowIntervalIndex(int index);
    // The border colour of the panel of period `index` (1..12).
    QColor PanelBorderColor(int index) const;

    void rzPanelTenMinuteClick(TIntervalPanel *panel);
    void rzRdBtnTenMinuteClick(QRadioButton *radio);
    void rzBmpBtnSaveConfigClick();
    void rzBmpBtnOkClick();

protected:
    void rzNumEdtPlatPriceRateKeyPress(QLineEdit *edit, QChar &key);

private:
    void highlightIntervals();

    QList<QColor> m_borders;
};

// The source lists a search window hands to the dialog: warehouses (names, codes, the
// window's selection) and, when the source has them, price companies.
struct TPublishSourceLists {
    QStringList StockAmountFromItems;
    QStringList StockAmountFromValues;
    int StockAmountFromItemIndex = -1;
    bool FlagExistsPriceItems = false;
    QStringList PriceFromItems;
    QStringList PriceFromValues;
    int PriceFromItemIndex = -1;
};

// Prepares the dialog for showing: copies the lists (hides the price source when there is
// none) and preselects the period stored last ("UserConfig", "IntervalPeriodIndex", default 2).
void FillPublishConfig(TFrmPublishConfig &dialog, const TPublishSourceLists &lists);

// The dialog while a search window's command shows it.
extern QPointer<TFrmPublishConfig> FrmPublishConfig;

inline const QString AutoPublishRunningText = QStringLiteral("自动发布已经开启，您不能重复开启！");
