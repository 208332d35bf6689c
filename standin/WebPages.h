#pragma once

#include "HttpServer.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>

namespace StandIn {

// The platform's registration and certification pages. Each hands its result back by the
// callback alert. A page can be made to raise any alert texts right after loading: by the
// query item "alert" (repeatable, percent-encoded) or by setAlerts(); and to embed frames of
// any address by setFrames().
class WebPages : public QObject
{
    Q_OBJECT
public:
    using Registrar = std::function<void(const QString &userName, const QString &passWord)>;

    WebPages(HttpServer &http, Registrar registrar, QObject *parent = nullptr);

    static constexpr char RegisterPath[] = "/web/home/logon";
    static constexpr char CertificationPath[] = "/web/home/authPage";

    void setAlerts(const QByteArray &path, const QStringList &alerts);
    void setFrames(const QByteArray &path, const QStringList &addresses);

private:
    HttpResponse page(const HttpRequest &request, const QByteArray &title, const QByteArray &bodyHtml) const;
    HttpResponse registerAccount(const HttpRequest &request) const;

    Registrar m_registrar;
    QHash<QByteArray, QStringList> m_alerts;
    QHash<QByteArray, QStringList> m_frames;
};

} // namespace StandIn
