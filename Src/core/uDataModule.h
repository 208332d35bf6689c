#pragma once

#include "uDbConnection.h"

#include <QObject>

// The data module: the shared SQL Server connection of the local search windows and the
// connection that the connection dialog's test uses.
class TDataModule1 : public QObject
{
    Q_OBJECT
public:
    explicit TDataModule1(QObject *parent = nullptr);
    ~TDataModule1() override;

    std::unique_ptr<TDbConnection> fDConnectionCommon;
    std::unique_ptr<TDbConnection> fDConnectionTest;
};

extern TDataModule1 *DataModule1;
