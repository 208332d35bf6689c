#include "uPlatformPage.h"

#include "uPublicFunction.h"

bool TPlatformPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    return IsWebAddress(url) && QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}
