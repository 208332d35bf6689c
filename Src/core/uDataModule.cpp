/*
 * Makes both connections through CreateDbConnection and publishes itself in the global DataModule1
 * until destroyed.
 */
#include "uDataModule.h"

TDataModule1 *DataModule1 = nullptr;

TDataModule1::TDataModule1(QObject *parent)
    : QObject(parent), fDConnectionCommon(CreateDbConnection()), fDConnectionTest(CreateDbConnection())
{
    DataModule1 = this;
}

TDataModule1::~TDataModule1()
{
    if (DataModule1 == this)
        DataModule1 = nullptr;
}
