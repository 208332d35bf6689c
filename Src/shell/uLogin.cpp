/*
 * The login window and the reading of the platform's sign-in reply. The constructor builds the
 * widgets, then FormCreate restores the saved user settings; on first show FormShow checks for an
 * update and may start a five-second automatic sign-in. SignIn posts the user name and password as
 * a multipart form, turns the reply into a TLoginDecision through DecideLoginReply and acts on its
 * outcome: a hint, ending the program, the certification window, or, on success, the shared
 * globals and saved settings followed by accept(). The registration and certification windows run
 * modally from here, each held in a global pointer that is freed and cleared when its run ends.
 */
#include "uLogin.h"

#include "AutoRun.h"
#include "RegionalFormats.h"
#include "uBaseForm.h"
#include "uErrors.h"
#include "uJson.h"
#include "uMessageBox.h"
#include "uMultipart.h"
#include "uPublicFunction.h"
#include "uUpdateCheck.h"
#include "uVynCertification.h"
#include "uVynRegister.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

TFrmLogin *FrmLogin = nullptr;

namespace {
const QString WaitingForReview = QStringLiteral("您的认证已经提交审核，待审核通过之后方可登录，请稍后重试！");
const QString CountDownSuffix = QStringLiteral("秒后自动登录...");
const QString LoginFailedText = QStringLiteral("登录失败！");
} // namespace

TLoginDecision DecideLoginReply(const QByteArray &reply)
{
    TLoginDecision d;
    bool parsed = false;
    // An unparsable reply leaves `parsed` false, so it falls into the generic failure below just
    // like a reply without "success".
    const JsonValue json = ParseJson(TrimText(reply), &parsed);
    const JsonValue *success = parsed && json.isObject() ? json.member(QStringLiteral("success")) : nullptr;
    if (!success) {
        d.message = LoginFailedText;
        return d;
    }
    // "success" present but not true: the server's own "msg" is shown, or a hint to check the user
    // name and password when it sends none.
    if (!success->isTrue()) {
        const QString msg = json.text(QStringLiteral("msg"));
        d.message = msg.isEmpty() ? QStringLiteral("请检查用户名或者密码是否正确！") : msg;
        return d;
    }
    const JsonValue *data = json.member(QStringLiteral("data"));
    // Both "shopno" and "custno" must be present in an object "data"; their emptiness is judged
    // separately below.
    if (!data || !data->isObject() || !data->hasValue(QStringLiteral("shopno")) || !data->hasValue(QStringLiteral("custno"))) {
        d.message = QStringLiteral("获取登录信息失败！");
        return d;
    }
    d.custNo = data->text(QStringLiteral("custno"));
    if (d.custNo.isEmpty()) {
        d.message = QStringLiteral("客户信息为空，您的注册信息有误，请于软件供应商联系！");
        return d;
    }
    // From here on the customer is known, so SignIn keeps the customer number and name even when
    // the outcome is not Success.
    d.customerKnown = true;
    d.custName = data->text(QStringLiteral("custname"));
    d.shopNo = data->text(QStringLiteral("shopno"));
    // A non-empty shop number is all a successful sign-in needs; the apply state is then not read.
    if (!d.shopNo.isEmpty()) {
        d.outcome = TLoginOutcome::Success;
        return d;
    }
    // No shop yet: state "1" gives Refused with the waiting-for-review hint, "3" ends the program,
    // and any other state, a missing one included, leads to AskCertification with an empty
    // message.
    const QString state = data->text(QStringLiteral("applyshopstate"));
    if (state == ApplyShopStateSubmitted) {
        d.message = WaitingForReview;
    } else if (state == ApplyShopStateRejected) {
        d.outcome = TLoginOutcome::EndProgram;
        d.message = QStringLiteral("您的认证未通过审核，您本次不能登录！");
    } else {
        d.outcome = TLoginOutcome::AskCertification;
    }
    return d;
}

void TClickLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // A click counts only for the left button released inside the label, so pressing and dragging
    // off the label cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

