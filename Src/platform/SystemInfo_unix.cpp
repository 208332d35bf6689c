/*
 * Gives the host name through Qt, and the effective user's login name from the password database,
 * else the USER variable.
 */
#include "SystemInfo.h"

#include <QHostInfo>

#include <pwd.h>
#include <unistd.h>

namespace Platform {

QString ComputerName()
{
    return QHostInfo::localHostName();
}

QString UserName()
{
    if (const passwd *pw = getpwuid(geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

} // namespace Platform
