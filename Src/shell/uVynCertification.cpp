/*
 * Certification page form: the base gets its caption and platform path, and every callback text is
 * taken as handled.
 */
#include "uVynCertification.h"

TFrmVynCertification *FrmVynCertification = nullptr;

TFrmVynCertification::TFrmVynCertification(QWidget *parent)
    : TCallbackBrowserForm(QStringLiteral("我的Vyn--认证"), QStringLiteral("/web/home/authPage?CallBackDelphi=1"),
                           parent)
{
    setObjectName(QStringLiteral("FrmVynCertification"));
}

bool TFrmVynCertification::TakeCallback(const QString &)
{
    return true;
}