TFrmLogin::TFrmLogin(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmLogin"));
    // A window of its own (taskbar button) with a system menu and no minimise or maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("登录"));

    rzEditUserName = new QLineEdit(this);
    rzEditUserName->setObjectName(QStringLiteral("rzEditUserName"));
    rzEditUserName->setPlaceholderText(QStringLiteral("用户名"));
    rzEditUserName->setToolTip(QStringLiteral("用户名"));
    rzEditPassWord = new QLineEdit(this);
    rzEditPassWord->setObjectName(QStringLiteral("rzEditPassWord"));
    rzEditPassWord->setPlaceholderText(QStringLiteral("密码"));
    rzEditPassWord->setToolTip(QStringLiteral("密码"));
    ShowPasswordAsStars(rzEditPassWord);
    rzCheckBoxAutoLogin = new QCheckBox(QStringLiteral("自动登录"), this);
    rzCheckBoxAutoLogin->setObjectName(QStringLiteral("rzCheckBoxAutoLogin"));
    rzCheckBoxRememberPassWord = new QCheckBox(QStringLiteral("记住密码"), this);
    rzCheckBoxRememberPassWord->setObjectName(QStringLiteral("rzCheckBoxRememberPassWord"));
    rzChkBoxAutoRun = new QCheckBox(QStringLiteral("开机启动"), this);
    rzChkBoxAutoRun->setObjectName(QStringLiteral("rzChkBoxAutoRun"));
    rzBmpButtonLogin = new QPushButton(QStringLiteral("登录"), this);
    rzBmpButtonLogin->setObjectName(QStringLiteral("rzBmpButtonLogin"));
    // Enter belongs to the two edits, never to a default button.
    rzBmpButtonLogin->setAutoDefault(false);
    rzBmpButtonLogin->setMinimumHeight(32);
    // The label starts at "5", matching the initial CountDown; the timer handler rewrites it each
    // second.
    RzLabelAutoLoginCountDown = new QLabel(QStringLiteral("5") + CountDownSuffix, this);
    RzLabelAutoLoginCountDown->setObjectName(QStringLiteral("RzLabelAutoLoginCountDown"));
    RzLabelAutoLoginCountDown->setStyleSheet(QStringLiteral("color: red;"));
    RzLabelAutoLoginCountDown->hide();
    RzLabelCancelAutoLogin = new TClickLabel(QStringLiteral("取消"), this);
    RzLabelCancelAutoLogin->setObjectName(QStringLiteral("RzLabelCancelAutoLogin"));
    RzLabelCancelAutoLogin->setStyleSheet(QStringLiteral("color: blue;"));
    RzLabelCancelAutoLogin->setCursor(Qt::PointingHandCursor);
    RzLabelCancelAutoLogin->hide();
    RzLabelVynRegister = new TClickLabel(QStringLiteral("没有账号，立即注册"), this);
    RzLabelVynRegister->setObjectName(QStringLiteral("RzLabelVynRegister"));
    QFont bold = RzLabelVynRegister->font();
    bold.setBold(true);
    RzLabelVynRegister->setFont(bold);
    RzLabelVynRegister->setCursor(Qt::PointingHandCursor);
    timerAutoLoginCountDown = new QTimer(this);
    timerAutoLoginCountDown->setObjectName(QStringLiteral("timerAutoLoginCountDown"));
    // One tick per second drives the countdown in timerAutoLoginCountDownTimer.
    timerAutoLoginCountDown->setInterval(1000);

    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setVerticalSpacing(12);
    layout->addWidget(rzEditUserName, 0, 0, 1, 3);
    layout->addWidget(rzEditPassWord, 1, 0, 1, 3);
    layout->addWidget(rzCheckBoxAutoLogin, 2, 0);
    layout->addWidget(rzCheckBoxRememberPassWord, 2, 1);
    layout->addWidget(rzChkBoxAutoRun, 2, 2);
    layout->addWidget(rzBmpButtonLogin, 3, 0, 1, 3);
    layout->addWidget(RzLabelAutoLoginCountDown, 4, 0, 1, 2);
    layout->addWidget(RzLabelCancelAutoLogin, 4, 2, Qt::AlignRight);
    layout->addWidget(RzLabelVynRegister, 5, 0, 1, 3, Qt::AlignRight);
    setFixedSize(360, 260);
    CentreOnScreenWhenShown(this);

    connect(rzBmpButtonLogin, &QPushButton::clicked, this, &TFrmLogin::rzBmpButtonLoginClick);
    connect(rzCheckBoxAutoLogin, &QCheckBox::toggled, this, &TFrmLogin::rzCheckBoxAutoLoginClick);
    connect(rzChkBoxAutoRun, &QCheckBox::toggled, this, &TFrmLogin::rzCheckBoxAutoLoginClick);
    // Return in either edit is routed to the key-press handlers as a carriage return, character
    // 13, which is all they test for.
    connect(rzEditUserName, &QLineEdit::returnPressed, this, [this] { rzEditUserNameKeyPress(QChar(13)); });
    connect(rzEditPassWord, &QLineEdit::returnPressed, this, [this] { rzEditPassWordKeyPress(QChar(13)); });
    connect(timerAutoLoginCountDown, &QTimer::timeout, this, &TFrmLogin::timerAutoLoginCountDownTimer);
    connect(RzLabelCancelAutoLogin, &TClickLabel::clicked, this, &TFrmLogin::RzLabelCancelAutoLoginClick);
    connect(RzLabelVynRegister, &TClickLabel::clicked, this, &TFrmLogin::RzLabelVynRegisterClick);

    // Runs after the signals are connected, so restoring a checked auto-login box fires its
    // toggled signal and locks the remember-password box checked.
    FormCreate();
}

