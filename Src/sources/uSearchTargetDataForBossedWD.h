/*
 * Declares the BossedWD search window, which adds only a constructor, and its global pointer.
 */
#pragma once

#include "uBaseSearchTargetData.h"

class TFrmSearchTargetDataForBossedWD : public TFrmBaseSearchTargetData
{
    Q_OBJECT
public:
    explicit TFrmSearchTargetDataForBossedWD(QWidget *owner);
};

extern TFrmSearchTargetDataForBossedWD *FrmSearchTargetDataForBossedWD;
