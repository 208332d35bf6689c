/*
 * Builds the publication options dialog and checks its input. The dialog has a row for the
 * operation type, two price rows that each hold a show button, a price-field combo, a rate edit
 * and a hidden hide button, and a stock row. TPriceStockRows builds the price and stock rows. It
 * enables a rate edit while its price is shown and resets it otherwise, checks the rates on OK,
 * and reads each row as a TPriceChoice. TRateKeyFilter passes each key typed into the rate edits
 * to a handler, and the handler can swallow the key. SyncOptions collects the choices into
 * TSyncOptions after the dialog was accepted.
 */
#include "uDataSyncConfig.h"

#include "uBaseForm.h"
#include "uComboValue.h"
#include "uErrors.h"
#include "uMessageBox.h"
#include "uPublicFunction.h"
#include "uPublicStruct.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

bool RateEditAcceptsKey(const QString &text, QChar key)
{
    const ushort c = key.unicode();
    // Backspace (8) is always let through, so any text can still be shortened.
    if (c == 8)
        return true;
    if (c != '.' && !(c >= '0' && c <= '9'))
        return false;
    const int point = text.indexOf(QLatin1Char('.'));
    if (c == '.' && point >= 0)
        return false;
    // Once two digits follow the point, every further key is refused wherever the cursor is. For
    // example, "1.2" takes '5', but "1.25" refuses '3'.
    if (point >= 0 && text.size() - (point + 1) >= 2)
        return false;
    return true;
}

QChar TypedCharacter(const QKeyEvent *event)
{
    // Backspace is mapped to character 8 so that RateEditAcceptsKey can let it through.
    if (event->key() == Qt::Key_Backspace)
        return QChar(8);
    // Shortcuts made with Ctrl, Alt or Meta give a null key, so the filter passes them on without
    // asking the handler.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return QChar();
    const QString text = event->text();
    // Keys without exactly one printable character give a null key as well, so arrows, Delete and
    // Enter reach the edit unfiltered.
    if (text.size() != 1 || !text.front().isPrint())
        return QChar();
    return text.front();
}

TRateKeyFilter::TRateKeyFilter(KeyPressHandler handler, QObject *parent) : QObject(parent), m_handler(std::move(handler))
{
}

void TRateKeyFilter::attach(QLineEdit *edit)
{
    edit->installEventFilter(this);
}

