#include "uDataSyncConfig.h"

#include "uBaseForm.h"
#include "uComboValue.h"
#include "uErrors.h"
#include "uMessageBox.h"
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

bool RateEditAcceptsKey(const QString &text, QChar key)
{
    const ushort c = key.unicode();
    if (c == 8)
        return true;
    if (c != '.' && !(c >= '0' && c <= '9'))
        return false;
    const int point = text.indexOf(QLatin1Char('.'));
    if (c == '.' && point >= 0)
        return false;
    if (point >= 0 && text.size() - (point + 1) >= 2)
        return false;
    return true;
}

QChar TypedCharacter(const QKeyEvent *event)
{
    if (event->key() == Qt::Key_Backspace)
        return QChar(8);
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return QChar();
    const QString text = event->text();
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
    const double value = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        throw NotANumberError(text);
    return value;
}

namespace {

const QString InitialRateText = QStringLiteral("1.0");

QWidget *groupRow(QVBoxLayout *outer, const QString &labelText, const QString &panelName)
{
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

QRadioButton *radio(QWidget *panel, const QString &name, const QString &caption, bool checked, bool visible = true)
{
    auto *b = new QRadioButton(caption, panel);
    b->setObjectName(name);
    b->setChecked(checked);
    panel->layout()->addWidget(b);
    b->setVisible(visible);
    return b;
}

QComboBox *priceCombo(QWidget *panel, const QString &name)
{
    auto *combo = new QComboBox(panel);
    combo->setObjectName(name);
    for (int i = 1; i <= 5; ++i)
        Combo::AddItem(combo, QStringLiteral("价格%1").arg(i), QStringLiteral("SalePrice%1").arg(i));
    combo->setCurrentIndex(0);
    panel->layout()->addWidget(combo);
    panel->layout()->addWidget(new QLabel(QStringLiteral("*"), panel));
    return combo;
}

QLineEdit *rateEdit(QWidget *panel, const QString &name)
{
    auto *edit = new QLineEdit(InitialRateText, panel);
    edit->setObjectName(name);
    edit->setMaximumWidth(90);
    edit->setAlignment(Qt::AlignRight);
    panel->layout()->addWidget(edit);
    return edit;
}

} // namespace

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
    rzRdBtnPlatPrice = radio(plat, QStringLiteral("rzRdBtnPlatPrice"), QString(), true);
    rzCmbPlatPrice = priceCombo(plat, QStringLiteral("rzCmbPlatPrice"));
    rzNumEdtPlatPriceRate = rateEdit(plat, QStringLiteral("rzNumEdtPlatPriceRate"));
    rzRdBtnPlatPriceHide = radio(plat, QStringLiteral("rzRdBtnPlatPriceHide"), QStringLiteral("隐藏价格"), false, false);
    static_cast<QHBoxLayout *>(plat->layout())->addStretch();

    QWidget *circle = groupRow(outer, QStringLiteral("圈内价格："), QStringLiteral("rzPanelCirclePrice"));
    rzRdBtnCirclePrice = radio(circle, QStringLiteral("rzRdBtnCirclePrice"), QString(), true);
    rzCmbCirclePrice = priceCombo(circle, QStringLiteral("rzCmbCirclePrice"));
    rzNumEdtCirclePriceRate = rateEdit(circle, QStringLiteral("rzNumEdtCirclePriceRate"));
    rzRdBtnCirclePriceHide =
        radio(circle, QStringLiteral("rzRdBtnCirclePriceHide"), QStringLiteral("隐藏价格"), false, false);
    static_cast<QHBoxLayout *>(circle->layout())->addStretch();

