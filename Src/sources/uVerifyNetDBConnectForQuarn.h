#pragma once

#include "uBaseForm.h"

class QLineEdit;
class QPushButton;

// "连接Quarn账号": signs in to the dealer's account on the hosted Quarn service. On success
// GlobalLoginUrl and GlobalQuarnNo are set, the entries stored under "Net_Quarn", and the
// dialog accepts.
class TFrmVerifyNetDBConnectForQuarn : public TFrmBaseForm
{
    Q_OBJECT
public:
    explicit TFrmVerifyNetDBConnectForQuarn(QWidget *owner = nullptr);

    QLineEdit *rzEditQuarnNo = nullptr;
    QLineEdit *rzEditQuarnUser = nullptr;
    QLineEdit *rzEditQuarnPassword = nullptr;
    QPushButton *rzBmpButtonConnectDB = nullptr;

    void FormShow();
    // True when all three are filled; otherwise warns, focuses the entry and throws SilentAbort.
    bool CheckInputInfo(const QString &quarnNo, const QString &user, const QString &password);
    void rzBmpButtonConnectDBClick();
    void rzEditQuarnNoKeyPress();
    void rzEditQuarnUserKeyPress();
    void rzEditQuarnPasswordKeyPress();

protected:
    void showEvent(QShowEvent *event) override;
};