bool TRateKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    auto *edit = qobject_cast<QLineEdit *>(watched);
    if (edit && event->type() == QEvent::KeyPress) {
        QChar key = TypedCharacter(static_cast<QKeyEvent *>(event));
        if (!key.isNull()) {
            // The handler gets the key by reference. Clearing it swallows the key press. Otherwise
            // the event goes on to the edit.
            m_handler(edit, key);
            if (key.isNull())
                return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

double RateFromText(const QString &text)
{
    bool ok = false;
    // The current locale's decimal separator is used.
    const double value = QLocale().toDouble(TrimText(text), &ok);
    // a number too large for a double is a number all the same: the rate check refuses it
    if (!ok && !std::isinf(value))
        throw NotANumberError(text);
    return value;
}

bool RateIsValid(const QString &text)
{
    const double rate = RateFromText(text);
    // Zero, negative, infinite and NaN rates are refused. Text that is no number throws instead of
    // returning false.
    return std::isfinite(rate) && rate > 0;
}

namespace {

const QString InitialRateText = QStringLiteral("1.0");

QWidget *groupRow(QVBoxLayout *outer, const QString &labelText, const QString &panelName)
{
    // Callers cast panel->layout() to QHBoxLayout and add their widgets after the label, which
    // relies on the layout made here.
    auto *panel = new QWidget;
    panel->setObjectName(panelName);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(labelText);
    label->setMinimumWidth(80);
    row->addWidget(label);
    outer->addWidget(panel);
    return panel;
}

QRadioButton *radio(QWidget *parent, QHBoxLayout *line, const QString &name, const QString &caption, bool checked,
                    bool visible = true)
{
    // Radio buttons that share a parent are mutually exclusive. So each panel's visible show
    // button and its invisible hide button act as one choice, and checking one unchecks the other.
    auto *b = new QRadioButton(caption, parent);
    b->setObjectName(name);
    b->setChecked(checked);
    line->addWidget(b);
    b->setVisible(visible);
    return b;
}

QRadioButton *radio(QWidget *panel, const QString &name, const QString &caption, bool checked)
{
    return radio(panel, static_cast<QHBoxLayout *>(panel->layout()), name, caption, checked);
}

QComboBox *priceCombo(QWidget *parent, QHBoxLayout *line, const QString &name)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(name);
    // Item i has the caption 价格i and the value SalePrice1 to SalePrice5. The value is the field
    // name that priceChoice returns.
    for (int i = 1; i <= 5; ++i)
        Combo::AddItem(combo, QStringLiteral("价格%1").arg(i), QStringLiteral("SalePrice%1").arg(i));
    combo->setCurrentIndex(0);
    line->addWidget(combo);
    // The "*" label sits between the combo and the rate edit, so the row reads as field times
    // rate.
    line->addWidget(new QLabel(QStringLiteral("*"), parent));
    return combo;
}

QLineEdit *rateEdit(QWidget *parent, QHBoxLayout *line, const QString &name)
{
    auto *edit = new QLineEdit(InitialRateText, parent);
    edit->setObjectName(name);
    edit->setMaximumWidth(90);
    edit->setAlignment(Qt::AlignRight);
    line->addWidget(edit);
    return edit;
}

} // namespace

// ---- the price and stock rows ---------------------------------------------------------------

namespace
{

void openRateEdit(QLineEdit *rate, bool open)
{
    // A closed edit goes back to 1.0, so reopening it never brings back a rate the hidden choice
    // left behind.
    rate->setEnabled(open);
    if (!open)
        rate->setText(InitialRateText);
}

TPriceChoice priceChoice(const QRadioButton *show, const QLineEdit *rate, const QComboBox *field)
{
    // A hidden price sends rate 0 and no field.
    if (!show->isChecked())
        return {ShowTypeHide, 0, QString()};
    TPriceChoice c;
    c.type = ShowTypeShow;
    // May throw NotANumberError. PriceRatesValid runs first, on OK.
    c.rate = RateFromText(rate->text());
    c.field = Combo::ValueAt(field, field->currentIndex());
    return c;
}

} // namespace

void TPriceStockRows::AddPlatPriceRow(QWidget *parent, QHBoxLayout *line)
{
    rzRdBtnPlatPrice = radio(parent, line, QStringLiteral("rzRdBtnPlatPrice"), QString(), true);
    rzCmbPlatPrice = priceCombo(parent, line, QStringLiteral("rzCmbPlatPrice"));
    rzNumEdtPlatPriceRate = rateEdit(parent, line, QStringLiteral("rzNumEdtPlatPriceRate"));
    rzRdBtnPlatPriceHide =
        radio(parent, line, QStringLiteral("rzRdBtnPlatPriceHide"), QStringLiteral("隐藏价格"), false, false);
}

void TPriceStockRows::AddCirclePriceRow(QWidget *parent, QHBoxLayout *line)
{
    rzRdBtnCirclePrice = radio(parent, line, QStringLiteral("rzRdBtnCirclePrice"), QString(), true);
    rzCmbCirclePrice = priceCombo(parent, line, QStringLiteral("rzCmbCirclePrice"));
    rzNumEdtCirclePriceRate = rateEdit(parent, line, QStringLiteral("rzNumEdtCirclePriceRate"));
    rzRdBtnCirclePriceHide =
        radio(parent, line, QStringLiteral("rzRdBtnCirclePriceHide"), QStringLiteral("隐藏价格"), false, false);
}

void TPriceStockRows::AddStockAmountRow(QWidget *parent, QHBoxLayout *line)
{
    // The stock row has no rate or field, only whether the real stock is shown.
    rzRdBtnStockAmount = radio(parent, line, QStringLiteral("rzRdBtnStockAmount"), QStringLiteral("真实库存"), true);
    rzRdBtnStockAmountHide =
        radio(parent, line, QStringLiteral("rzRdBtnStockAmountHide"), QStringLiteral("隐藏库存"), false, false);
}

void TPriceStockRows::ConnectPriceRows(QObject *context)
{
    // toggled fires on both check and uncheck, and each slot reads its own button's state again.
    // So the first of each pair is enough to open or close the rate edit.
    QObject::connect(rzRdBtnPlatPrice, &QRadioButton::toggled, context, [this] { rzRdBtnPlatPriceClick(); });
    QObject::connect(rzRdBtnPlatPriceHide, &QRadioButton::toggled, context, [this] { rzRdBtnPlatPriceHideClick(); });
    QObject::connect(rzRdBtnCirclePrice, &QRadioButton::toggled, context, [this] { rzRdBtnCirclePriceClick(); });
    QObject::connect(rzRdBtnCirclePriceHide, &QRadioButton::toggled, context,
                     [this] { rzRdBtnCirclePriceHideClick(); });
}

bool TPriceStockRows::PriceRatesValid() const
{
    // Only a shown price has its rate checked. The platform row is checked before the circle row,
    // and the first failure warns, focuses its edit and stops.
    if (rzRdBtnPlatPrice->isChecked() && !RateIsValid(rzNumEdtPlatPriceRate->text())) {
        Msg::Warning(QStringLiteral("平台价格倍率必须大于0！"));
        rzNumEdtPlatPriceRate->setFocus();
        return false;
    }
    if (rzRdBtnCirclePrice->isChecked() && !RateIsValid(rzNumEdtCirclePriceRate->text())) {
        Msg::Warning(QStringLiteral("圈内价格倍率必须大于0！"));
        rzNumEdtCirclePriceRate->setFocus();
        return false;
    }
    return true;
}

TPriceChoice TPriceStockRows::PlatPriceChoice() const
{
    return priceChoice(rzRdBtnPlatPrice, rzNumEdtPlatPriceRate, rzCmbPlatPrice);
}

TPriceChoice TPriceStockRows::CirclePriceChoice() const
{
    return priceChoice(rzRdBtnCirclePrice, rzNumEdtCirclePriceRate, rzCmbCirclePrice);
}

void TPriceStockRows::rzRdBtnPlatPriceClick()
{
    openRateEdit(rzNumEdtPlatPriceRate, rzRdBtnPlatPrice->isChecked());
}

void TPriceStockRows::rzRdBtnPlatPriceHideClick()
{
    openRateEdit(rzNumEdtPlatPriceRate, !rzRdBtnPlatPriceHide->isChecked());
}

void TPriceStockRows::rzRdBtnCirclePriceClick()
{
    openRateEdit(rzNumEdtCirclePriceRate, rzRdBtnCirclePrice->isChecked());
}

void TPriceStockRows::rzRdBtnCirclePriceHideClick()
{
    openRateEdit(rzNumEdtCirclePriceRate, !rzRdBtnCirclePriceHide->isChecked());
}

// ---- the dialog -------------------------------------------------------------------------------

TFrmDataSyncConfig::TFrmDataSyncConfig(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FrmDataSyncConfig"));
    setWindowTitle(QStringLiteral("发布配置"));
    setModal(true);
    CentreOnScreenWhenShown(this);
    auto *outer = new QVBoxLayout(this);

    QWidget *op = groupRow(outer, QStringLiteral("操作类型："), QStringLiteral("rzPanelSyncType"));
    rzRdBtnOnlySync = radio(op, QStringLiteral("rzRdBtnOnlySync"), QStringLiteral("只同步不上架"), true);
    rzRdBtnSyncAndShelfToUp = radio(op, QStringLiteral("rzRdBtnSyncAndShelfToUp"), QStringLiteral("同步并上架"), false);
    static_cast<QHBoxLayout *>(op->layout())->addStretch();

    QWidget *plat = groupRow(outer, QStringLiteral("平台价格："), QStringLiteral("rzPanelPlatPrice"));
    auto *platLine = static_cast<QHBoxLayout *>(plat->layout());
    // The price rows are built before the key filter and the connections below, because those use
    // the edit and button pointers the rows create.
    AddPlatPriceRow(plat, platLine);
    platLine->addStretch();

    QWidget *circle = groupRow(outer, QStringLiteral("圈内价格："), QStringLiteral("rzPanelCirclePrice"));
    auto *circleLine = static_cast<QHBoxLayout *>(circle->layout());
    AddCirclePriceRow(circle, circleLine);
    circleLine->addStretch();

    QWidget *stock = groupRow(outer, QStringLiteral("上架库存："), QStringLiteral("rzPanelStockAmount"));
    auto *stockLine = static_cast<QHBoxLayout *>(stock->layout());
    AddStockAmountRow(stock, stockLine);
    stockLine->addStretch();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    rzBmpBtnOk = new QPushButton(QStringLiteral("确认"), this);
    rzBmpBtnOk->setObjectName(QStringLiteral("rzBmpBtnOk"));
    rzBmpBtnCancel = new QPushButton(QStringLiteral("取消"), this);
    rzBmpBtnCancel->setObjectName(QStringLiteral("rzBmpBtnCancel"));
    for (QPushButton *b : {rzBmpBtnOk, rzBmpBtnCancel}) {
        // Without auto-default, Enter in a rate edit does not press OK.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    outer->addLayout(buttons);

    // One filter serves both rate edits. The handler checks the key against the text of whichever
    // edit received it.
    auto *keyFilter = new TRateKeyFilter(
        [this](QLineEdit *edit, QChar &key) { rzNumEdtCirclePriceRateKeyPress(edit, key); }, this);
    keyFilter->attach(rzNumEdtPlatPriceRate);
    keyFilter->attach(rzNumEdtCirclePriceRate);

    // RunHandler reports errors thrown by the click, such as NotANumberError when a rate cannot be
    // read.
    connect(rzBmpBtnOk, &QPushButton::clicked, this, [this] { RunHandler([this] { rzBmpBtnOkClick(); }); });
    connect(rzBmpBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    ConnectPriceRows(this);
}

void TFrmDataSyncConfig::rzNumEdtCirclePriceRateKeyPress(QLineEdit *edit, QChar &key)
{
    // A refused key is cleared, and the filter then swallows the key press.
    if (!RateEditAcceptsKey(edit->text(), key))
        key = QChar();
}

void TFrmDataSyncConfig::rzBmpBtnOkClick()
{
    if (PriceRatesValid())
        accept();
}

TSyncOptions TFrmDataSyncConfig::SyncOptions() const
{
    // Reads the widgets at call time, so the results follow the last state of the dialog. The
    // rates are parsed again here.
    TSyncOptions o;
    o.SyncType = rzRdBtnOnlySync->isChecked() ? SyncTypeOnlySync : SyncTypeSyncAndShelfToUp;
    const TPriceChoice plat = PlatPriceChoice();
    o.SyncPlatPriceType = plat.type;
    o.SyncPlatPriceRate = plat.rate;
    o.PlatPriceField = plat.field;
    const TPriceChoice circle = CirclePriceChoice();
    o.SyncCirclePriceType = circle.type;
    o.SyncCirclePriceRate = circle.rate;
    o.CirclePriceField = circle.field;
    o.SyncStockAmountType = rzRdBtnStockAmount->isChecked() ? ShowTypeShow : ShowTypeHide;
    return o;
}
