#pragma once

#include "HttpServer.h"

#include <QList>
#include <QObject>
#include <QString>

namespace StandIn {

// The platform's home page with its sign-in form: the fields "username" and "password" and
// the button "loginsubmit". A submit posts the values back, where they are recorded.
class HomePage : public QObject
{
    Q_OBJECT
public:
    struct SignIn
    {
        QString userName;
        QString passWord;
    };

    explicit HomePage(HttpServer &http, QObject *parent = nullptr);

    // With the guard on, the signed-in page holds a note field and, once the dealer has typed
    // in it, asks before it is left (the browser then offers its own leave dialog).
    void setLeaveGuard(bool on) { m_leaveGuard = on; }

    QList<SignIn> signIns() const { return m_signIns; }
    int loginPageLoads() const { return m_loginPageLoads; }
    int otherPageLoads() const { return m_otherPageLoads; }
    void clear();

signals:
    void signedIn();

private:
    QList<SignIn> m_signIns;
    int m_loginPageLoads = 0;
    int m_otherPageLoads = 0;
    bool m_leaveGuard = false;
};

} // namespace StandIn
