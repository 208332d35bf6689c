#pragma once

#include "uPublicStruct.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QPushButton;

// The column mapping of the three local products: which source column feeds each of the 19
// platform fields. Field indexes follow TFieldConfig::mapped() and Config::fieldConfigKeys().
namespace FieldMapping {

// The entry that stands for "no column"; it is stored as empty text for every field.
inline const QString NotMapped = QStringLiteral("无");

// The product's source columns ("0" Quarn, "1" both Bossed products, "2" SiHui), without
// the leading "无" entry; empty for any other code.
const QStringList &Vocabulary(const QString &softType);
// The 19 default columns of the product, as written (letter case may differ from the
// vocabulary); empty text where the field has no default.
const QStringList &Defaults(const QString &softType);
// The read default of "FieldConfigPartNo" for the product ("PartNo", "Peij_No", "PartCode").
QString PartNoDefault(const QString &softType);

// The combo labels ("配件编码：", ...) and object names ("rzCmbPartNo", ...) in field order.
const QStringList &Labels();
const QStringList &ComboNames();

// What a mapping value becomes when stored or handed on: "无" is not mapped (empty), and so
// is a name that is no SQL Server regular identifier.
QString Stored(const QString &value);
// The warning for a typed column name that is no regular identifier, naming the field.
QString InvalidColumnMessage(int field, const QString &value);

// The product's stored mapping from "Config.ini": SoftType set, SoftVersion empty, each of
// the 19 fields from its key (empty default; "FieldConfigPartNo" defaults to
// `partNoDefault`). A stored "无" reads as not mapped.
TFieldConfig ReadStored(const QString &softType, const QString &partNoDefault);
// The same with the product's own part-number default.
TFieldConfig ReadStored(const QString &softType);

} // namespace FieldMapping

// The dialog "字段配置": the caller sets rzEditSoftType (and rzEditSoftVersion), shows it
// modally and on OK reads CurFieldConfig.
class TFrmFieldConfig : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmFieldConfig(QWidget *owner = nullptr);
    ~TFrmFieldConfig() override;

    QLineEdit *rzEditSoftType = nullptr;
    QLineEdit *rzEditSoftVersion = nullptr;
    QComboBox *rzCmbCommonQuarn = nullptr;
    QComboBox *rzCmbCommonBossed = nullptr;
    QComboBox *rzCmbCommonSiHui = nullptr;
    QPushButton *rzBmpBtnSetDefault = nullptr;
    QPushButton *rzBmpBtnOk = nullptr;
    QPushButton *rzBmpBtnCancel = nullptr;

    // The 19 mapping combos in field order (rzCmbPartNo ... rzCmbSalePrice5).
    QList<QComboBox *> FieldCombos;

    TFieldConfig CurFieldConfig;

    void FormShow();
    void rzBmpBtnSetDefaultClick();
    void rzBmpBtnOkClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QComboBox *vocabularyCombo(const QString &softType) const;
};

extern QPointer<TFrmFieldConfig> FrmFieldConfig;

// The search windows' "字段配置" command: creates the dialog into FrmFieldConfig with `owner`
// as owner, presets the product, shows it modally and frees it. True on OK, with the
// confirmed mapping in `result`; `result` is untouched otherwise.
bool ShowFieldConfigDialog(QWidget *owner, const QString &softType, const QString &softVersion, TFieldConfig &result);
