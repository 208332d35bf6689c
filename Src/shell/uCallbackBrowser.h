#pragma once

#include "uBaseForm.h"
#include "uPlatformPage.h"

#include <QPointer>
#include <QUrl>
#include <QWebEngineView>

class QEventLoop;
class TCallbackBrowserForm;

// The first 14 characters, letter case ignored, are "CallBackDelphi".
bool IsCallbackAlert(const QString &alertText);
// The registration page's callback: the prefix, one separator character, then a JSON object
// with "UserName" and "PassWord" (plain text). False, with nothing set, otherwise.
bool ParseRegisterCallback(const QString &alertText, QString &userName, QString &passWord);

// The page of a callback window: hands its JavaScript dialogs to the window and refuses
// every new window or tab.
class TCallbackPage : public TPlatformPage
{
    Q_OBJECT
public:
    TCallbackPage(QWebEngineProfile *profile, TCallbackBrowserForm *form);

    // Public so that a test can raise a dialog exactly as the browser does.
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                          QString *result) override;

    int refusedPopups() const { return m_refusedPopups; }

protected:
    QWebEnginePage *createWindow(WebWindowType type) override;

private:
    TCallbackBrowserForm *m_form;
    int m_refusedPopups = 0;
};

// A modal window around one platform page that reports back through a callback alert: the
// shared part of the registration and certification windows.
class TCallbackBrowserForm : public TFrmBaseForm
{
    Q_OBJECT
public:
    enum class DialogType { Alert, Confirm, Prompt };

    ~TCallbackBrowserForm() override;

    // Modal until the browser has closed; Accepted only after the callback alert.
    int exec() override;
    // Any close or result request goes through the browser-first close.
    void done(int r) override;

    QString pageAddress() const;
    QWebEngineView *ChromiumWindow1View() const { return ChromiumWindow1; }
    TCallbackPage *ChromiumPage() const { return m_page; }
    bool closing() const { return FClosing; }

    // The browser's JavaScript-dialog hook. False when the dialog is to be suppressed.
    bool ChromiumJsdialog(const QUrl &originUrl, DialogType type, const QString &messageText,
                          const QString &defaultPromptText);
    // The browser's pop-up hook. True when the new window is cancelled.
    bool ChromiumBeforePopup(QWebEnginePage::WebWindowType type);

signals:
    void browserClosed();
    // A stored alert has been looked at (and dismissed or taken as the callback).
    void alertHandled(const QString &text);

protected:
    TCallbackBrowserForm(const QString &caption, const QString &pagePath, QWidget *parent);

    // The callback alert arrived: true when it completes the page (result OK).
    virtual bool TakeCallback(const QString &alertText) = 0;

    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormShow();
    void ChromiumWindow1AfterCreated();
    void ChromiumWindow1Close();
    void ShowJSDialogMsg();
    void ClearStoredDialog();
    void CloseBrowser();

    QString m_pagePath;
    QPointer<QWebEngineView> ChromiumWindow1;
    QPointer<TCallbackPage> m_page;
    QPointer<QEventLoop> m_loop;

    QString FOriginUrl;
    QString FMessageText;
    QString FDefaultPromptText;
    bool FPendingDlg = false;
    DialogType FDialogType = DialogType::Alert;
    bool FCanClose = false;
    bool FClosing = false;
    bool FResultOk = false;
};
