/*
 * Declares the certification form, which overrides only TakeCallback, and the global pointer to
 * it.
 */
#pragma once

#include "uCallbackBrowser.h"

// The platform's shop-certification page.
class TFrmVynCertification : public TCallbackBrowserForm
{
    Q_OBJECT
public:
    explicit TFrmVynCertification(QWidget *parent = nullptr);

protected:
    bool TakeCallback(const QString &alertText) override;
};

extern TFrmVynCertification *FrmVynCertification;
