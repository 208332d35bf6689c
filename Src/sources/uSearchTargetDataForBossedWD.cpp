/*
 * Builds the shared search window for the BossedWD product and names it; the global pointer starts
 * null.
 */
#include "uSearchTargetDataForBossedWD.h"

TFrmSearchTargetDataForBossedWD *FrmSearchTargetDataForBossedWD = nullptr;

TFrmSearchTargetDataForBossedWD::TFrmSearchTargetDataForBossedWD(QWidget *owner) : TFrmBaseSearchTargetData(owner, TLocalProduct::BossedWD)
{
    setObjectName(QStringLiteral("FrmSearchTargetDataForBossedWD"));
}
