/*
 * Builds and runs the timed-publication dialog: the stock and price source combos, the price and
 * stock rows shared with the upload options, and one clickable panel per entry of
 * PublishIntervalTable. FillPublishConfig fills the combos and preselects the stored period before
 * the dialog is shown. Clicking a panel or its radio button checks only that period, and
 * highlightIntervals then repaints every border and records IntervalPeriodIndex. OK checks the
 * sources and rates, asks for confirmation, stores the period and copies the choices into the
 * result fields that Settings() packs. Save stores only the period.
 */
#include "uPublishConfig.h"

#include "uBaseForm.h"
#include "uComboValue.h"
#include "uDataSyncConfig.h"
#include "uMessageBox.h"
#include "uPublicFunction.h"
#include "uPublicStruct.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QVBoxLayout>

// QPointer reads as null once the dialog is destroyed, so callers test it before use.
QPointer<TFrmPublishConfig> FrmPublishConfig;

const QList<TPublishInterval> &PublishIntervalTable()
{
    // Built once on first call. Period n in the dialog is table[n - 1], and each millisecond count
    // matches its caption, e.g. 600000 ms for "10分钟".
    static const QList<TPublishInterval> table = {
        {"rzPanelTenMinute", "rzRdBtnTenMinute", "10分钟", 600000},
        {"rzPanelThirtyMinute", "rzRdBtnThirtyMinute", "30分钟", 1800000},
        {"rzPanelOneHour", "rzRdBtnOneHour", "1小时", 3600000},
        {"rzPanelTwoHour", "rzRdBtnTwoHour", "2小时", 7200000},
        {"rzPanelThreeHour", "rzRdBtnThreeHour", "3小时", 10800000},
        {"rzPanelFourHour", "rzRdBtnFourHour", "4小时", 14400000},
        {"rzPanelFiveHour", "rzRdBtnFiveHour", "5小时", 18000000},
        {"rzPanelSixHour", "rzRdBtnSixHour", "6小时", 21600000},
        {"rzPanelSevenHour", "rzRdBtnSevenHour", "7小时", 25200000},
        {"rzPanelEightHour", "rzRdBtnEightHour", "8小时", 28800000},
        {"rzPanelNineHour", "rzRdBtnNineHour", "9小时", 32400000},
        {"rzPanelTenHour", "rzRdBtnTenHour", "10小时", 36000000},
    };
    return table;
}

void TIntervalPanel::mouseReleaseEvent(QMouseEvent *event)
{
    // The base handler runs first. clicked is emitted only for a left-button release inside the
    // panel's rect, so pressing and then dragging out of the panel chooses nothing.
    QFrame::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

namespace
{

// Dynamic property that tags each panel and radio button with its 1-based period index.
const char *const TagProperty = "Tag";

// An index from outside (the settings file) that names no period reads as the default one.
int knownIntervalIndex(int index)
{
    // For example, 0 or 13 gives the default index, while 12 stays 12.
    return index >= 1 && index <= PublishIntervalTable().size() ? index : Config::DefaultIntervalPeriodIndex;
}

QHBoxLayout *row(QVBoxLayout *outer, const QString &labelText, QLabel **label = nullptr)
{
    auto *line = new QHBoxLayout;
    // The 80-pixel minimum width lines up the captions of all rows in one column.
    auto *l = new QLabel(labelText);
    l->setMinimumWidth(80);
    line->addWidget(l);
    // When `label` is given, the caption is also handed back so the caller can name or hide it.
    outer->addLayout(line);
    if (label)
        *label = l;
    return line;
}

QComboBox *listCombo(QWidget *parent, QHBoxLayout *line, const QString &name)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setMinimumWidth(220);
    line->addWidget(combo);
    // The trailing stretch keeps the combo on the left instead of filling the row.
    line->addStretch();
    return combo;
}

// The two choices of one row are exclusive between themselves only.
void pairUp(QObject *owner, QRadioButton *a, QRadioButton *b)
{
    // All row buttons share the `config` box as their parent, so they would otherwise be
    // auto-exclusive across all three rows. The group is parented to `owner` and is deleted with
    // it.
    auto *group = new QButtonGroup(owner);
    group->addButton(a);
    group->addButton(b);
}

} // namespace

