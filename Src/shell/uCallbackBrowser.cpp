/*
 * A browser window opens a platform page and waits for it to hand back an account through a
 * JavaScript alert. The page routes every alert, confirm, prompt and popup request through the
 * window. Alerts are stored and handled later by a queued call; when one comes from the platform's
 * origin and starts with the callback prefix, it goes to TakeCallback, and the window is accepted
 * on success. Closing takes two steps: the first close hides the window and deletes the page, then
 * the view. Once the view is destroyed, the window really closes, sets its result and ends the
 * event loop that exec runs.
 */
#include "uCallbackBrowser.h"

#include "uErrors.h"
#include "uMessageBox.h"
#include "uJson.h"
#include "uProgram.h"
#include "uPublicFunction.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWebEngineView>

bool IsCallbackAlert(const QString &alertText)
{
    static const QString prefix = QStringLiteral("callbackdelphi");
    // The prefix is compared case-insensitively; text shorter than the prefix never matches.
    return alertText.size() >= prefix.size() && alertText.left(prefix.size()).toLower() == prefix;
}

bool ParseRegisterCallback(const QString &alertText, QString &userName, QString &passWord)
{
    bool ok = false;
    // mid(15) skips the 14-character prefix and one more character after it. Both members must be
    // present for a true result; on false the output strings are left untouched.
    const JsonValue reply = ParseJson(TrimText(alertText.mid(15)).toUtf8(), &ok);
    const QString keyUser = QStringLiteral("UserName");
    const QString keyPass = QStringLiteral("PassWord");
    if (!ok || !reply.isObject() || !reply.hasValue(keyUser) || !reply.hasValue(keyPass))
        return false;
    userName = reply.text(keyUser);
    passWord = reply.text(keyPass);
    return true;
}

// ---- page -------------------------------------------------------------------------------

TCallbackPage::TCallbackPage(QWebEngineProfile *profile, TCallbackBrowserForm *form)
    : TPlatformPage(profile, form), m_form(form)
{
}

void TCallbackPage::javaScriptAlert(const QUrl &securityOrigin, const QString &msg)
{
    // Every alert is handled by the window (or suppressed): none is shown.
    m_form->ChromiumJsdialog(securityOrigin, TCallbackBrowserForm::DialogType::Alert, msg, QString());
}

bool TCallbackPage::javaScriptConfirm(const QUrl &securityOrigin, const QString &msg)
{
    // While an alert is still pending, confirm and prompt get false at once; otherwise Qt's own
    // dialog is shown.
    if (!m_form->ChromiumJsdialog(securityOrigin, TCallbackBrowserForm::DialogType::Confirm, msg, QString()))
        return false;
    return QWebEnginePage::javaScriptConfirm(securityOrigin, msg);
}

bool TCallbackPage::javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                                     QString *result)
{
    if (!m_form->ChromiumJsdialog(securityOrigin, TCallbackBrowserForm::DialogType::Prompt, msg, defaultValue))
        return false;
    return QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
}

QWebEnginePage *TCallbackPage::createWindow(WebWindowType type)
{
    // No popup ever opens, because nullptr is always returned; only the four window types that
    // ChromiumBeforePopup names are counted as refused.
    if (m_form->ChromiumBeforePopup(type))
        ++m_refusedPopups;
    return nullptr;
}

// ---- window -----------------------------------------------------------------------------

TCallbackBrowserForm::TCallbackBrowserForm(const QString &caption, const QString &pagePath, QWidget *parent)
    : TFrmBaseForm(parent), m_pagePath(pagePath)
{
    setWindowTitle(caption);
    // a dialog, so that the window manager keeps it above the login window that opened it
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    resize(1024, 700);
    PrepareForBrowser(this);
}

TCallbackBrowserForm::~TCallbackBrowserForm()
{
    // The page goes before its view, and both before the window.
    if (ChromiumWindow1)
        ChromiumWindow1->disconnect(this);
    // Deleting through data() is a no-op when CloseBrowser has already deleted the object, since
    // the QPointer is then null.
    delete m_page.data();
    delete ChromiumWindow1.data();
}

QString TCallbackBrowserForm::pageAddress() const
{
    return PlatformBaseUrl() + m_pagePath;
}

int TCallbackBrowserForm::exec()
{
    // The result starts as Rejected, so closing the window without an accept reports Rejected.
    setResult(Rejected);
    setWindowModality(Qt::ApplicationModal);
    show();
    QEventLoop loop;
    m_loop = &loop;
    QPointer<TCallbackBrowserForm> guard(this);
    // exec runs its own loop instead of QDialog::exec, so closeEvent can refuse to close until the
    // browser is gone and then end the loop itself.
    loop.exec(QEventLoop::DialogExec);
    // If the window was deleted during the loop, its members are no longer touched.
    if (!guard)
        return Rejected;
    m_loop = nullptr;
    return result();
}

