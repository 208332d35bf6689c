#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QComboBox;
class QHBoxLayout;
class QKeyEvent;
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

// The character a key press types into an edit; none (null) for a key that types nothing:
// Tab, Esc, Return, Delete, the caret keys and shortcuts with Ctrl, Alt or Meta. Backspace
// gives character 8.
QChar TypedCharacter(const QKeyEvent *event);

// The key filter of the rate edits (here and in the timed-publication dialog) as an event
// filter: each typed character goes to the dialog's key handler, which may clear it to refuse
// it; navigation and editing keys work as in any edit.
class TRateKeyFilter : public QObject
{
public:
    using KeyPressHandler = std::function<void(QLineEdit *edit, QChar &key)>;
    explicit TRateKeyFilter(KeyPressHandler handler, QObject *parent = nullptr);
    void attach(QLineEdit *edit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KeyPressHandler m_handler;
};

// A price row of the upload options and of the timed-publication dialog: show the price
// (its field and rate) or hide it.
struct TPriceRow {
    QRadioButton *show = nullptr;
    QComboBox *field = nullptr;
    QLineEdit *rate = nullptr;
    QRadioButton *hide = nullptr;
};
// Adds the controls of a price row to `line` as children of `parent`, named "rzRdBtn<name>",
// "rzCmb<name>", "rzNumEdt<name>Rate" and "rzRdBtn<name>Hide" (which starts hidden).
TPriceRow AddPriceRow(QWidget *parent, QHBoxLayout *line, const QString &name);
// Adds the stock row's choices "rzRdBtnStockAmount" and "rzRdBtnStockAmountHide" (hidden).
void AddStockRow(QWidget *parent, QHBoxLayout *line, QRadioButton *&show, QRadioButton *&hide);
// A rate edit is open while its price shows; closed, it is back at "1.0".
void OpenRateEdit(QLineEdit *rate, bool open);

// What a price row says: shown with its rate and field, or hidden (rate 0, no field).
struct TPriceChoice {
    int type = 0;
    double rate = 0;
    QString field;
};
TPriceChoice ReadPriceRow(const TPriceRow &row);
// Every shown rate above 0; else the warning, the focus on that rate, and false.
bool PriceRatesValid(const TPriceRow &plat, const TPriceRow &circle);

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

private:
    void rzNumEdtCirclePriceRateKeyPress(QLineEdit *edit, QChar &key);
    void rzBmpBtnOkClick();
    void rzRdBtnPlatPriceClick();
    void rzRdBtnPlatPriceHideClick();
    void rzRdBtnCirclePriceClick();
    void rzRdBtnCirclePriceHideClick();

    TPriceRow m_platRow, m_circleRow;
};

// A rate edit's text read as a number with the process's number format; an ActionError when
// it is no number.
double RateFromText(const QString &text);