void TFrmLogin::FormCreate()
{
    RunHandler([this] {
        CountDown = 5;
        rzEditUserName->setText(ReadConfigString(Config::SectionUser, Config::KeyUserName, QString()));
        const bool autoLogin = ReadConfigBool(Config::SectionUser, Config::KeyAutoLogin, false);
        const bool savePassWord = ReadConfigBool(Config::SectionUser, Config::KeySavePassWord, false);
        const bool autoRun = ReadConfigBool(Config::SectionUser, Config::KeyAutoRun, false);
        rzCheckBoxAutoLogin->setChecked(autoLogin);
        rzChkBoxAutoRun->setChecked(autoRun);
        // The password is restored only when auto-login or password saving was stored; either one
        // also shows the password as remembered.
        if (autoLogin || savePassWord) {
            rzCheckBoxRememberPassWord->setChecked(true);
            rzEditPassWord->setText(ReadConfigString(Config::SectionUser, Config::KeyPassWord, QString()));
        }
    });
}

void TFrmLogin::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first show runs the start-up checks; later shows of the same window skip them.
    if (m_shown)
        return;
    m_shown = true;
    // After the modal loop has started, so that the check may close the window.
    QMetaObject::invokeMethod(this, &TFrmLogin::FormShow, Qt::QueuedConnection);
}

