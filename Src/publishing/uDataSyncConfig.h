#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The choices of one manual upload, read from the options dialog after it closed with OK.
struct TSyncOptions
{
    int SyncType = 0;
    int SyncPlatPriceType = 0;
    double SyncPlatPriceRate = 1.0;
    QString PlatPriceField;
    int SyncCirclePriceType = 0;
    double SyncCirclePriceRate = 1.0;
    QString CirclePriceField;
    int SyncStockAmountType = 0;

    bool operator==(const TSyncOptions &) const = default;
};

// The key filter of the rate edits: whether `key`, typed into an edit whose whole text is
// `text`, is accepted (character code 8 is Backspace).
bool RateEditAcceptsKey(const QString &text, QChar key);

// "发布配置": the upload options for one manual upload.
class TFrmDataSyncConfig : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmDataSyncConfig(QWidget *owner = nullptr);

    // Read field by field from the controls.
    TSyncOptions SyncOptions() const;

    QRadioButton *rzRdBtnOnlySync = nullptr;
    QRadioButton *rzRdBtnSyncAndShelfToUp = nullptr;
    QRadioButton *rzRdBtnPlatPrice = nullptr;
    QComboBox *rzCmbPlatPrice = nullptr;
    QLineEdit *rzNumEdtPlatPriceRate = nullptr;
    QRadioButton *rzRdBtnPlatPriceHide = nullptr;
    QRadioButton *rzRdBtnCirclePrice = nullptr;
    QComboBox *rzCmbCirclePrice = nullptr;
    QLineEdit *rzNumEdtCirclePriceRate = nullptr;
    QRadioButton *rzRdBtnCirclePriceHide = nullptr;
    QRadioButton *rzRdBtnStockAmount = nullptr;
    QRadioButton *rzRdBtnStockAmountHide = nullptr;
    QPushButton *rzBmpBtnOk = nullptr;
    QPushButton *rzBmpBtnCancel = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rzNumEdtCirclePriceRateKeyPress(QLineEdit *edit, QChar &key);
    void rzBmpBtnOkClick();
    void rzRdBtnPlatPriceClick();
    void rzRdBtnPlatPriceHideClick();
    void rzRdBtnCirclePriceClick();
    void rzRdBtnCirclePriceHideClick();
};

// A rate edit's text read as a number with the process's number format; an ActionError when
// it is no number.
double RateFromText(const QString &text);
