#pragma once

#include "uFieldMapping.h"
#include "uPublicStruct.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QPushButton;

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
