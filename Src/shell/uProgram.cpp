#include "uProgram.h"

#include "uBaseForm.h"
#include "uDataModule.h"
#include "uErrors.h"
#include "uMessageBox.h"
#include "uLogin.h"
#include "uPublicFunction.h"
#include "uSynchronousWait.h"
#include "uVynShareTool.h"
#include "uWaitWindow.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>
#include <QWebEngineProfile>

TBrowserRuntime *GlobalCEFApp = nullptr;

namespace {
QPointer<QMainWindow> &mainWindow()
{
    static QPointer<QMainWindow> window;
    return window;
}
} // namespace

TBrowserRuntime::~TBrowserRuntime()
{
    delete m_profile;
}

QWebEngineProfile *TBrowserRuntime::profile()
{
    if (!m_profile)
        m_profile = new QWebEngineProfile();
    return m_profile;
}

void CreateGlobalCEFApp()
{
    if (!QCoreApplication::instance())
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (!GlobalCEFApp)
        GlobalCEFApp = new TBrowserRuntime();
}

void DestroyGlobalCEFApp()
{
    delete GlobalCEFApp;
    GlobalCEFApp = nullptr;
}

QWebEngineProfile *GlobalWebProfile()
{
    return GlobalCEFApp ? GlobalCEFApp->profile() : QWebEngineProfile::defaultProfile();
}

QMainWindow *ProgramMainWindow()
{
    return mainWindow();
}

static void initResources()
{
    // The resources live in a static library, whose initialiser the linker would drop.
    Q_INIT_RESOURCE(resources);
}

void PrepareApplication()
{
    initResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/VynShareTool.png")));
    // every synchronous wait (request, connect) shows the hourglass
    SetSynchronousWaitIndicator([](bool waiting) {
        if (waiting)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
    InstallWaitWindowWatcher();
    EnterClicksFocusedButtons();
    // Qt's own buttons, dialogs and menus speak the program's language whatever the desktop's.
    static QPointer<QTranslator> qtChinese;
    if (!qtChinese) {
        auto *translator = new QTranslator(qApp);
        if (translator->load(QStringLiteral("qt_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(translator);
            qtChinese = translator;
        } else {
            delete translator;
        }
    }
}

bool StartUp()
{
    // The login window is the only window for a while: closing it must not end the application.
    const bool quitOnLastClosed = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);
    bool completed = false;
    RunHandler([&completed] {
        struct FreeLogin
        {
            ~FreeLogin()
            {
                delete FrmLogin;
                FrmLogin = nullptr;
            }
        } freeLogin;
        FrmLogin = new TFrmLogin();
        if (FrmLogin->exec() == QDialog::Accepted) {
            Msg::SetApplicationTitle(QString::fromUtf8(ApplicationTitle));
            mainWindow() = new TFrmVynShareTool();
            new TDataModule1(qApp);
        }
        completed = true;
    });
    if (!completed) {
        delete DataModule1;
        delete mainWindow().data();
    }
    // the main window lives on in the tray when hidden, and has said so itself
    if (!mainWindow())
        QApplication::setQuitOnLastWindowClosed(quitOnLastClosed);
    return !mainWindow().isNull();
}

int RunMessageLoop()
{
    if (!mainWindow())
        return 0;
    mainWindow()->show();
    return QApplication::exec();
}

void ShutDown()
{
    if (auto *window = qobject_cast<TFrmVynShareTool *>(mainWindow().data()))
        window->CloseBrowsersAndWait();
    delete DataModule1;
    delete mainWindow().data();
    // Pages that were closed with deleteLater go now, before the runtime does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    DestroyGlobalCEFApp();
}

int RunProgram(int argc, char **argv)
{
    CreateGlobalCEFApp();
    int result = 0;
    {
        QApplication app(argc, argv);
        PrepareApplication();
        if (StartUp())
            result = RunMessageLoop();
        ShutDown();
    }
    DestroyGlobalCEFApp();
    ClearSignInValues();
    return result;
}
