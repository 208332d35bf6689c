#pragma once

#include <QByteArray>
#include <QDialog>
#include <QLabel>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTimer;

// What a sign-in reply means.
enum class TLoginOutcome { Refused, EndProgram, AskCertification, Success };

struct TLoginDecision
{
    TLoginOutcome outcome = TLoginOutcome::Refused;
    QString message; // shown with caption "提示" when not empty
    bool customerKnown = false; // the customer number and name are to be kept
    QString custNo;
    QString custName;
    QString shopNo;
};
TLoginDecision DecideLoginReply(const QByteArray &reply);

inline const char LoginSubmitPath[] = "/uploadtool/cust/loginSubmit";
inline const QString ApplyShopStateSubmitted = QStringLiteral("1");
inline const QString ApplyShopStateRejected = QStringLiteral("3");

// A label that reports clicks.
class TClickLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// The login window.
class TFrmLogin : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmLogin(QWidget *parent = nullptr);

    QLineEdit *rzEditUserName;
    QLineEdit *rzEditPassWord;
    QCheckBox *rzCheckBoxAutoLogin;
    QCheckBox *rzCheckBoxRememberPassWord;
    QCheckBox *rzChkBoxAutoRun;
    QPushButton *rzBmpButtonLogin;
    QLabel *RzLabelAutoLoginCountDown;
    TClickLabel *RzLabelCancelAutoLogin;
    TClickLabel *RzLabelVynRegister;
    QTimer *timerAutoLoginCountDown;

    // Seconds left of the automatic sign-in.
    int CountDown = 5;

    // The window closed because the program is to end (update, certification refused or not done).
    bool ProgramEndRequested() const { return m_programEnd; }

    void FormCreate();
    void FormShow();
    void rzBmpButtonLoginClick();
    void rzCheckBoxAutoLoginClick();
    void rzEditUserNameKeyPress(QChar key);
    void rzEditPassWordKeyPress(QChar key);
    void timerAutoLoginCountDownTimer();
    void RzLabelCancelAutoLoginClick();
    void RzLabelVynRegisterClick();
    bool VynCertification();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void SignIn();
    void EndProgram();

    bool m_shown = false;
    bool m_programEnd = false;
};

extern TFrmLogin *FrmLogin;
