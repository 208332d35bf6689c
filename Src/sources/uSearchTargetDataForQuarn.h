#pragma once

#include "uBaseSearchTargetData.h"

class TFrmSearchTargetDataForQuarn : public TFrmBaseSearchTargetData
{
    Q_OBJECT
public:
    explicit TFrmSearchTargetDataForQuarn(QWidget *owner);

    // Another company reloads the warehouse list with that company's warehouses.
    void rzCmbPriceFromChange();
};

extern TFrmSearchTargetDataForQuarn *FrmSearchTargetDataForQuarn;
