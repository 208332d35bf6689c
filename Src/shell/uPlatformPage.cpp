/*
 * Restricts where web pages may navigate. acceptNavigationRequest asks MayShow first and only then
 * the base class, and the constructor keeps unknown schemes from reaching the desktop.
 */
#include "uPlatformPage.h"

#include "uPublicFunction.h"

#include <QWebEngineSettings>

TPlatformPage::TPlatformPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent)
{
    // Qt hands a scheme the browser does not know to the desktop when the dealer clicks it.
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
}

bool TPlatformPage::MayShow(const QUrl &url, bool isMainFrame)
{
    if (IsWebAddress(url))
        return true;
    // The main frame gets nothing beyond IsWebAddress.
    if (isMainFrame)
        return false;
    const QString scheme = url.scheme();
    // Of about: addresses, only blank and srcdoc pass.
    if (scheme == QLatin1String("about"))
        return url.path() == QLatin1String("blank") || url.path() == QLatin1String("srcdoc");
    return scheme == QLatin1String("data") || scheme == QLatin1String("blob");
}

bool TPlatformPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    return MayShow(url, isMainFrame) && QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}
