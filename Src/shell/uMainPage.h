#pragma once

#include "uPlatformPage.h"

#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

class QTimer;
class QWebEngineView;

// The home page's browser: every page that wants a new tab or window is refused.
class TMainPageBrowser : public TPlatformPage
{
    Q_OBJECT
public:
    using TPlatformPage::TPlatformPage;

    // From the start of the close sequence on, no dialog of the page is shown: the question
    // whether to leave the page is answered "leave", every other dialog is dismissed, and one
    // already open is closed.
    void SetClosing();
    // A dialog of the page runs its own event loop: the page and its view must outlive it.
    bool DialogRunning() const { return m_dialogs > 0; }

signals:
    void dialogsEnded();

protected:
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                          QString *result) override;

private:
    template <class Show> auto runDialog(Show show);

    int m_dialogs = 0;
    bool m_closing = false;
};

// The platform's home page, signed in with the program's own user name and password on its
// first load. It closes browser-first: a close request hides the window and asks the browser
// to close; the window goes only once the browser is gone.
class TFrmMainPage : public QWidget
{
    Q_OBJECT
public:
    explicit TFrmMainPage(QWidget *parent = nullptr);
    ~TFrmMainPage() override;

    static QString HomePagePath() { return QStringLiteral("/web/home/login?pagetype=3"); }
    // The three sign-in scripts, the values as JavaScript string literals.
    static QStringList SignInScripts(const QString &userName, const QString &passWord);
    static QString JavaScriptStringLiteral(const QString &text);

    QUrl DefaultUrl;
    QWebEnginePage *browser() const { return Chromium1; }
    // The first load has ended (the sign-in scripts ran if it ended at the platform's page).
    bool signInRun() const { return FLoadFinished; }
    bool browserClosing() const { return m_closing; }
    // Closing, and only a dialog of the page keeps it: it goes once that dialog has returned.
    bool heldByDialog() const { return m_closing && Chromium1 && Chromium1->DialogRunning(); }

    // Starts the close sequence; the window frees itself at its end.
    void CloseBrowser();

    // A browser that does not answer the close request within this time is closed anyway.
    static inline int CloseFallbackMs = 5000;

signals:
    void signInScriptsRun();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool CreateBrowser();
    void Timer1Timer();
    void Chromium1LoadingStateChange(bool ok);
    void Chromium1Close();
    void BrowserDestroyMsg();
    void Chromium1BeforeClose();
    QWidget *frameWindow();

    QPointer<QWebEngineView> CEFWindowParent1;
    QPointer<TMainPageBrowser> Chromium1;
    QTimer *Timer1 = nullptr;
    bool FLoadFinished = false;
    bool m_closing = false;
    bool m_browserCloseReported = false;
    bool m_browserGone = false;
};

extern QPointer<TFrmMainPage> FrmMainPage;