void TFrmLogin::keyPressEvent(QKeyEvent *event)
{
    // Escape is swallowed so that QDialog does not reject the window on it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFrmLogin::FormShow()
{
    RunHandler([this] {
        // An update ends the program whether or not the user agrees to run the updater now.
        if (CheckToolUpdate()) {
            if (Msg::Question(QStringLiteral("当前程序需要更新，您是否现在更新？"), Msg::Icon::Information))
                StartUpdater();
            EndProgram();
            return;
        }
        // Focus goes to the first empty field; the automatic sign-in starts only when both fields
        // are filled and auto-login is checked.
        if (TrimText(rzEditUserName->text()).isEmpty()) {
            rzEditUserName->setFocus();
        } else if (TrimText(rzEditPassWord->text()).isEmpty()) {
            rzEditPassWord->setFocus();
        } else {
            rzBmpButtonLogin->setFocus();
            if (rzCheckBoxAutoLogin->isChecked()) {
                RzLabelAutoLoginCountDown->show();
                RzLabelCancelAutoLogin->show();
                timerAutoLoginCountDown->start();
            }
        }
    });
}

void TFrmLogin::rzCheckBoxAutoLoginClick()
{
    RunHandler([this] {
        // Automatic sign-in needs the stored password, so remembering it is forced on and locked
        // while auto-login is checked.
        if (rzCheckBoxAutoLogin->isChecked()) {
            rzCheckBoxRememberPassWord->setChecked(true);
            rzCheckBoxRememberPassWord->setEnabled(false);
        } else {
            rzCheckBoxRememberPassWord->setEnabled(true);
        }
    });
}

void TFrmLogin::rzEditUserNameKeyPress(QChar key)
{
    RunHandler([this, key] {
        if (key == QChar(13) && !TrimText(rzEditUserName->text()).isEmpty())
            rzEditPassWord->setFocus();
    });
}

void TFrmLogin::rzEditPassWordKeyPress(QChar key)
{
    // No RunHandler here: the call below wraps SignIn in its own.
    if (key == QChar(13) && !TrimText(rzEditPassWord->text()).isEmpty())
        rzBmpButtonLoginClick();
}

void TFrmLogin::timerAutoLoginCountDownTimer()
{
    // Post-decrement: from 5 the first four ticks see 5, 4, 3 and 2 and show 4, 3, 2 and 1; the
    // fifth sees 1 and signs in, about five seconds after the start. SignIn stops the timer.
    const int before = CountDown--;
    if (before < 2)
        rzBmpButtonLoginClick();
    else
        RzLabelAutoLoginCountDown->setText(QString::number(CountDown) + CountDownSuffix);
}

void TFrmLogin::RzLabelCancelAutoLoginClick()
{
    timerAutoLoginCountDown->stop();
    RzLabelAutoLoginCountDown->hide();
    RzLabelCancelAutoLogin->hide();
}

void TFrmLogin::RzLabelVynRegisterClick()
{
    RunHandler([this] {
        // the dealer is making a new account: the stored one must not sign in meanwhile
        RzLabelCancelAutoLoginClick();
        // The destructor frees the window and clears the global however the block is left,
        // including through an exception that RunHandler catches.
        struct FreePage
        {
            ~FreePage()
            {
                delete FrmVynRegister;
                FrmVynRegister = nullptr;
            }
        } freePage;
        FrmVynRegister = new TFrmVynRegister(this);
        FrmVynRegister->setWindowState(Qt::WindowMaximized);
        // On acceptance the new account only fills the edits; nothing signs in until the user or
        // the countdown does.
        if (FrmVynRegister->exec() == QDialog::Accepted) {
            rzEditUserName->setText(FrmVynRegister->RegisterUserName);
            rzEditPassWord->setText(FrmVynRegister->RegisterPassWord);
        }
    });
}

bool TFrmLogin::VynCertification()
{
    // The countdown must not sign in while the certification window is open.
    RzLabelCancelAutoLoginClick();
    struct FreePage
    {
        ~FreePage()
        {
            delete FrmVynCertification;
            FrmVynCertification = nullptr;
        }
    } freePage;
    FrmVynCertification = new TFrmVynCertification(this);
    FrmVynCertification->setWindowState(Qt::WindowMaximized);
    return FrmVynCertification->exec() == QDialog::Accepted;
}

void TFrmLogin::rzBmpButtonLoginClick()
{
    RunHandler([this] { SignIn(); });
}

void TFrmLogin::EndProgram()
{
    // Lets the caller tell this rejection from a plain close of the window through
    // ProgramEndRequested.
    m_programEnd = true;
    timerAutoLoginCountDown->stop();
    done(QDialog::Rejected);
}

void TFrmLogin::SignIn()
{
    // Every attempt, manual or timed, ends the countdown, and a failed attempt does not restart
    // it.
    timerAutoLoginCountDown->stop();
    RzLabelAutoLoginCountDown->hide();
    RzLabelCancelAutoLogin->hide();

    // Both fields are trimmed, so an all-space user name or password is treated as empty.
    const QString userName = TrimText(rzEditUserName->text());
    const QString passWord = TrimText(rzEditPassWord->text());
    if (userName.isEmpty()) {
        Msg::PlainMessage(QStringLiteral("用户名不能为空！"));
        return;
    }
    if (passWord.isEmpty()) {
        Msg::PlainMessage(QStringLiteral("密码不能为空！"));
        return;
    }

    Platform::FixRegionalFormats();

    TMultipartForm form;
    // The user name is URL-encoded as UTF-8; the password is sent unchanged.
    form.AddPlainField(QStringLiteral("username"), UrlEncodeUtf8(userName));
    form.AddPlainField(QStringLiteral("password"), passWord);
    QByteArray reply;
    QString errorText;
    if (!PostMultipartForm(PlatformBaseUrl() + QLatin1String(LoginSubmitPath), std::move(form), reply, errorText)) {
        // a dead network must not look like a click that did not register
        Msg::Hint(RequestFailureText(LoginFailedText, errorText));
        return;
    }

    const TLoginDecision decision = DecideLoginReply(reply);
    // Kept before the outcome is looked at, so a refused or certification outcome still leaves the
    // customer number and name set.
    if (decision.customerKnown) {
        GlobalCustNo = decision.custNo;
        GlobalCustName = decision.custName;
    }
    switch (decision.outcome) {
    case TLoginOutcome::Refused:
        Msg::Hint(decision.message);
        return;
    case TLoginOutcome::EndProgram:
        Msg::Hint(decision.message);
        EndProgram();
        return;
    case TLoginOutcome::AskCertification:
        if (!Msg::Question(QStringLiteral("您尚未认证，您需要现在去认证吗?"), Msg::Icon::Warning)) {
            EndProgram();
            return;
        }
        // Certification submitted: the window stays open with the waiting hint and no sign-in
        // happens now.
        if (VynCertification()) {
            Msg::Hint(WaitingForReview);
            return;
        }
        Msg::Hint(QStringLiteral("您尚未认证或认证失败，本次不能登录！"));
        EndProgram();
        return;
    case TLoginOutcome::Success:
        break;
    }

    // Only a successful sign-in sets the shop number, user name and password globals and saves the
    // check-box states.
    GlobalShopNo = decision.shopNo;
    GlobalUserName = userName;
    GlobalPassWord = passWord;
    WriteConfigString(Config::SectionUser, Config::KeyUserName, userName);
    WriteConfigBool(Config::SectionUser, Config::KeyAutoLogin, rzCheckBoxAutoLogin->isChecked());
    WriteConfigBool(Config::SectionUser, Config::KeySavePassWord, rzCheckBoxRememberPassWord->isChecked());
    WriteConfigBool(Config::SectionUser, Config::KeyAutoRun, rzChkBoxAutoRun->isChecked());
    SetAutoRun(rzChkBoxAutoRun->isChecked());
    // Without remember-password an empty string is written, so a password saved earlier does not
    // survive.
    WriteConfigString(Config::SectionUser, Config::KeyPassWord,
                      rzCheckBoxRememberPassWord->isChecked() ? passWord : QString());
    // accept() ends the modal loop with Accepted, the only way this window reports a sign-in.
    accept();
}
