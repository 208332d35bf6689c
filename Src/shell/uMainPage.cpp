/*
 * The program's home page in a web view. TMainPageBrowser refuses new windows, counts the
 * JavaScript dialogs it is running and, once told it is closing, answers them without showing any.
 * TFrmMainPage creates the page and view on first show, fills in and submits the sign-in form on
 * the first load when it ended at the platform's own origin, and closes browser-first:
 * CloseBrowser hides the frame and asks the page to close with a fallback timer; Chromium1Close
 * queues BrowserDestroyMsg, which frees the view and page unless a dialog still holds them; the
 * page's destruction queues the frame's close, which closeEvent then accepts.
 */
#include "uMainPage.h"

#include "uJson.h"
#include "uProgram.h"
#include "uPublicFunction.h"

#include <QCloseEvent>
#include <QDialog>
#include <QMdiSubWindow>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>

QPointer<TFrmMainPage> FrmMainPage;

QWebEnginePage *TMainPageBrowser::createWindow(WebWindowType)
{
    // Returning no page refuses every new window or tab.
    return nullptr;
}

void TMainPageBrowser::SetClosing()
{
    m_closing = true;
    // Rejecting a visible dialog ends its nested event loop, so a dialog already open cannot hold
    // the close sequence.
    if (QWebEngineView *view = QWebEngineView::forPage(this))
        for (QDialog *dialog : view->findChildren<QDialog *>())
            if (dialog->isVisible())
                dialog->reject();
}

template <class Show> auto TMainPageBrowser::runDialog(Show show)
{
    ++m_dialogs;
    // The page may be deleted while the dialog's own event loop runs; the guard keeps the counter
    // and the signal from touching a deleted page.
    const QPointer<TMainPageBrowser> self(this);
    const auto answer = show();
    // Only the outermost dialog signals: with two nested dialogs the count goes 2 to 1 silently
    // and 1 to 0 with dialogsEnded.
    if (self && --m_dialogs == 0)
        emit dialogsEnded();
    return answer;
}

void TMainPageBrowser::javaScriptAlert(const QUrl &securityOrigin, const QString &msg)
{
    if (!m_closing)
        runDialog([&] {
            QWebEnginePage::javaScriptAlert(securityOrigin, msg);
            return true;
        });
}

bool TMainPageBrowser::javaScriptConfirm(const QUrl &securityOrigin, const QString &msg)
{
    // Closing, the only question a page still asks is whether it may be left.
    if (m_closing)
        return true;
    return runDialog([&] { return QWebEnginePage::javaScriptConfirm(securityOrigin, msg); });
}

bool TMainPageBrowser::javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                                        QString *result)
{
    if (m_closing)
        return false;
    return runDialog([&] { return QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result); });
}

TFrmMainPage::TFrmMainPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FrmMainPage"));
    setWindowTitle(QStringLiteral("首页"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(300);
    connect(Timer1, &QTimer::timeout, this, &TFrmMainPage::Timer1Timer);

    FLoadFinished = false;
    DefaultUrl = QUrl(PlatformBaseUrl() + HomePagePath());
}

TFrmMainPage::~TFrmMainPage()
{
    // A window destroyed without the close sequence still takes its browser with it.
    if (Chromium1)
        Chromium1->disconnect(this);
    // The guarded pointers are null when the close sequence already freed them, so a second delete
    // does not happen.
    delete CEFWindowParent1;
    delete Chromium1;
}

QString TFrmMainPage::JavaScriptStringLiteral(const QString &text)
{
    // ASCII-only JSON string literals are valid JavaScript string literals.
    return JsonStringAscii(text);
}

QStringList TFrmMainPage::SignInScripts(const QString &userName, const QString &passWord)
{
    // The values go in as string literals, so quotes or backslashes in a password cannot end the
    // string early.
    return {
        QStringLiteral("document.getElementById(\"username\").value=%1;").arg(JavaScriptStringLiteral(userName)),
        QStringLiteral("document.getElementById(\"password\").value=%1;").arg(JavaScriptStringLiteral(passWord)),
        QStringLiteral("document.getElementById(\"loginsubmit\").click();"),
    };
}

bool TFrmMainPage::CreateBrowser()
{
    // Once closing, no browser is created again; an existing one is reused.
    if (m_closing)
        return false;
    if (Chromium1)
        return true;
    Chromium1 = new TMainPageBrowser(GlobalWebProfile(), this);
    Chromium1->setObjectName(QStringLiteral("Chromium1"));
    connect(Chromium1, &QWebEnginePage::loadFinished, this, &TFrmMainPage::Chromium1LoadingStateChange);
    connect(Chromium1, &QWebEnginePage::windowCloseRequested, this, &TFrmMainPage::Chromium1Close);
    // The page's destruction, not the close request, is what reports the browser gone.
    connect(Chromium1, &QObject::destroyed, this, &TFrmMainPage::Chromium1BeforeClose);
    // queued: the page must not go from inside its own dialog call
    connect(Chromium1, &TMainPageBrowser::dialogsEnded, this, &TFrmMainPage::BrowserDestroyMsg, Qt::QueuedConnection);
    CEFWindowParent1 = new QWebEngineView(this);
    CEFWindowParent1->setObjectName(QStringLiteral("CEFWindowParent1"));
    CEFWindowParent1->setPage(Chromium1);
    layout()->addWidget(CEFWindowParent1);
    Chromium1->load(DefaultUrl);
    return true;
}

void TFrmMainPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!CreateBrowser() && !m_closing)
        Timer1->start();
}