    QWidget *stock = groupRow(outer, QStringLiteral("上架库存："), QStringLiteral("rzPanelStockAmount"));
    rzRdBtnStockAmount = radio(stock, QStringLiteral("rzRdBtnStockAmount"), QStringLiteral("真实库存"), true);
    rzRdBtnStockAmountHide =
        radio(stock, QStringLiteral("rzRdBtnStockAmountHide"), QStringLiteral("隐藏库存"), false, false);
    static_cast<QHBoxLayout *>(stock->layout())->addStretch();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    rzBmpBtnOk = new QPushButton(QStringLiteral("确认"), this);
    rzBmpBtnOk->setObjectName(QStringLiteral("rzBmpBtnOk"));
    rzBmpBtnCancel = new QPushButton(QStringLiteral("取消"), this);
    rzBmpBtnCancel->setObjectName(QStringLiteral("rzBmpBtnCancel"));
    for (QPushButton *b : {rzBmpBtnOk, rzBmpBtnCancel}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    outer->addLayout(buttons);

    auto *keyFilter = new TRateKeyFilter(
        [this](QLineEdit *edit, QChar &key) { rzNumEdtCirclePriceRateKeyPress(edit, key); }, this);
    keyFilter->attach(rzNumEdtPlatPriceRate);
    keyFilter->attach(rzNumEdtCirclePriceRate);

    connect(rzBmpBtnOk, &QPushButton::clicked, this, [this] { RunHandler([this] { rzBmpBtnOkClick(); }); });
    connect(rzBmpBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(rzRdBtnPlatPrice, &QRadioButton::toggled, this, [this] { rzRdBtnPlatPriceClick(); });
    connect(rzRdBtnPlatPriceHide, &QRadioButton::toggled, this, [this] { rzRdBtnPlatPriceHideClick(); });
    connect(rzRdBtnCirclePrice, &QRadioButton::toggled, this, [this] { rzRdBtnCirclePriceClick(); });
    connect(rzRdBtnCirclePriceHide, &QRadioButton::toggled, this, [this] { rzRdBtnCirclePriceHideClick(); });
}

void TFrmDataSyncConfig::rzNumEdtCirclePriceRateKeyPress(QLineEdit *edit, QChar &key)
{
    if (!RateEditAcceptsKey(edit->text(), key))
        key = QChar();
}

void TFrmDataSyncConfig::rzBmpBtnOkClick()
{
    if (rzRdBtnPlatPrice->isChecked() && RateFromText(rzNumEdtPlatPriceRate->text()) <= 0) {
        Msg::Warning(QStringLiteral("平台价格倍率必须大于0！"));
        rzNumEdtPlatPriceRate->setFocus();
        return;
    }
    if (rzRdBtnCirclePrice->isChecked() && RateFromText(rzNumEdtCirclePriceRate->text()) <= 0) {
        Msg::Warning(QStringLiteral("圈内价格倍率必须大于0！"));
        rzNumEdtCirclePriceRate->setFocus();
        return;
    }
    accept();
}

void TFrmDataSyncConfig::rzRdBtnPlatPriceClick()
{
    rzNumEdtPlatPriceRate->setEnabled(rzRdBtnPlatPrice->isChecked());
    if (!rzRdBtnPlatPrice->isChecked())
        rzNumEdtPlatPriceRate->setText(InitialRateText);
}

void TFrmDataSyncConfig::rzRdBtnPlatPriceHideClick()
{
    rzNumEdtPlatPriceRate->setEnabled(!rzRdBtnPlatPriceHide->isChecked());
    if (rzRdBtnPlatPriceHide->isChecked())
        rzNumEdtPlatPriceRate->setText(InitialRateText);
}

void TFrmDataSyncConfig::rzRdBtnCirclePriceClick()
{
    rzNumEdtCirclePriceRate->setEnabled(rzRdBtnCirclePrice->isChecked());
    if (!rzRdBtnCirclePrice->isChecked())
        rzNumEdtCirclePriceRate->setText(InitialRateText);
}

void TFrmDataSyncConfig::rzRdBtnCirclePriceHideClick()
{
    rzNumEdtCirclePriceRate->setEnabled(!rzRdBtnCirclePriceHide->isChecked());
    if (rzRdBtnCirclePriceHide->isChecked())
        rzNumEdtCirclePriceRate->setText(InitialRateText);
}

TSyncOptions TFrmDataSyncConfig::SyncOptions() const
{
    TSyncOptions o;
    o.SyncType = rzRdBtnOnlySync->isChecked() ? SyncTypeOnlySync : SyncTypeSyncAndShelfToUp;
    o.SyncPlatPriceType = rzRdBtnPlatPrice->isChecked() ? ShowTypeShow : ShowTypeHide;
    o.SyncPlatPriceRate = o.SyncPlatPriceType == ShowTypeShow ? RateFromText(rzNumEdtPlatPriceRate->text()) : 0;
    o.PlatPriceField =
        o.SyncPlatPriceType == ShowTypeShow ? Combo::ValueAt(rzCmbPlatPrice, rzCmbPlatPrice->currentIndex()) : QString();
    o.SyncCirclePriceType = rzRdBtnCirclePrice->isChecked() ? ShowTypeShow : ShowTypeHide;
    o.SyncCirclePriceRate =
        o.SyncCirclePriceType == ShowTypeShow ? RateFromText(rzNumEdtCirclePriceRate->text()) : 0;
    o.CirclePriceField = o.SyncCirclePriceType == ShowTypeShow
                             ? Combo::ValueAt(rzCmbCirclePrice, rzCmbCirclePrice->currentIndex())
                             : QString();
    o.SyncStockAmountType = rzRdBtnStockAmount->isChecked() ? ShowTypeShow : ShowTypeHide;
    return o;
}
