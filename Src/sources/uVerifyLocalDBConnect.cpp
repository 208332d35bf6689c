/*
 * Collects the address and login of a local product's SQL Server database, checks them, and opens
 * a connection with them. The caller presets the hidden product code in rzCmbSoftType. section()
 * maps that code to a config section, and FormShow fills the entries from it on each
 * program-driven show. Switching between Windows and SQL Server login swaps the captions and
 * enables or disables the user entries. "连接" checks the entries, opens the shared connection of
 * DataModule1, writes the entries back and accepts; "测试连接" opens the separate test connection and
 * closes it again without saving anything.
 */
#include "uVerifyLocalDBConnect.h"

#include "uBaseForm.h"
#include "uComboValue.h"
#include "uDataModule.h"
#include "uErrors.h"
#include "uMessageBox.h"
#include "uPublicFunction.h"
#include "uSqlServerConnection.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

// The destructor clears this reference when it points at the dialog being destroyed, and the
// QPointer also turns null on its own.
QPointer<TFrmVerifyLocalDBConnect> FrmVerifyLocalDBConnect;

static TDataModule1 &dataModule()
{
    // A missing data module becomes an ActionError instead of a null dereference in the connect
    // handlers.
    if (!DataModule1)
        throw ActionError(QStringLiteral("data module not created"));
    return *DataModule1;
}

