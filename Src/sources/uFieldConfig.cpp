/*
 * Edits the mapping from the program's part fields to the column names of a local product's
 * database. The dialog lays out one combo per mapped field in a three-wide grid. On show it copies
 * the product's column list from one of three hidden vocabulary combos into each combo and selects
 * the stored value. "恢复默认" selects the product's defaults, and "确认" checks every name, writes all
 * values to the product's config section and keeps them in CurFieldConfig. ShowFieldConfigDialog
 * reuses or creates the shared dialog, runs it modally and deletes it on return.
 */
#include "uFieldConfig.h"

#include "uBaseForm.h"
#include "uComboValue.h"
#include "uErrors.h"
#include "uMessageBox.h"
#include "uPublicFunction.h"
#include "uSqlIdentifier.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QShowEvent>
#include <QVBoxLayout>

// This holds the dialog in use. As a QPointer it reads null once the dialog is deleted, and the
// destructor also clears it.
QPointer<TFrmFieldConfig> FrmFieldConfig;

static void fillVocabulary(QComboBox *combo, const QString &softType)
{
    combo->clear();
    // The first entry is always the not-mapped text with an empty value, so index 0 means no
    // column. Each column name serves as both text and value.
    Combo::AddItem(combo, FieldMapping::NotMapped, QString());
    for (const QString &column : FieldMapping::Vocabulary(softType))
        Combo::AddItem(combo, column, column);
}

namespace {

// Keeps a combo's choice out of the dealer's reach: no key (Tab and Backtab only move on), no
// wheel, no mouse, so no popup either. The program still sets it.
class ReadOnlyComboFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // Returning true swallows every key except Tab and Backtab, so focus can still move
            // through the dialog.
            return key != Qt::Key_Tab && key != Qt::Key_Backtab;
        }
        case QEvent::Wheel:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::ContextMenu:
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }
};

} // namespace

static void copyEntries(QComboBox *to, const QComboBox *from)
{
    // Entries are rebuilt from the vocabulary combo on each show, with the same text and value.
    to->clear();
    for (int i = 0; i < from->count(); ++i)
        Combo::AddItem(to, from->itemText(i), Combo::ValueAt(from, i));
}

static void selectNone(QComboBox *combo)
{
    combo->setCurrentIndex(-1);
    // An editable combo can keep typed text after its index is reset, so that text is cleared too,
    // leaving nothing shown.
    if (combo->isEditable())
        combo->setEditText(QString());
}

// An empty value selects "无"; a value that is no entry leaves the combo empty.
static void selectValue(QComboBox *combo, const QString &value)
{
    if (value.isEmpty()) {
        combo->setCurrentIndex(0);
        return;
    }
    // For example, a stored column that is not in the product's list shows blank rather than the
    // "无" entry.
    if (!Combo::SelectByValue(combo, value))
        selectNone(combo);
}

