#pragma once

#include <QWebEnginePage>

// A page of the platform's site in one of the program's windows. The page itself goes to http
// and https addresses only; its frames may also show what a page builds for them (data:, blob:,
// about:blank, about:srcdoc), as in any browser. Nothing it asks for is handed to the desktop: a
// link of another scheme would otherwise start whatever program the desktop registered for it.
class TPlatformPage : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit TPlatformPage(QWebEngineProfile *profile, QObject *parent = nullptr);

    // The address may be shown in the page itself (isMainFrame) or in one of its frames.
    static bool MayShow(const QUrl &url, bool isMainFrame);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
};
