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

// What a price row says: shown with its rate and field, or hidden (rate 0, no field).
struct TPriceChoice {
    int type = 0;
    double rate = 0;
    QString field;
};

// The two price rows and the stock row of the upload options and of the timed-publication
// dialog, with their handlers.
class TPriceStockRows
{
public:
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

protected:
    // Each adds its row's controls to `line` as children of `parent`; the hide choices start
    // hidden.
    void AddPlatPriceRow(QWidget *parent, QHBoxLayout *line);
    void AddCirclePriceRow(QWidget *parent, QHBoxLayout *line);
    void AddStockAmountRow(QWidget *parent, QHBoxLayout *line);
    // The price choices' handlers, ended with `context`.
    void ConnectPriceRows(QObject *context);
    // Every shown rate a finite number above 0; else the warning, the focus on that rate, and
    // false.
    bool PriceRatesValid() const;
    TPriceChoice PlatPriceChoice() const;
    TPriceChoice CirclePriceChoice() const;

    // A rate edit is open while its price shows; closed, it is back at "1.0".
    void rzRdBtnPlatPriceClick();
    void rzRdBtnPlatPriceHideClick();
    void rzRdBtnCirclePriceClick();
    void rzRdBtnCirclePriceHideClick();
};

// "发布配置": the upload options for one manual upload.
class TFrmDataSyncConfig : public QDialog, public TPriceStockRows
{
    Q_OBJECT
public:
    explicit TFrmDataSyncConfig(QWidget *owner = nullptr);

    // Read field by field from the controls.
    TSyncOptions SyncOptions() const;

    QRadioButton *rzRdBtnOnlySync = nullptr;
    QRadioButton *rzRdBtnSyncAndShelfToUp = nullptr;
    QPushButton *rzBmpBtnOk = nullptr;
    QPushButton *rzBmpBtnCancel = nullptr;

private:
    void rzNumEdtCirclePriceRateKeyPress(QLineEdit *edit, QChar &key);
    void rzBmpBtnOkClick();
};

// A rate edit's text read as a number with the process's number format; an ActionError when
// it is no number (a number beyond the range of a double reads as infinity).
double RateFromText(const QString &text);
// Whether a rate edit's text is a finite number above 0; an ActionError when it is no number.
bool RateIsValid(const QString &text);
