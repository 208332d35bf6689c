#pragma once

#include "uDbConnection.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The dialog "商家授权": address and login of a local product's SQL Server database. The
// caller presets rzCmbSoftType (values "0", "1", "2") and rzEditSoftVersion; "连接" opens
// DataModule1->fDConnectionCommon, stores the entries and accepts.
class TFrmVerifyLocalDBConnect : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmVerifyLocalDBConnect(QWidget *owner = nullptr);
    ~TFrmVerifyLocalDBConnect() override;

    QLineEdit *rzEditDBIP = nullptr;
    QLineEdit *rzEditDBName = nullptr;
    QComboBox *rzCmbVerifyType = nullptr;
    QLabel *RzLabelUserName = nullptr;
    QLineEdit *rzEditDBUser = nullptr;
    QLabel *RzLabelPassWord = nullptr;
    QLineEdit *rzEditDBPassword = nullptr;
    QComboBox *rzCmbSoftType = nullptr;
    QLineEdit *rzEditSoftVersion = nullptr;
    QPushButton *rzBmpButtonConnectDB = nullptr;
    QPushButton *rzBmpButtonTestConnect = nullptr;

    void FormShow();
    void rzCmbVerifyTypeChange();
    // True when the entries are complete; otherwise warns, focuses the entry and throws
    // SilentAbort.
    bool CheckInputInfo(int verifyType, const QString &server, const QString &database, const QString &user,
                        const QString &password);
    void rzBmpButtonConnectDBClick();
    void rzBmpButtonTestConnectClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString section() const;
    QStringList params() const;
    void showWindowsLogin();
    void showSqlServerLogin();
};

extern QPointer<TFrmVerifyLocalDBConnect> FrmVerifyLocalDBConnect;
