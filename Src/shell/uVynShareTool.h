#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class QAbstractNativeEventFilter;
class QAction;
class QFrame;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QMovie;
class QSystemTrayIcon;
class QTabWidget;
class QToolButton;
class TFrmMainPage;

// One hosted page of the main window.
struct TFrmPageList
{
    qint32 Page_No = 0;
    QString Page_Name; // "rzTabSheet_" + the hosted form's class name
    QString Page_Caption;
    QPointer<QWidget> Page_Tab;
    QPointer<QWidget> Page_Form;
    QString Page_FormName;
};
using PTFrmPageList = TFrmPageList *;

// The hosted pages in the order of opening; exists while the main window does.
extern QList<TFrmPageList> *GlobalPageList;

// WM_USER + 109: lParam 1 shows the main window's timed-publication indicator, any other
// value hides it.
constexpr int WM_AUTOPUBLISHSTATE_ID = 0x0400 + 109;
// Delivers WM_AUTOPUBLISHSTATE to the main window (MainFormHandle), when there is one.
void SendAutoPublishState(qint64 lParam);

// Stops the thread that GlobalTimerThread designates and clears the reference, without
// waiting for it (StopTimerThread). Nothing when it is not set.
void StopGlobalTimerThread();

class TFrmVynShareTool : public QMainWindow
{
    Q_OBJECT
public:
    explicit TFrmVynShareTool(QWidget *parent = nullptr);
    ~TFrmVynShareTool() override;

    // Tests replace what "发布配件" opens; empty, it opens the source chooser.
    static inline std::function<void(QWidget *owner)> PublishPartsHook;

    // Opens the page of form class F or brings it to the front.
    template <class F>
    void BaseOpenMDIForm(QPointer<F> &formVariable, QWidget *owner)
    {
        openMDIForm(QString::fromLatin1(F::staticMetaObject.className()),
                    [&formVariable, owner]() -> QWidget * {
                        formVariable = new F(owner);
                        return formVariable.data();
                    });
    }
    TFrmPageList SearchMDIForm(const QString &formClassName);
    void SetFocusForm(const TFrmPageList &entry);
    void CloseTabSheet(QWidget *tab);

    // The program's shut-down: closes every hosted browser page browser-first and returns
    // once all are gone, handling events meanwhile.
    void CloseBrowsersAndWait(int timeoutMs = 15000);

    QMdiArea *mdiArea() const { return m_mdiArea; }
    TFrmMainPage *homePage() const;

public slots:
    void WM_AUTOPUBLISHSTATE(qint64 lParam);

    void actShowWindowExecute();
    void actHideWindowExecute();
    void actExitExecute();
    void actPublishPartExecute();
    void rzToolBtnMainCanelPublishClick();
    void rzToolBtnMyMsgClick();

signals:
    // Emitted at the end of every showing's work (names, home page, subscription).
    void formShown();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void FormCreate();
    void FormShow();
    bool FormClose();
    void FormDestroy();
    void ShowAutoPublishImage(qint64 lParam);
    void ApplicationEvents1Minimize();
    void hideOnceIconified(int tries);
    void windowManagerMapped(quint64 showing);
    void fitRestoredWindow();
    void lookAtMaximised();
    void RzPageControlVynChange();
    void openMDIForm(const QString &className, const std::function<QWidget *()> &create);
    // The dealer has answered the exit question Yes; false while the end waits for a write-back.
    bool endConfirmed();
    void endApplication();

    QMdiArea *m_mdiArea = nullptr;
    QFrame *rzPanelTitle = nullptr;
    QToolButton *rzToolBtnPublishPart = nullptr;
    QToolButton *rzToolBtnMyMsg = nullptr;
    QLabel *RzLabelCustName = nullptr;
    QToolButton *rzToolBtnUserName = nullptr;
    QMenu *pmExit = nullptr;
    QFrame *rzPanelMainAutoPublish = nullptr;
    QLabel *imgMainAutoPublish = nullptr;
    QMovie *m_autoPublishMovie = nullptr;
    QLabel *RzLabelMainAutoPublish = nullptr;
    QToolButton *rzToolBtnMainCanelPublish = nullptr;
    QTabWidget *RzPageControlVyn = nullptr;
    QSystemTrayIcon *TrayIcon1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *actShowWindow = nullptr;
    QAction *actHideWindow = nullptr;
    QAction *actExit = nullptr;
    QAction *actPublishPart = nullptr;

    TFrmPageList aPTFrmPageList;
    bool CanChange = true;
    bool m_inFormShow = false;
    bool m_exiting = false;
    // The program's showings of the window, and whether the window manager has mapped it since
    // the last one.
    quint64 m_showings = 0;
    bool m_mappedSinceShowing = false;
    // the showing whose window is activated once the window manager has mapped it
    quint64 m_activateOnMapping = 0;
    // the window manager held the window maximised at the last look since the program showed it
    bool m_heldMaximised = false;
    // The window's geometry while it was last maximised, and the corrections left to the restore
    // under way.
    QRect m_maximisedGeometry;
    // the restored place chosen before the window manager had framed the window, fitted to the
    // real frame whenever a restore reaches it
    QRect m_guessedGeometry;
    int m_restoreFitTries = 0;
    bool m_restoreLanded = false;
    QRect m_lastFitLook;
    // tells of each change of the window manager's state of the window, which Qt may not
    std::unique_ptr<QAbstractNativeEventFilter> m_stateWatch;
};

extern QPointer<TFrmVynShareTool> FrmVynShareTool;
