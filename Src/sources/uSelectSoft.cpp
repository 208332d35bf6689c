/*
 * Lets the dealer pick where parts come from, then opens the matching search window. Each action
 * of TFrmSelectSoft runs its Execute method through RunHandler. Local products first pass the
 * local database dialog through CommonConnectLocalDB, the hosted product first passes its sign-in
 * dialog, and Excel goes straight on. showSearchWindow then calls FormShowModal, which builds the
 * window through a settable factory or the built-in product list, shows it maximised and modal,
 * and frees it. The chooser, the local dialog and the search window are each deleted by a scope
 * guard when their modal loop ends, and the global references are cleared with them.
 */
#include "uSelectSoft.h"

#include "uBaseForm.h"
#include "uComboValue.h"
#include "uDataModule.h"
#include "uErrors.h"
#include "uMessageBox.h"
#include "uBaseSearchExcelData.h"
#include "uSearchTargetDataForBossedOther.h"
#include "uSearchTargetDataForBossedWD.h"
#include "uSearchTargetDataForNetQuarn.h"
#include "uSearchTargetDataForQuarn.h"
#include "uSearchTargetDataForSiHui.h"
#include "uVerifyLocalDBConnect.h"
#include "uVerifyNetDBConnectForQuarn.h"

#include <QAction>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>

// ShowSourceChooser fills and clears this reference. Being a QPointer, it also turns null by
// itself once the chooser is destroyed.
QPointer<TFrmSelectSoft> FrmSelectSoft;

// The resources live in a static library: nothing would pull them in otherwise.
static void initResources()
{
    // Registers the compiled resource file, so the :/logos paths below resolve.
    Q_INIT_RESOURCE(resources);
}

namespace {

SearchWindowFactory &searchWindowFactory()
{
    // Built on first use, so it exists before any SetSearchWindowFactory call whatever the static
    // initialisation order; it stays empty until a factory is set.
    static SearchWindowFactory f;
    return f;
}

NetConnectDialogFactory &netConnectDialogFactory()
{
    static NetConnectDialogFactory f;
    return f;
}

// The image list of the chooser: 0 workbook, 1 Quarn, 2 Bossed products, 3 SiHui.
QIcon imageListLogo(int index)
{
    // Runs initResources once, on the first logo request; the comma operator makes that call yield
    // true for the static.
    static const bool loaded = (initResources(), true);
    Q_UNUSED(loaded);
    static const char *const files[] = {":/logos/workbook.png", ":/logos/quarn.png", ":/logos/bossed.png",
                                        ":/logos/sihui.png"};
    // index must be 0 to 3, the only entries in files.
    return QIcon(QString::fromLatin1(files[index]));
}

// The search windows that exist; the hosted window is not built yet.
QDialog *defaultSearchWindow(const QString &product, QWidget *owner)
{
    // Compares against the SearchProduct constants; an unknown name yields null, so FormShowModal
    // returns false.
    if (product == SearchProduct::Quarn)
        return new TFrmSearchTargetDataForQuarn(owner);
    if (product == SearchProduct::BossedWD)
        return new TFrmSearchTargetDataForBossedWD(owner);
    if (product == SearchProduct::BossedOther)
        return new TFrmSearchTargetDataForBossedOther(owner);
    if (product == SearchProduct::SiHui)
        return new TFrmSearchTargetDataForSiHui(owner);
    if (product == SearchProduct::NetQuarn)
        return new TFrmSearchTargetDataForNetQuarn(owner);
    if (product == SearchProduct::Excel)
        return new TFrmBaseSearchExcelData(owner);
    return nullptr;
}

void closeSharedConnection()
{
    // Does nothing when the data module or its shared connection does not exist.
    if (DataModule1 && DataModule1->fDConnectionCommon)
        DataModule1->fDConnectionCommon->Close();
}

} // namespace

void SetSearchWindowFactory(SearchWindowFactory factory)
{
    // Replaces any earlier factory. An empty function brings back the built-in windows, because
    // FormShowModal tests the function before calling it.
    searchWindowFactory() = std::move(factory);
}

void SetNetConnectDialogFactory(NetConnectDialogFactory factory)
{
    netConnectDialogFactory() = std::move(factory);
}

bool FormShowModal(const QString &product, QWidget *owner)
{
    // A set factory takes over fully: when it returns null for a product, the built-in list is not
    // tried. The QPointer lets the guard see null if the window was deleted during exec.
    QPointer<QDialog> window = searchWindowFactory() ? searchWindowFactory()(product, owner)
                                                     : defaultSearchWindow(product, owner);
    if (!window)
        return false;
    // Deletes the window on every exit, including when setVisible or exec throws.
    const auto freeWindow = qScopeGuard([&window] { delete window.data(); });
    // Layouts are built visible; a visible window cannot start its own modal loop.
    window->setVisible(false);
    // Adds the maximised flag and keeps the other state bits.
    window->setWindowState(window->windowState() | Qt::WindowMaximized);
    // The dialog's result is ignored: a shown window counts as true whether it was closed with OK
    // or cancelled.
    window->exec();
    return true;
}