TFrmPublishConfig::TFrmPublishConfig(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FrmPublishConfig"));
    setWindowTitle(QStringLiteral("自动发布"));
    setModal(true);
    CentreOnScreenWhenShown(this);
    auto *outer = new QVBoxLayout(this);

    auto *note = new QGroupBox(QStringLiteral("配置说明"), this);
    auto *noteLayout = new QVBoxLayout(note);
    for (const QString &text : {QStringLiteral("1、此功能只自动处理已同步、已上架配件的库存信息、价格信息。"),
                                QStringLiteral("2、开启自动发布后，程序不能退出。")}) {
        auto *l = new QLabel(text, note);
        l->setStyleSheet(QStringLiteral("color: red;"));
        noteLayout->addWidget(l);
    }
    outer->addWidget(note);

    auto *config = new QGroupBox(QStringLiteral("发布配置"), this);
    auto *configLayout = new QVBoxLayout(config);
    rzCmbStockFromConfig =
        listCombo(config, row(configLayout, QStringLiteral("库存来源：")), QStringLiteral("rzCmbStockFromConfig"));
    // The label is handed back so that FillPublishConfig can hide it together with the price
    // combo.
    QHBoxLayout *priceFrom = row(configLayout, QStringLiteral("价格来源："), &RzLabelPriceFrom);
    RzLabelPriceFrom->setObjectName(QStringLiteral("RzLabelPriceFrom"));
    rzCmbPriceFromConfig = listCombo(config, priceFrom, QStringLiteral("rzCmbPriceFromConfig"));

    QHBoxLayout *plat = row(configLayout, QStringLiteral("平台价格："));
    // Creates the row's buttons, so it has to run before pairUp uses them.
    AddPlatPriceRow(config, plat);
    plat->addStretch();
    pairUp(this, rzRdBtnPlatPrice, rzRdBtnPlatPriceHide);

    QHBoxLayout *circle = row(configLayout, QStringLiteral("圈内价格："));
    AddCirclePriceRow(config, circle);
    circle->addStretch();
    pairUp(this, rzRdBtnCirclePrice, rzRdBtnCirclePriceHide);

    QHBoxLayout *stock = row(configLayout, QStringLiteral("上架库存："));
    AddStockAmountRow(config, stock);
    stock->addStretch();
    pairUp(this, rzRdBtnStockAmount, rzRdBtnStockAmountHide);
    outer->addWidget(config);

    auto *periods = new QGroupBox(QStringLiteral("发布周期"), this);
    auto *grid = new QGridLayout(periods);
    const QList<TPublishInterval> &table = PublishIntervalTable();
    for (int i = 0; i < table.size(); ++i) {
        auto *panel = new TIntervalPanel(periods);
        panel->setObjectName(QString::fromLatin1(table[i].panel));
        // Tags are 1-based, matching the periods read from and written to the settings.
        panel->setProperty(TagProperty, i + 1);
        auto *inner = new QHBoxLayout(panel);
        inner->setContentsMargins(8, 6, 8, 6);
        auto *r = new QRadioButton(QString::fromUtf8(table[i].caption), panel);
        r->setObjectName(QString::fromLatin1(table[i].radio));
        r->setProperty(TagProperty, i + 1);
        // each radio button sits alone on its panel; the dialog keeps exactly one checked
        r->setAutoExclusive(false);
        inner->addWidget(r);
        inner->addStretch();
        // Six columns: 12 periods make two rows, e.g. i = 7 lands in row 1, column 1.
        grid->addWidget(panel, i / 6, i % 6);
        IntervalPanels << panel;
        IntervalRadios << r;
        // One colour per panel keeps m_borders the same length as IntervalRadios, which
        // highlightIntervals indexes by position.
        m_borders << QColor();
        // The two "TenMinute" handlers serve every period; each captures its own panel or button
        // so the handler knows which one was clicked.
        connect(panel, &TIntervalPanel::clicked, this, [this, panel] { rzPanelTenMinuteClick(panel); });
        connect(r, &QRadioButton::clicked, this, [this, r] { rzRdBtnTenMinuteClick(r); });
    }
    outer->addWidget(periods);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    rzBmpBtnOk = new QPushButton(QStringLiteral("开始运行"), this);
    rzBmpBtnOk->setObjectName(QStringLiteral("rzBmpBtnOk"));
    rzBmpBtnSaveConfig = new QPushButton(QStringLiteral("保存配置"), this);
    rzBmpBtnSaveConfig->setObjectName(QStringLiteral("rzBmpBtnSaveConfig"));
    rzBmpBtnCancel = new QPushButton(QStringLiteral("取消"), this);
    rzBmpBtnCancel->setObjectName(QStringLiteral("rzBmpBtnCancel"));
    for (QPushButton *b : {rzBmpBtnOk, rzBmpBtnSaveConfig, rzBmpBtnCancel}) {
        // Without auto-default, pressing Enter in a rate edit does not start the auto-publish.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    outer->addLayout(buttons);

    // Attached only after the price rows exist, because the rate edits are created there.
    auto *keyFilter =
        new TRateKeyFilter([this](QLineEdit *edit, QChar &key) { rzNumEdtPlatPriceRateKeyPress(edit, key); }, this);
    keyFilter->attach(rzNumEdtPlatPriceRate);
    keyFilter->attach(rzNumEdtCirclePriceRate);

    connect(rzBmpBtnOk, &QPushButton::clicked, this, [this] { RunHandler([this] { rzBmpBtnOkClick(); }); });
    connect(rzBmpBtnSaveConfig, &QPushButton::clicked, this,
            [this] { RunHandler([this] { rzBmpBtnSaveConfigClick(); }); });
    // Cancel leaves every result field as it was.
    connect(rzBmpBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    ConnectPriceRows(this);

    // Applies the default index 2 now that the buttons exist; FillPublishConfig later replaces it
    // with the stored one.
    ShowIntervalIndex(IntervalPeriodIndex);
}

TAutoPublishSettings TFrmPublishConfig::Settings() const
{
    // Positional aggregate initialisation: the order has to match TAutoPublishSettings field by
    // field. Swapping two fields of the same type would compile and pass silently wrong values.
    return {IntervalPeriod,      ConfigCompNo,        ConfigStockNo,       FlagExistsPriceFromConfig,
            SyncPlatPriceType,   SyncCirclePriceType, SyncStockAmountType, SyncPlatPriceRate,
            SyncCirclePriceRate, PlatPriceField,      CirclePriceField};
}

void TFrmPublishConfig::ShowIntervalIndex(int index)
{
    // Clamped first, so an unknown index from the settings file still leaves one period checked.
    index = knownIntervalIndex(index);
    IntervalPeriodIndex = index;
    for (QRadioButton *r : IntervalRadios)
        r->setChecked(r->property(TagProperty).toInt() == index);
    highlightIntervals();
}

QColor TFrmPublishConfig::PanelBorderColor(int index) const
{
    // `index` is 1-based; outside 1..12 the result is an invalid QColor.
    return index >= 1 && index <= m_borders.size() ? m_borders[index - 1] : QColor();
}

void TFrmPublishConfig::highlightIntervals()
{
    for (int i = 0; i < IntervalRadios.size(); ++i) {
        const bool on = IntervalRadios[i]->isChecked();
        // Red marks the checked period; the others take the button colour so they look unframed.
        // If nothing is checked, IntervalPeriodIndex keeps its last value.
        m_borders[i] = on ? QColor(Qt::red) : palette().color(QPalette::Button);
        IntervalPanels[i]->setStyleSheet(
            QStringLiteral("#%1 { border: 2px solid %2; }").arg(IntervalPanels[i]->objectName(), m_borders[i].name()));
        if (on)
            IntervalPeriodIndex = i + 1;
    }
}

void TFrmPublishConfig::rzPanelTenMinuteClick(TIntervalPanel *panel)
{
    for (int i = 0; i < IntervalRadios.size(); ++i)
        IntervalRadios[i]->setChecked(IntervalPanels[i]->objectName() == panel->objectName());
    highlightIntervals();
}

void TFrmPublishConfig::rzRdBtnTenMinuteClick(QRadioButton *radio)
{
    // Because the buttons are not auto-exclusive, clicking the checked one unchecks it. This loop
    // checks it again, so one period always stays checked.
    for (QRadioButton *r : IntervalRadios)
        r->setChecked(r->objectName() == radio->objectName());
    highlightIntervals();
}

void TFrmPublishConfig::rzNumEdtPlatPriceRateKeyPress(QLineEdit *edit, QChar &key)
{
    // A null key tells TRateKeyFilter to drop the keystroke.
    if (!RateEditAcceptsKey(edit->text(), key))
        key = QChar();
}

void TFrmPublishConfig::rzBmpBtnSaveConfigClick()
{
    // Only the period is saved; the sources and price choices are not stored.
    WriteConfigInteger(Config::SectionUser, Config::KeyIntervalPeriodIndex, knownIntervalIndex(IntervalPeriodIndex));
    Msg::Information(QStringLiteral("保存成功！"));
}

void TFrmPublishConfig::rzBmpBtnOkClick()
{
    // Each early return below leaves the settings and result fields untouched.
    if (GlobalTimerThread) {
        Msg::Box(Msg::CaptionHint, AutoPublishRunningText);
        return;
    }
    if (TrimText(rzCmbStockFromConfig->currentText()).isEmpty()) {
        Msg::Box(Msg::CaptionHint, QStringLiteral("请选择库存来源！"));
        rzCmbStockFromConfig->setFocus();
        return;
    }
    // A hidden price combo means the source has no price companies, so no choice is required.
    if (!rzCmbPriceFromConfig->isHidden() && TrimText(rzCmbPriceFromConfig->currentText()).isEmpty()) {
        Msg::Box(Msg::CaptionHint, QStringLiteral("请选择价格来源！"));
        rzCmbPriceFromConfig->setFocus();
        return;
    }
    if (!PriceRatesValid())
        return;
    if (!Msg::Question(QStringLiteral("您确定要立即运行自动发布吗?")))
        return;
    const int intervalIndex = knownIntervalIndex(IntervalPeriodIndex);
    // The period is stored before the results are filled in, so it is kept even if the caller then
    // fails to start.
    WriteConfigInteger(Config::SectionUser, Config::KeyIntervalPeriodIndex, intervalIndex);

    ConfigCompNo = Combo::ValueAt(rzCmbPriceFromConfig, rzCmbPriceFromConfig->currentIndex());
    ConfigStockNo = Combo::ValueAt(rzCmbStockFromConfig, rzCmbStockFromConfig->currentIndex());
    FlagExistsPriceFromConfig = !rzCmbPriceFromConfig->isHidden();
    // For example, intervalIndex 3 gives table[2], 3600000 ms.
    IntervalPeriod = PublishIntervalTable()[intervalIndex - 1].milliseconds;

    const TPriceChoice plat = PlatPriceChoice();
    SyncPlatPriceType = plat.type;
    SyncPlatPriceRate = plat.rate;
    PlatPriceField = plat.field;
    const TPriceChoice circle = CirclePriceChoice();
    SyncCirclePriceType = circle.type;
    SyncCirclePriceRate = circle.rate;
    CirclePriceField = circle.field;
    // The stock row has only two states, so its type is set directly and not through a
    // TPriceChoice.
    SyncStockAmountType = rzRdBtnStockAmount->isChecked() ? ShowTypeShow : ShowTypeHide;
    accept();
}

void FillPublishConfig(TFrmPublishConfig &dialog, const TPublishSourceLists &lists)
{
    Combo::SetItems(dialog.rzCmbStockFromConfig, lists.StockAmountFromItems, lists.StockAmountFromValues);
    // With an index of -1 no warehouse is selected, and OK refuses to start until one is chosen.
    dialog.rzCmbStockFromConfig->setCurrentIndex(lists.StockAmountFromItemIndex);
    dialog.FlagExistsPriceFromConfig = lists.FlagExistsPriceItems;
    if (lists.FlagExistsPriceItems) {
        Combo::SetItems(dialog.rzCmbPriceFromConfig, lists.PriceFromItems, lists.PriceFromValues);
        dialog.rzCmbPriceFromConfig->setCurrentIndex(lists.PriceFromItemIndex);
    } else {
        // Hiding both the label and the combo also makes rzBmpBtnOkClick skip the price check and
        // set FlagExistsPriceFromConfig false.
        dialog.RzLabelPriceFrom->hide();
        dialog.rzCmbPriceFromConfig->hide();
    }
    // Whatever the settings file holds goes through ShowIntervalIndex, which clamps it to 1..12.
    dialog.ShowIntervalIndex(
        ReadConfigInteger(Config::SectionUser, Config::KeyIntervalPeriodIndex, Config::DefaultIntervalPeriodIndex));
}
