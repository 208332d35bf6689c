/*
 * Signs the dealer in to the hosted Quarn service and stores the account when the sign-in
 * succeeds. FormShow fills the three entries from the NetQuarn config section on each
 * program-driven show. Enter moves focus from entry to entry, and in the password entry it runs
 * the connect click. The click checks the entries and asks the service for a login address, then
 * posts the sign-in to that address. Only an accepted reply sets GlobalQuarnNo, writes the entries
 * back and accepts the dialog.
 */
#include "uVerifyNetDBConnectForQuarn.h"

#include "uBaseForm.h"
#include "uErrors.h"
#include "uMessageBox.h"
#include "uNetQuarnService.h"
#include "uPublicFunction.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

TFrmVerifyNetDBConnectForQuarn::TFrmVerifyNetDBConnectForQuarn(QWidget *owner) : TFrmBaseForm(owner)
{
    setObjectName(QStringLiteral("FrmVerifyNetDBConnectForQuarn"));
    setWindowTitle(QStringLiteral("连接Quarn账号"));
    resize(420, 220);

    auto makeEdit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    rzEditQuarnNo = makeEdit("rzEditQuarnNo");
    rzEditQuarnUser = makeEdit("rzEditQuarnUser");
    rzEditQuarnPassword = makeEdit("rzEditQuarnPassword");
    ShowPasswordAsStars(rzEditQuarnPassword);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Quarn账号："), rzEditQuarnNo);
    form->addRow(QStringLiteral("用 户 名："), rzEditQuarnUser);
    form->addRow(QStringLiteral("用户密码："), rzEditQuarnPassword);

    rzBmpButtonConnectDB = new QPushButton(QStringLiteral("连接"), this);
    rzBmpButtonConnectDB->setObjectName(QStringLiteral("rzBmpButtonConnectDB"));
    // Without auto-default, Enter in the password entry reaches rzEditQuarnPasswordKeyPress
    // instead of pressing the button as well.
    rzBmpButtonConnectDB->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(rzBmpButtonConnectDB);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(rzBmpButtonConnectDB, &QPushButton::clicked, this,
            [this] { RunHandler([this] { rzBmpButtonConnectDBClick(); }); });
    connect(rzEditQuarnNo, &QLineEdit::returnPressed, this,
            [this] { RunHandler([this] { rzEditQuarnNoKeyPress(); }); });
    connect(rzEditQuarnUser, &QLineEdit::returnPressed, this,
            [this] { RunHandler([this] { rzEditQuarnUserKeyPress(); }); });
    connect(rzEditQuarnPassword, &QLineEdit::returnPressed, this,
            [this] { RunHandler([this] { rzEditQuarnPasswordKeyPress(); }); });
}

void TFrmVerifyNetDBConnectForQuarn::showEvent(QShowEvent *event)
{
    TFrmBaseForm::showEvent(event);
    // Only shows requested by the program reload the stored account; window-system shows keep what
    // was typed.
    if (!event->spontaneous())
        RunHandler([this] { FormShow(); });
}

void TFrmVerifyNetDBConnectForQuarn::FormShow()
{
    rzEditQuarnNo->setText(ReadConfigString(Config::SectionNetQuarn, Config::KeyQuarnNo, QString()));
    rzEditQuarnUser->setText(ReadConfigString(Config::SectionNetQuarn, Config::KeyQuarnUser, QString()));
    rzEditQuarnPassword->setText(ReadConfigString(Config::SectionNetQuarn, Config::KeyQuarnPassword, QString()));
}

bool TFrmVerifyNetDBConnectForQuarn::CheckInputInfo(const QString &quarnNo, const QString &user,
                                                    const QString &password)
{
    // Holds references to the arguments and checks account, user and password in that order. The
    // first blank one gets a warning and the focus, then SilentAbort ends the handler.
    const struct {
        const QString &text;
        QLineEdit *edit;
        const char *message;
    } checks[] = {
        {quarnNo, rzEditQuarnNo, "Quarn账号不能为空！"},
        {user, rzEditQuarnUser, "用户名不能为空！"},
        {password, rzEditQuarnPassword, "用户密码不能为空！"},
    };
    for (const auto &c : checks) {
        if (TrimText(c.text).isEmpty()) {
            Msg::Warning(QString::fromUtf8(c.message));
            c.edit->setFocus();
            throw SilentAbort();
        }
    }
    return true;
}

void TFrmVerifyNetDBConnectForQuarn::rzBmpButtonConnectDBClick()
{
    CheckInputInfo(rzEditQuarnNo->text(), rzEditQuarnUser->text(), rzEditQuarnPassword->text());
    // The trimmed values are sent with the sign-in and stored.
    const QString quarnNo = TrimText(rzEditQuarnNo->text());
    const QString user = TrimText(rzEditQuarnUser->text());
    const QString password = TrimText(rzEditQuarnPassword->text());

    QByteArray reply;
    QString errorText;
    // a failed address request goes on with the base URL of an earlier connection, if any
    if (PostMultipartForm(HostedServiceUrl() + NetQuarn::LoginUrlPath, LoginUrlForm(rzEditQuarnNo->text()), reply,
                          errorText)) {
        const TNetLoginDecision address = DecideLoginUrlReply(reply);
        // A reply that refuses the address shows the service's message and stops before any
        // sign-in.
        if (!address.ok) {
            Msg::Hint(address.message);
            return;
        }
        // GlobalLoginUrl outlives this call, which is what the fallback after a failed address
        // request relies on.
        GlobalLoginUrl = address.loginUrl;
    }
    // Reached when the address request failed and no earlier connection left a base URL.
    if (GlobalLoginUrl.isEmpty()) {
        Msg::Hint(NetQuarn::LoginAddressFailed);
        return;
    }
    // Makes sure one slash sits between the base URL and the submit path.
    if (!GlobalLoginUrl.endsWith(QLatin1Char('/')))
        GlobalLoginUrl += QLatin1Char('/');

    // a sign-in request that did not get through says nothing: the dealer may simply try again
    if (!PostMultipartForm(GlobalLoginUrl + NetQuarn::LoginSubmitPath, NetLoginForm(quarnNo, user, password), reply,
                           errorText))
        return;
    const TNetLoginDecision login = DecideNetLoginReply(reply);
    if (!login.ok) {
        Msg::Hint(login.message);
        return;
    }
    // Set only after an accepted sign-in, together with the stored entries.
    GlobalQuarnNo = quarnNo;
    WriteConfigString(Config::SectionNetQuarn, Config::KeyQuarnNo, quarnNo);
    WriteConfigString(Config::SectionNetQuarn, Config::KeyQuarnUser, user);
    WriteConfigString(Config::SectionNetQuarn, Config::KeyQuarnPassword, password);
    accept();
}

void TFrmVerifyNetDBConnectForQuarn::rzEditQuarnNoKeyPress()
{
    // A blank entry keeps the focus.
    if (!TrimText(rzEditQuarnNo->text()).isEmpty())
        rzEditQuarnUser->setFocus();
}

void TFrmVerifyNetDBConnectForQuarn::rzEditQuarnUserKeyPress()
{
    if (!TrimText(rzEditQuarnUser->text()).isEmpty())
        rzEditQuarnPassword->setFocus();
}

void TFrmVerifyNetDBConnectForQuarn::rzEditQuarnPasswordKeyPress()
{
    // Acts like clicking "连接" but only when the password is not blank; the click still checks all
    // three entries.
    if (!TrimText(rzEditQuarnPassword->text()).isEmpty())
        rzBmpButtonConnectDBClick();
}