void TCallbackBrowserForm::done(int r)
{
    // done only records the acceptance; closeEvent turns FResultOk into the result once the
    // browser is gone.
    if (r == Accepted)
        FResultOk = true;
    close();
}

void TCallbackBrowserForm::showEvent(QShowEvent *event)
{
    TFrmBaseForm::showEvent(event);
    // The browser is created only at the first show, and never once closing has started.
    if (!ChromiumWindow1 && !FClosing)
        FormShow();
}

void TCallbackBrowserForm::FormShow()
{
    m_page = new TCallbackPage(GlobalWebProfile(), this);
    ChromiumWindow1 = new QWebEngineView(this);
    ChromiumWindow1->setObjectName(QStringLiteral("ChromiumWindow1"));
    ChromiumWindow1->setPage(m_page);
    layout()->addWidget(ChromiumWindow1);
    ChromiumWindow1AfterCreated();
}

void TCallbackBrowserForm::ChromiumWindow1AfterCreated()
{
    ChromiumWindow1->load(QUrl(pageAddress()));
}

bool TCallbackBrowserForm::ChromiumBeforePopup(QWebEnginePage::WebWindowType type)
{
    switch (type) {
    case QWebEnginePage::WebBrowserWindow:
    case QWebEnginePage::WebBrowserTab:
    case QWebEnginePage::WebBrowserBackgroundTab:
    case QWebEnginePage::WebDialog:
        return true;
    }
    return false;
}

bool TCallbackBrowserForm::ChromiumJsdialog(const QUrl &originUrl, DialogType type, const QString &messageText,
                                            const QString &defaultPromptText)
{
    // While one alert waits to be handled, every further dialog is refused.
    if (FPendingDlg)
        return false;
    // Confirms and prompts are not stored; true lets the page show Qt's default dialog.
    if (type != DialogType::Alert) {
        ClearStoredDialog();
        return true;
    }
    FOriginUrl = originUrl.toString();
    FMessageText = messageText;
    FDefaultPromptText = defaultPromptText;
    FDialogType = type;
    FPendingDlg = true;
    // The call is queued, so the page's alert call returns before the callback is handled.
    QMetaObject::invokeMethod(this, &TCallbackBrowserForm::ShowJSDialogMsg, Qt::QueuedConnection);
    return true;
}

void TCallbackBrowserForm::ShowJSDialogMsg()
{
    bool completed = false;
    // The callback hands over an account: only the platform's own page may give it, not a frame
    // of another site inside it nor a site the page has gone to.
    const bool fromPlatform = IsPlatformOrigin(QUrl(FOriginUrl)) && m_page && IsPlatformOrigin(m_page->url());
    RunHandler([&] {
        if (FPendingDlg && FDialogType == DialogType::Alert && fromPlatform && IsCallbackAlert(FMessageText))
            completed = TakeCallback(FMessageText);
    });
    // The text is copied before it is cleared, so alertHandled still carries it.
    const QString text = FMessageText;
    ClearStoredDialog();
    emit alertHandled(text);
    if (completed)
        done(Accepted);
}

void TCallbackBrowserForm::ClearStoredDialog()
{
    FOriginUrl.clear();
    FMessageText.clear();
    FDefaultPromptText.clear();
    FPendingDlg = false;
    FDialogType = DialogType::Alert;
}

void TCallbackBrowserForm::closeEvent(QCloseEvent *event)
{
    if (FCanClose) {
        event->accept();
        setResult(FResultOk ? Accepted : Rejected);
        // m_loop is null when the window was shown without exec; then only the finished signal
        // reports the result.
        if (m_loop)
            m_loop->exit();
        emit finished(result());
        return;
    }
    event->ignore();
    // The first refused close starts the teardown; later close attempts during it are ignored.
    if (!FClosing) {
        FClosing = true;
        hide();
        CloseBrowser();
    }
}

void TCallbackBrowserForm::keyPressEvent(QKeyEvent *event)
{
    // The window has no cancel: only its close box closes it, never a stray Esc.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    TFrmBaseForm::keyPressEvent(event);
}

void TCallbackBrowserForm::CloseBrowser()
{
    if (!ChromiumWindow1) {
        ChromiumWindow1Close();
        return;
    }
    QPointer<QWebEngineView> view = ChromiumWindow1;
    // The window closes for real only when the view has been destroyed.
    connect(view, &QObject::destroyed, this, &TCallbackBrowserForm::ChromiumWindow1Close);
    if (m_page) {
        // The page is deleted first and the view after it, in the same order as in the destructor.
        connect(m_page, &QObject::destroyed, view, &QObject::deleteLater);
        m_page->deleteLater();
    } else {
        view->deleteLater();
    }
}

void TCallbackBrowserForm::ChromiumWindow1Close()
{
    FCanClose = true;
    emit browserClosed();
    // The close is queued so it runs after the destruction has finished; FCanClose now lets
    // closeEvent accept it.
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}