void TFrmMainPage::Timer1Timer()
{
    Timer1->stop();
    if (!CreateBrowser() && !Chromium1 && !m_closing)
        Timer1->start();
}

void TFrmMainPage::Chromium1LoadingStateChange(bool)
{
    // Only the first finished load runs the scripts, failed or not; later loads and reloads do
    // nothing here.
    if (FLoadFinished || !Chromium1)
        return;
    FLoadFinished = true;
    // The scripts hand the dealer's password to the page: only to the platform's own.
    if (!IsPlatformOrigin(Chromium1->url()))
        return;
    for (const QString &script : SignInScripts(GlobalUserName, GlobalPassWord))
        Chromium1->runJavaScript(script);
    emit signInScriptsRun();
}

QWidget *TFrmMainPage::frameWindow()
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        return sub;
    return this;
}

void TFrmMainPage::CloseBrowser()
{
    if (m_closing)
        return;
    m_closing = true;
    Timer1->stop();
    // Hides the subwindow frame when the page sits in an MDI area, otherwise the widget itself.
    frameWindow()->hide();
    if (!Chromium1) {
        Chromium1BeforeClose();
        return;
    }
    Chromium1->SetClosing();
    Chromium1->triggerAction(QWebEnginePage::RequestClose);
    // If the page does not answer within CloseFallbackMs (5000 ms by default) the close goes on
    // anyway; the guard in Chromium1Close makes the later of the two calls do nothing.
    QTimer::singleShot(CloseFallbackMs, this, &TFrmMainPage::Chromium1Close);
}

void TFrmMainPage::Chromium1Close()
{
    if (!m_closing || m_browserCloseReported)
        return;
    m_browserCloseReported = true;
    // Queued, so the page is never deleted from inside its own signal.
    QMetaObject::invokeMethod(this, &TFrmMainPage::BrowserDestroyMsg, Qt::QueuedConnection);
}

void TFrmMainPage::BrowserDestroyMsg()
{
    // While a dialog holds the page this returns; dialogsEnded calls again once the last dialog
    // has returned.
    if (!m_browserCloseReported || heldByDialog())
        return;
    // Deleting the page emits destroyed, which runs Chromium1BeforeClose.
    delete CEFWindowParent1;
    delete Chromium1;
}

void TFrmMainPage::Chromium1BeforeClose()
{
    if (m_browserGone)
        return;
    m_browserGone = true;
    // Queued, so closeEvent runs with m_browserGone already set and accepts.
    QMetaObject::invokeMethod(frameWindow(), &QWidget::close, Qt::QueuedConnection);
}

void TFrmMainPage::closeEvent(QCloseEvent *event)
{
    // Only the program's shut-down closes the home page (CloseBrowser starts it); any other
    // close request would leave the main window blank until a restart.
    if (!m_closing || (Chromium1 && !m_browserGone)) {
        event->ignore();
        return;
    }
    event->accept();
}
