#pragma once

#include <QWebEnginePage>

// A page of the platform's site in one of the program's windows. It goes to http and https
// addresses only: a link of any other scheme would otherwise be handed to whatever program
// the desktop registered for it.
class TPlatformPage : public QWebEnginePage
{
    Q_OBJECT
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
};
