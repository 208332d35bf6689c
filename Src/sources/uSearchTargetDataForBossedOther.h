/*
 * Declares the BossedOther search window, which adds only a constructor, and its global pointer.
 */
#pragma once

#include "uBaseSearchTargetData.h"

class TFrmSearchTargetDataForBossedOther : public TFrmBaseSearchTargetData
{
    Q_OBJECT
public:
    explicit TFrmSearchTargetDataForBossedOther(QWidget *owner);
};

extern TFrmSearchTargetDataForBossedOther *FrmSearchTargetDataForBossedOther;