TFrmFieldConfig::TFrmFieldConfig(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FrmFieldConfig"));
    setWindowTitle(QStringLiteral("字段配置"));
    resize(813, 317);
    CentreOnScreenWhenShown(this);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto *grid = new QGridLayout;
    const QStringList &labels = FieldMapping::Labels();
    const QStringList &names = FieldMapping::ComboNames();
    // Field i goes to row i/3, with its label in column 2*(i%3) and its combo one column to the
    // right; field 4 has its label in row 1, column 2. Only the first combo is not editable, and
    // the others accept typed names.
    for (int i = 0; i < TFieldConfig::MappedFieldCount; ++i) {
        auto *combo = new QComboBox(this);
        combo->setObjectName(names[i]);
        combo->setEditable(i != 0);
        combo->setMinimumWidth(150);
        auto *label = new QLabel(labels[i], this);
        label->setBuddy(combo);
        grid->addWidget(label, i / 3, (i % 3) * 2);
        grid->addWidget(combo, i / 3, (i % 3) * 2 + 1);
        FieldCombos << combo;
    }
    // the part number is the key of every upload: only "恢复默认" and the stored value set it
    FieldCombos[0]->installEventFilter(new ReadOnlyComboFilter(FieldCombos[0]));

    // The hidden edits carry the soft type and version set by ShowFieldConfigDialog; the type
    // starts as "0" until it is set.
    rzEditSoftType = new QLineEdit(QStringLiteral("0"), this);
    rzEditSoftType->setObjectName(QStringLiteral("rzEditSoftType"));
    rzEditSoftVersion = new QLineEdit(this);
    rzEditSoftVersion->setObjectName(QStringLiteral("rzEditSoftVersion"));
    for (QLineEdit *e : {rzEditSoftType, rzEditSoftVersion}) {
        e->setReadOnly(true);
        e->hide();
    }
    rzCmbCommonQuarn = new QComboBox(this);
    rzCmbCommonQuarn->setObjectName(QStringLiteral("rzCmbCommonQuarn"));
    fillVocabulary(rzCmbCommonQuarn, SoftType::LocalQuarn);
    rzCmbCommonBossed = new QComboBox(this);
    rzCmbCommonBossed->setObjectName(QStringLiteral("rzCmbCommonBossed"));
    fillVocabulary(rzCmbCommonBossed, SoftType::Bossed);
    rzCmbCommonSiHui = new QComboBox(this);
    rzCmbCommonSiHui->setObjectName(QStringLiteral("rzCmbCommonSiHui"));
    fillVocabulary(rzCmbCommonSiHui, SoftType::SiHui);
    // The three vocabulary combos stay hidden; they only hold each product's column list for
    // copying.
    for (QComboBox *c : {rzCmbCommonQuarn, rzCmbCommonBossed, rzCmbCommonSiHui})
        c->hide();

    rzBmpBtnSetDefault = new QPushButton(QStringLiteral("恢复默认"), this);
    rzBmpBtnSetDefault->setObjectName(QStringLiteral("rzBmpBtnSetDefault"));
    rzBmpBtnOk = new QPushButton(QStringLiteral("确认"), this);
    rzBmpBtnOk->setObjectName(QStringLiteral("rzBmpBtnOk"));
    rzBmpBtnCancel = new QPushButton(QStringLiteral("取消"), this);
    rzBmpBtnCancel->setObjectName(QStringLiteral("rzBmpBtnCancel"));
    for (QPushButton *b : {rzBmpBtnSetDefault, rzBmpBtnOk, rzBmpBtnCancel})
        b->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(rzBmpBtnSetDefault);
    buttons->addStretch();
    buttons->addWidget(rzBmpBtnOk);
    buttons->addWidget(rzBmpBtnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(rzBmpBtnSetDefault, &QPushButton::clicked, this, [this] { RunHandler([this] { rzBmpBtnSetDefaultClick(); }); });
    connect(rzBmpBtnOk, &QPushButton::clicked, this, [this] { RunHandler([this] { rzBmpBtnOkClick(); }); });
    // Cancel rejects without writing anything; OK accepts only after every value has been stored.
    connect(rzBmpBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmFieldConfig::~TFrmFieldConfig()
{
    if (FrmFieldConfig == this)
        FrmFieldConfig = nullptr;
}

void TFrmFieldConfig::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        RunHandler([this] { FormShow(); });
}

QComboBox *TFrmFieldConfig::vocabularyCombo(const QString &softType) const
{
    // A soft type outside these three gets no vocabulary, and FormShow then leaves every combo
    // empty.
    if (softType == SoftType::LocalQuarn)
        return rzCmbCommonQuarn;
    if (softType == SoftType::Bossed)
        return rzCmbCommonBossed;
    if (softType == SoftType::SiHui)
        return rzCmbCommonSiHui;
    return nullptr;
}

void TFrmFieldConfig::FormShow()
{
    const QString softType = rzEditSoftType->text();
    QComboBox *vocabulary = vocabularyCombo(softType);
    // The stored mapping is read once. mapped(i) pairs with FieldCombos[i] by index, the same
    // index that orders the labels, names and config keys.
    const TFieldConfig stored = FieldMapping::ReadStored(softType);
    for (int i = 0; i < FieldCombos.size(); ++i) {
        QComboBox *combo = FieldCombos[i];
        if (vocabulary)
            copyEntries(combo, vocabulary);
        else
            combo->clear();
        selectValue(combo, stored.mapped(i));
    }
}

void TFrmFieldConfig::rzBmpBtnSetDefaultClick()
{
    // defaults.value(i) gives an empty string past the list's end, so a field with no default
    // selects the not-mapped entry.
    const QStringList &defaults = FieldMapping::Defaults(rzEditSoftType->text());
    for (int i = 0; i < FieldCombos.size(); ++i)
        selectValue(FieldCombos[i], defaults.value(i));
}

void TFrmFieldConfig::rzBmpBtnOkClick()
{
    // An unknown soft type has no config section, and the click aborts before any value is
    // written.
    const QString section = Config::connectionSection(rzEditSoftType->text());
    if (section.isEmpty())
        Msg::WarningAbort(QStringLiteral("无法获取您选择的软件类型和版本信息，请重新选择软件类型以及版本信息，然后重试！"));
    for (int i = 0; i < FieldCombos.size(); ++i) {
        const QString value = Combo::Value(FieldCombos[i]);
        // Every name is checked before any is written, so one bad name stores nothing and its
        // combo gets focus.
        if (!value.isEmpty() && value != FieldMapping::NotMapped && !IsSqlRegularIdentifier(value)) {
            FieldCombos[i]->setFocus();
            Msg::WarningAbort(FieldMapping::InvalidColumnMessage(i, value));
        }
    }
    TFieldConfig result;
    result.SoftType = rzEditSoftType->text();
    result.SoftVersion = rzEditSoftVersion->text();
    const QStringList &keys = Config::fieldConfigKeys();
    for (int i = 0; i < FieldCombos.size(); ++i) {
        // The chosen value is converted by FieldMapping::Stored; the same string goes into config
        // key i and into the result.
        result.mapped(i) = FieldMapping::Stored(Combo::Value(FieldCombos[i]));
        WriteConfigString(section, keys[i], result.mapped(i));
    }
    CurFieldConfig = result;
    accept();
}

bool ShowFieldConfigDialog(QWidget *owner, const QString &softType, const QString &softVersion, TFieldConfig &result)
{
    if (!FrmFieldConfig)
        FrmFieldConfig = new TFrmFieldConfig(owner);
    // The guard runs on every return and on a thrown error. It clears the shared pointer and
    // deletes the dialog, so the next call builds a new one.
    const QPointer<TFrmFieldConfig> dialog = FrmFieldConfig;
    const auto freeDialog = qScopeGuard([dialog] {
        FrmFieldConfig = nullptr;
        delete dialog.data();
    });
    dialog->rzEditSoftType->setText(softType);
    dialog->rzEditSoftVersion->setText(softVersion);
    // A cancelled or closed dialog returns false and leaves result untouched.
    if (dialog->exec() != QDialog::Accepted)
        return false;
    result = dialog->CurFieldConfig;
    return true;
}
