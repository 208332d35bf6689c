/*
 * The Quarn search window: the shared base window with companies, whose company combo reloads the
 * warehouse list each time its selection changes, using the value stored with the selected item.
 */
#include "uSearchTargetDataForQuarn.h"

#include "uComboValue.h"

#include <QComboBox>

TFrmSearchTargetDataForQuarn *FrmSearchTargetDataForQuarn = nullptr;

TFrmSearchTargetDataForQuarn::TFrmSearchTargetDataForQuarn(QWidget *owner) : TFrmBaseSearchTargetData(owner, TLocalProduct::Quarn)
{
    setObjectName(QStringLiteral("FrmSearchTargetDataForQuarn"));
    // Any change of the current company index, whether by the user or by code, triggers the
    // reload.
    connect(rzCmbPriceFrom, &QComboBox::currentIndexChanged, this, [this] { rzCmbPriceFromChange(); });
}

void TFrmSearchTargetDataForQuarn::rzCmbPriceFromChange()
{
    LoadStockFromList(Combo::ValueAt(rzCmbPriceFrom, rzCmbPriceFrom->currentIndex()));
}