TFrmSelectSoft::TFrmSelectSoft(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FrmSelectSoft"));
    setWindowTitle(QStringLiteral("选择导入方式"));
    resize(609, 315);
    CentreOnScreenWhenShown(this);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    // logo is the index into imageListLogo: 1 for both Quarn actions, 2 for both Bossed ones, 3
    // for SiHui and 0 for Excel.
    auto makeAction = [this](const char *name, const char *caption, int logo) {
        auto *a = new QAction(imageListLogo(logo), QString::fromUtf8(caption), this);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    actLocalQuarn = makeAction("actLocalQuarn", "Quarn软件", 1);
    actLocalBossedForWdUpper82 = makeAction("actLocalBossedForWdUpper82", "王道8.2及以上版本", 2);
    actLocalBossedForOther = makeAction("actLocalBossedForOther", "博士德其它系列", 2);
    actLocalSiHui = makeAction("actLocalSiHui", "驷惠软件", 3);
    actNetQuarn = makeAction("actNetQuarn", "Quarn软件", 1);
    actExcel = makeAction("actExcel", "Excel", 0);

    // Each box gets its own left-aligned row layout, which addButton later reaches through
    // box->layout(), so the boxes must be made before any button is added.
    auto makeBox = [this](const char *name, const char *caption) {
        auto *box = new QGroupBox(QString::fromUtf8(caption), this);
        box->setObjectName(QString::fromLatin1(name));
        auto *row = new QHBoxLayout(box);
        row->setAlignment(Qt::AlignLeft);
        row->setContentsMargins(8, 2, 8, 2);
        return box;
    };
    RzGroupBox3 = makeBox("RzGroupBox3", "本地数据库");
    RzGroupBox2 = makeBox("RzGroupBox2", "网络数据库");
    RzGroupBox1 = makeBox("RzGroupBox1", "Excel导入");
    addButton(RzGroupBox3, actLocalQuarn)->setObjectName(QStringLiteral("rzToolBtnLocalQuarn"));
    addButton(RzGroupBox3, actLocalBossedForWdUpper82)->setObjectName(QStringLiteral("rzToolBtnLocalBossedForWd"));
    addButton(RzGroupBox3, actLocalBossedForOther)->setObjectName(QStringLiteral("rzToolBtnLocalBossedForZd"));
    addButton(RzGroupBox3, actLocalSiHui)->setObjectName(QStringLiteral("rzToolBtnLocalSiHui"));
    addButton(RzGroupBox2, actNetQuarn)->setObjectName(QStringLiteral("rzToolBtnNetQuarn"));
    addButton(RzGroupBox1, actExcel)->setObjectName(QStringLiteral("rzToolBtnExcel"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(4);
    layout->addWidget(RzGroupBox3);
    layout->addWidget(RzGroupBox2);
    layout->addWidget(RzGroupBox1);

    // The handlers throw: showSearchWindow rethrows what the search window throws. So each one
    // runs through RunHandler instead of being connected directly.
    connect(actLocalQuarn, &QAction::triggered, this, [this] { RunHandler([this] { actLocalQuarnExecute(); }); });
    connect(actLocalBossedForWdUpper82, &QAction::triggered, this,
            [this] { RunHandler([this] { actLocalBossedForWdUpper82Execute(); }); });
    connect(actLocalBossedForOther, &QAction::triggered, this,
            [this] { RunHandler([this] { actLocalBossedForOtherExecute(); }); });
    connect(actLocalSiHui, &QAction::triggered, this, [this] { RunHandler([this] { actLocalSiHuiExecute(); }); });
    connect(actNetQuarn, &QAction::triggered, this, [this] { RunHandler([this] { actNetQuarnExecute(); }); });
    connect(actExcel, &QAction::triggered, this, [this] { RunHandler([this] { actExcelExecute(); }); });
}

TFrmSelectSoft::~TFrmSelectSoft()
{
    // Clears the global only when it refers to this chooser, so destroying another instance leaves
    // it alone.
    if (FrmSelectSoft == this)
        FrmSelectSoft = nullptr;
}

QToolButton *TFrmSelectSoft::addButton(QGroupBox *box, QAction *action)
{
    auto *button = new QToolButton(box);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(32, 32));
    button->setFixedSize(80, 70);
    // A tool button does not wrap its caption: a long one is split over two lines here
    // rather than cut short, so that both Bossed products stay told apart.
    const QFontMetrics metrics(button->font());
    const QString caption = action->text();
    // room is the fixed width 80 less 6, that is 74 pixels of caption.
    const int room = button->width() - 6;
    if (metrics.horizontalAdvance(caption) > room) {
        // Starts at the middle character, for example 4 for a 9-character caption. It moves left
        // until the first part fits, then right until the second part fits, and stays between 1
        // and size-1. The second loop decides when both parts cannot fit.
        int split = caption.size() / 2;
        while (split > 1 && metrics.horizontalAdvance(caption.left(split)) > room)
            --split;
        while (split < caption.size() - 1 && metrics.horizontalAdvance(caption.mid(split)) > room)
            ++split;
        // Only the icon text gets the line break. The button shows icon text under the icon, and
        // the action's own text stays on one line.
        action->setIconText(caption.left(split) + QLatin1Char('\n') + caption.mid(split));
    }
    button->setAutoRaise(true);
    // Relies on the row layout that makeBox gave the box.
    box->layout()->addWidget(button);
    return button;
}

bool TFrmSelectSoft::CommonConnectLocalDB(const QString &SoftType, const QString &SoftVersion)
{
    // Reuses a dialog already held in FrmVerifyLocalDBConnect, else creates one owned by the
    // chooser. Either way, the guard clears the global and deletes the dialog on return, so each
    // call ends with no dialog left.
    if (!FrmVerifyLocalDBConnect)
        FrmVerifyLocalDBConnect = new TFrmVerifyLocalDBConnect(this);
    const QPointer<TFrmVerifyLocalDBConnect> dialog = FrmVerifyLocalDBConnect;
    const auto freeDialog = qScopeGuard([dialog] {
        FrmVerifyLocalDBConnect = nullptr;
        delete dialog.data();
    });
    // Presets the hidden product code before exec, so FormShow, which runs on showing, reads that
    // product's config section.
    Combo::SelectByValue(dialog->rzCmbSoftType, SoftType);
    dialog->rzEditSoftVersion->setText(SoftVersion);
    return dialog->exec() == QDialog::Accepted;
}

void TFrmSelectSoft::showSearchWindow(const QString &product)
{
    // The result reads Accepted while the search window runs. When a window was shown, or building
    // or showing it threw, done(Accepted) closes the chooser, and the exception still travels on.
    setResult(QDialog::Accepted);
    bool shown = false;
    try {
        shown = FormShowModal(product, this);
    } catch (...) {
        done(QDialog::Accepted);
        throw;
    }
    if (shown) {
        done(QDialog::Accepted);
        return;
    }
    // Nothing opened: the dealer stays in the chooser.
    setResult(QDialog::Rejected);
    // Local products opened the shared connection in CommonConnectLocalDB, so it is closed again
    // when their window is missing. The network and Excel paths did not open it there, so it is
    // left as it is.
    if (product != SearchProduct::NetQuarn && product != SearchProduct::Excel)
        closeSharedConnection();
}

void TFrmSelectSoft::runLocal(const QString &softType, const QString &softVersion, const QString &product)
{
    // A cancelled or failed connection dialog ends here, and the chooser stays open.
    if (!CommonConnectLocalDB(softType, softVersion))
        return;
    showSearchWindow(product);
}

void TFrmSelectSoft::actLocalQuarnExecute()
{
    // The first argument is the dialog's product value ("0" Quarn, "1" Bossed, "2" SiHui); the
    // second goes into its read-only version field.
    runLocal(QStringLiteral("0"), QStringLiteral("Quarn软件"), SearchProduct::Quarn);
}

void TFrmSelectSoft::actLocalBossedForWdUpper82Execute()
{
    runLocal(QStringLiteral("1"), QStringLiteral("王道系列"), SearchProduct::BossedWD);
}

void TFrmSelectSoft::actLocalBossedForOtherExecute()
{
    // Shares code and version caption with the other Bossed action; only the search window
    // differs.
    runLocal(QStringLiteral("1"), QStringLiteral("王道系列"), SearchProduct::BossedOther);
}

void TFrmSelectSoft::actLocalSiHuiExecute()
{
    runLocal(QStringLiteral("2"), QStringLiteral("驷惠软件"), SearchProduct::SiHui);
}

void TFrmSelectSoft::actNetQuarnExecute()
{
    // A set factory replaces the built-in sign-in dialog. A null result from it ends the handler
    // without a message.
    const QPointer<QDialog> dialog = netConnectDialogFactory() ? netConnectDialogFactory()(this)
                                                               : new TFrmVerifyNetDBConnectForQuarn(this);
    if (!dialog)
        return;
    // Deletes the dialog on every return path, including after a cancelled sign-in.
    const auto freeDialog = qScopeGuard([dialog] { delete dialog.data(); });
    if (dialog->exec() != QDialog::Accepted)
        return;
    showSearchWindow(SearchProduct::NetQuarn);
}

void TFrmSelectSoft::actExcelExecute()
{
    // Excel needs no connection step.
    showSearchWindow(SearchProduct::Excel);
}

void ShowSourceChooser(QWidget *mainWindow)
{
    // Reuses a chooser already in FrmSelectSoft, else creates one owned by mainWindow. After exec
    // the guard clears the global and frees the chooser, so the next call builds a fresh one.
    if (!FrmSelectSoft)
        FrmSelectSoft = new TFrmSelectSoft(mainWindow);
    const QPointer<TFrmSelectSoft> chooser = FrmSelectSoft;
    const auto freeChooser = qScopeGuard([chooser] {
        FrmSelectSoft = nullptr;
        delete chooser.data();
    });
    chooser->exec();
}
