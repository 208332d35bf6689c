#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QGroupBox;
class QToolButton;

// The search windows that the chooser opens, one name per source.
namespace SearchProduct {
inline const QString Quarn = QStringLiteral("Quarn");             // TFrmSearchTargetDataForQuarn
inline const QString BossedWD = QStringLiteral("BossedWD");       // TFrmSearchTargetDataForBossedWD
inline const QString BossedOther = QStringLiteral("BossedOther"); // TFrmSearchTargetDataForBossedOther
inline const QString SiHui = QStringLiteral("SiHui");             // TFrmSearchTargetDataForSiHui
inline const QString NetQuarn = QStringLiteral("NetQuarn");       // TFrmSearchTargetDataForNetQuarn
inline const QString Excel = QStringLiteral("Excel");             // TFrmBaseSearchExcelData
} // namespace SearchProduct

// Creates the search window of a product with `owner` as its parent, or returns null when
// that product has no window (yet). The chooser shows it maximised and modal, then frees it.
// Without a factory of its own (tests set one) the chooser opens the program's windows.
using SearchWindowFactory = std::function<QDialog *(const QString &product, QWidget *owner)>;
void SetSearchWindowFactory(SearchWindowFactory factory);

// Creates the hosted account dialog (TFrmVerifyNetDBConnectForQuarn) with `owner` as parent,
// or null when there is none. Accepted = signed in.
using NetConnectDialogFactory = std::function<QDialog *(QWidget *owner)>;
void SetNetConnectDialogFactory(NetConnectDialogFactory factory);

// Creates the search window of `product` with `owner` as owner, shows it maximised and
// modal and frees it, also when its creation or showing throws. False when the product has
// no window, so nothing was shown.
bool FormShowModal(const QString &product, QWidget *owner);

// The chooser "选择导入方式": where the parts to publish come from.
class TFrmSelectSoft : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmSelectSoft(QWidget *owner = nullptr);
    ~TFrmSelectSoft() override;

    QGroupBox *RzGroupBox1 = nullptr;
    QGroupBox *RzGroupBox2 = nullptr;
    QGroupBox *RzGroupBox3 = nullptr;
    QAction *actLocalQuarn = nullptr;
    QAction *actLocalBossedForWdUpper82 = nullptr;
    QAction *actLocalBossedForOther = nullptr;
    QAction *actLocalSiHui = nullptr;
    QAction *actNetQuarn = nullptr;
    QAction *actExcel = nullptr;

    void actLocalQuarnExecute();
    void actLocalBossedForWdUpper82Execute();
    void actLocalBossedForOtherExecute();
    void actLocalSiHuiExecute();
    void actNetQuarnExecute();
    void actExcelExecute();

    // Shows the local database connection dialog preset with the product's code and version
    // caption; true when it ended with OK (DataModule1->fDConnectionCommon is then open).
    bool CommonConnectLocalDB(const QString &SoftType, const QString &SoftVersion);

private:
    void runLocal(const QString &softType, const QString &softVersion, const QString &product);
    void showSearchWindow(const QString &product);
    QToolButton *addButton(QGroupBox *box, QAction *action);
};

extern QPointer<TFrmSelectSoft> FrmSelectSoft;

// "发布配件": creates the chooser into FrmSelectSoft with `mainWindow` as owner when it is
// empty, shows it modally, then clears the reference and frees the chooser.
void ShowSourceChooser(QWidget *mainWindow);
