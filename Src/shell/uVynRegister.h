#pragma once

#include "uCallbackBrowser.h"

// The platform's registration page; the callback hands back the new account.
class TFrmVynRegister : public TCallbackBrowserForm
{
    Q_OBJECT
public:
    explicit TFrmVynRegister(QWidget *parent = nullptr);

    QString RegisterUserName;
    QString RegisterPassWord;

protected:
    bool TakeCallback(const QString &alertText) override;
};

extern TFrmVynRegister *FrmVynRegister;
