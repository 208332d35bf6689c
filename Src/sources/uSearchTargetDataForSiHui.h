/*
 * Declares the SiHui search window, which adds nothing to the shared base window.
 */
#pragma once

#include "uBaseSearchTargetData.h"

class TFrmSearchTargetDataForSiHui : public TFrmBaseSearchTargetData
{
    Q_OBJECT
public:
    explicit TFrmSearchTargetDataForSiHui(QWidget *owner);
};

extern TFrmSearchTargetDataForSiHui *FrmSearchTargetDataForSiHui;