TFrmVerifyLocalDBConnect::TFrmVerifyLocalDBConnect(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FrmVerifyLocalDBConnect"));
    setWindowTitle(QStringLiteral("商家授权"));
    setFixedSize(741, 453);
    CentreOnScreenWhenShown(this);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto *heading = new QLabel(QStringLiteral("授权Vyn开通服务"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    heading->setFont(bold);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    for (const char *line : {"1、商家授权Vyn读取商家ERP的商品信息（包括商品信息、库存、价格）",
                             "2、商品信息可用于商家所参与的交易平台",
                             "3、商品可以控制是否将商品信息发布至商家所参与的交易平台"})
        layout->addWidget(new QLabel(QString::fromUtf8(line), this));

    auto makeEdit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    rzEditDBIP = makeEdit("rzEditDBIP");
    rzEditDBName = makeEdit("rzEditDBName");
    rzCmbVerifyType = new QComboBox(this);
    rzCmbVerifyType->setObjectName(QStringLiteral("rzCmbVerifyType"));
    rzCmbVerifyType->addItems({QStringLiteral("Windows身份验证"), QStringLiteral("SQL Server身份验证")});
    // Index 0 is Windows login and 1 is SQL Server login; the methods below test only for these.
    // Until FormShow reads the stored index, SQL Server login is selected.
    rzCmbVerifyType->setCurrentIndex(1);
    rzEditDBUser = makeEdit("rzEditDBUser");
    rzEditDBPassword = makeEdit("rzEditDBPassword");
    ShowPasswordAsStars(rzEditDBPassword);
    RzLabelUserName = new QLabel(QStringLiteral("数据库用户："), this);
    RzLabelUserName->setObjectName(QStringLiteral("RzLabelUserName"));
    RzLabelPassWord = new QLabel(QStringLiteral("数据库密码："), this);
    RzLabelPassWord->setObjectName(QStringLiteral("RzLabelPassWord"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("数据库地址："), rzEditDBIP);
    form->addRow(QStringLiteral("数据库名称："), rzEditDBName);
    form->addRow(QStringLiteral("身份验证方式："), rzCmbVerifyType);
    form->addRow(RzLabelUserName, rzEditDBUser);
    form->addRow(RzLabelPassWord, rzEditDBPassword);
    layout->addSpacing(16);
    layout->addLayout(form);

    rzCmbSoftType = new QComboBox(this);
    rzCmbSoftType->setObjectName(QStringLiteral("rzCmbSoftType"));
    Combo::SetItems(rzCmbSoftType, {QStringLiteral("Quarn软件"), QStringLiteral("博士德软件"), QStringLiteral("驷惠软件")},
                    {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
    rzCmbSoftType->setCurrentIndex(0);
    // Never shown or editable: it only carries the product value that section() reads, and its
    // items pair the captions with "0", "1" and "2".
    rzCmbSoftType->setEnabled(false);
    rzCmbSoftType->hide();
    rzEditSoftVersion = makeEdit("rzEditSoftVersion");
    rzEditSoftVersion->setReadOnly(true);
    rzEditSoftVersion->hide();
    (new QLabel(QStringLiteral("软件的类型："), this))->hide();
    (new QLabel(QStringLiteral("软件的版本："), this))->hide();

    rzBmpButtonConnectDB = new QPushButton(QStringLiteral("连接"), this);
    rzBmpButtonConnectDB->setObjectName(QStringLiteral("rzBmpButtonConnectDB"));
    rzBmpButtonTestConnect = new QPushButton(QStringLiteral("测试连接"), this);
    rzBmpButtonTestConnect->setObjectName(QStringLiteral("rzBmpButtonTestConnect"));
    for (QPushButton *b : {rzBmpButtonConnectDB, rzBmpButtonTestConnect})
        b->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(rzBmpButtonConnectDB);
    buttons->addWidget(rzBmpButtonTestConnect);
    layout->addStretch();
    layout->addLayout(buttons);

    // All three handlers run through RunHandler, so a SilentAbort thrown by CheckInputInfo ends
    // the handler there.
    connect(rzCmbVerifyType, &QComboBox::currentIndexChanged, this,
            [this] { RunHandler([this] { rzCmbVerifyTypeChange(); }); });
    connect(rzBmpButtonConnectDB, &QPushButton::clicked, this, [this] { RunHandler([this] { rzBmpButtonConnectDBClick(); }); });
    connect(rzBmpButtonTestConnect, &QPushButton::clicked, this,
            [this] { RunHandler([this] { rzBmpButtonTestConnectClick(); }); });
}

TFrmVerifyLocalDBConnect::~TFrmVerifyLocalDBConnect()
{
    if (FrmVerifyLocalDBConnect == this)
        FrmVerifyLocalDBConnect = nullptr;
}

void TFrmVerifyLocalDBConnect::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example restoring a minimised
    // window. Only shows that the program requests reload the stored entries, so typed input
    // survives the others.
    if (!event->spontaneous())
        RunHandler([this] { FormShow(); });
}

QString TFrmVerifyLocalDBConnect::section() const
{
    // The section follows the preset product code, so each product's entries are stored apart.
    return Config::connectionSection(Combo::ValueAt(rzCmbSoftType, rzCmbSoftType->currentIndex()));
}

QStringList TFrmVerifyLocalDBConnect::params() const
{
    // Both connect handlers set these parameters on their connection; they are built from the
    // current login index and the raw entry text.
    return LocalDbConnectParams(rzCmbVerifyType->currentIndex(), rzEditDBIP->text(), rzEditDBName->text(),
                                rzEditDBUser->text(), rzEditDBPassword->text());
}

void TFrmVerifyLocalDBConnect::showWindowsLogin()
{
    RzLabelUserName->setText(QStringLiteral("电脑用户名："));
    RzLabelPassWord->setText(QStringLiteral("电脑密码："));
    // The disabled user entry shows the machine login as computer name, backslash, user name, and
    // the password is cleared.
    rzEditDBUser->setText(GetLocalComputerName() + QLatin1Char('\\') + GetLocalUserName());
    rzEditDBPassword->clear();
    rzEditDBUser->setEnabled(false);
    rzEditDBPassword->setEnabled(false);
}

void TFrmVerifyLocalDBConnect::showSqlServerLogin()
{
    RzLabelUserName->setText(QStringLiteral("数据库用户："));
    RzLabelPassWord->setText(QStringLiteral("数据库密码："));
    rzEditDBUser->setEnabled(true);
    rzEditDBPassword->setEnabled(true);
}

void TFrmVerifyLocalDBConnect::FormShow()
{
    const QString sect = section();
    rzEditDBIP->setText(ReadConfigString(sect, Config::KeyServer, QString()));
    rzEditDBName->setText(ReadConfigString(sect, Config::KeyDatabase, QString()));
    {
        // Blocks the change signal, so setting the stored index does not run
        // rzCmbVerifyTypeChange; FormShow loads user and password itself below.
        const QSignalBlocker blocker(rzCmbVerifyType);
        rzCmbVerifyType->setCurrentIndex(ReadConfigInteger(sect, Config::KeyVerifyType, Config::DefaultVerifyType));
    }
    rzEditDBUser->setText(ReadConfigString(sect, Config::KeyUser_Name, QString()));
    rzEditDBPassword->setText(ReadConfigString(sect, Config::KeyPassword, QString()));
    // Runs after the user and password were loaded, so the Windows view replaces them with the
    // machine login and an empty password.
    if (rzCmbVerifyType->currentIndex() != 0)
        showSqlServerLogin();
    else
        showWindowsLogin();
}

void TFrmVerifyLocalDBConnect::rzCmbVerifyTypeChange()
{
    if (rzCmbVerifyType->currentIndex() == 0) {
        showWindowsLogin();
        return;
    }
    // Switching to SQL Server reloads the stored user and password, replacing the machine login
    // that the Windows view put in the user entry.
    showSqlServerLogin();
    const QString sect = section();
    rzEditDBUser->setText(ReadConfigString(sect, Config::KeyUser_Name, QString()));
    rzEditDBPassword->setText(ReadConfigString(sect, Config::KeyPassword, QString()));
}

bool TFrmVerifyLocalDBConnect::CheckInputInfo(int verifyType, const QString &server, const QString &database,
                                              const QString &user, const QString &password)
{
    // refuse never returns: it throws SilentAbort, so the first failed check ends both this call
    // and the calling handler.
    auto refuse = [](const QString &text, QLineEdit *edit) {
        Msg::Warning(text);
        edit->setFocus();
        throw SilentAbort();
    };
    if (TrimText(server).isEmpty())
        refuse(QStringLiteral("数据库地址不能为空！"), rzEditDBIP);
    if (TrimText(database).isEmpty())
        refuse(QStringLiteral("数据库名称不能为空！"), rzEditDBName);
    // A user name is required only for SQL Server login, index 1.
    if (verifyType == 1 && TrimText(user).isEmpty())
        refuse(QStringLiteral("数据库用户不能为空！"), rzEditDBUser);
    QString key;
    // OdbcParamsRefusal gives a non-empty message for an unusable parameter and names its key in
    // key. The key picks the entry to focus; any other key focuses the address.
    const QString refusal = OdbcParamsRefusal(LocalDbConnectParams(verifyType, server, database, user, password), &key);
    if (!refusal.isEmpty()) {
        const std::pair<const char *, QLineEdit *> edits[] = {
            {"Server", rzEditDBIP}, {"Database", rzEditDBName}, {"User_Name", rzEditDBUser}, {"Password", rzEditDBPassword}};
        for (const auto &[param, edit] : edits)
            if (key == QLatin1String(param))
                refuse(refusal, edit);
        refuse(refusal, rzEditDBIP);
    }
    // Reached only when every check passed; a failure is reported only by the throw.
    return true;
}

void TFrmVerifyLocalDBConnect::rzBmpButtonConnectDBClick()
{
    const int verifyType = rzCmbVerifyType->currentIndex();
    // Validation throws before the connection is touched.
    CheckInputInfo(verifyType, rzEditDBIP->text(), rzEditDBName->text(), rzEditDBUser->text(), rzEditDBPassword->text());
    const QString sect = section();
    try {
        TDbConnection &conn = *dataModule().fDConnectionCommon;
        // Closed first, so the new Params take effect on the next Open.
        conn.Close();
        conn.Params = params();
        conn.Open();
        // Settings are written only after Open succeeded. User and password are saved only for SQL
        // Server login, which keeps the earlier ones for a later switch back.
        WriteConfigString(sect, Config::KeyServer, TrimText(rzEditDBIP->text()));
        WriteConfigString(sect, Config::KeyDatabase, TrimText(rzEditDBName->text()));
        WriteConfigInteger(sect, Config::KeyVerifyType, verifyType);
        if (verifyType == 1) {
            WriteConfigString(sect, Config::KeyUser_Name, TrimText(rzEditDBUser->text()));
            WriteConfigString(sect, Config::KeyPassword, TrimText(rzEditDBPassword->text()));
        }
    } catch (const std::exception &) {
        Msg::WarningAbort(QStringLiteral("数据库连接失败！"));
    }
    accept();
}

void TFrmVerifyLocalDBConnect::rzBmpButtonTestConnectClick()
{
    CheckInputInfo(rzCmbVerifyType->currentIndex(), rzEditDBIP->text(), rzEditDBName->text(), rzEditDBUser->text(),
                   rzEditDBPassword->text());
    // Uses the separate test connection, so the shared one stays as it is.
    TDbConnection &conn = *dataModule().fDConnectionTest;
    // Closes the test connection on every exit, including the abort after a failed Open.
    const auto disconnect = qScopeGuard([&conn] { conn.Close(); });
    try {
        conn.Close();
        conn.Params = params();
        conn.Open();
    } catch (const std::exception &) {
        Msg::WarningAbort(QStringLiteral("数据库测试连接失败！"));
    }
    Msg::Hint(QStringLiteral("数据库测试连接成功！"));
}
