/*
 * The SiHui search window: the shared base window, given only its own object name.
 */
#include "uSearchTargetDataForSiHui.h"

TFrmSearchTargetDataForSiHui *FrmSearchTargetDataForSiHui = nullptr;

TFrmSearchTargetDataForSiHui::TFrmSearchTargetDataForSiHui(QWidget *owner) : TFrmBaseSearchTargetData(owner, TLocalProduct::SiHui)
{
    setObjectName(QStringLiteral("FrmSearchTargetDataForSiHui"));
}
