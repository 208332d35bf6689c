/*
 * Registration page form: ParseRegisterCallback parses the callback text into the new user name
 * and password fields, and its result is returned.
 */
#include "uVynRegister.h"

TFrmVynRegister *FrmVynRegister = nullptr;

TFrmVynRegister::TFrmVynRegister(QWidget *parent)
    : TCallbackBrowserForm(QStringLiteral("注册账号"), QStringLiteral("/web/home/logon?CallBackDelphi=1"), parent)
{
    setObjectName(QStringLiteral("FrmVynRegister"));
}

bool TFrmVynRegister::TakeCallback(const QString &alertText)
{
    return ParseRegisterCallback(alertText, RegisterUserName, RegisterPassWord);
}
