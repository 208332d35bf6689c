/*
 * Builds the shared search window for the BossedOther product and names it; the global pointer
 * starts null.
 */
#include "uSearchTargetDataForBossedOther.h"

TFrmSearchTargetDataForBossedOther *FrmSearchTargetDataForBossedOther = nullptr;

TFrmSearchTargetDataForBossedOther::TFrmSearchTargetDataForBossedOther(QWidget *owner) : TFrmBaseSearchTargetData(owner, TLocalProduct::BossedOther)
{
    setObjectName(QStringLiteral("FrmSearchTargetDataForBossedOther"));
}
