#include "HomePage.h"
#include "NotificationServer.h"
#include "PlatformStandIn.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <optional>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in for the Vyn platform"));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1."), QStringLiteral("port"),
                                  QStringLiteral("18413"));
    QCommandLineOption updateOption(QStringLiteral("update-version"),
                                    QStringLiteral("Offer this newer version at the update check."),
                                    QStringLiteral("version"));
    // 0 takes a free port; the lines printed once listening say which.
    QCommandLineOption notifyOption(
        QStringLiteral("notify-port"), QStringLiteral("Port of the notification channel on 127.0.0.1."),
        QStringLiteral("port"),
        qEnvironmentVariableIsSet("VYN_NOTIFY_PORT") ? qEnvironmentVariable("VYN_NOTIFY_PORT")
                                                     : QStringLiteral("9413"));
    parser.addOption(portOption);
    parser.addOption(notifyOption);
    parser.addOption(updateOption);
    parser.process(app);

    // toUInt fails on empty or non-digit text; the upper bound rejects e.g. "70000", which the
    // cast to quint16 would otherwise turn into 4464.
    const auto portOf = [&parser](const QCommandLineOption &option) -> std::optional<quint16> {
        bool ok = false;
        const uint port = parser.value(option).toUInt(&ok);
        if (!ok || port > 65535)
            return std::nullopt;
        return quint16(port);
    };
    const std::optional<quint16> port = portOf(portOption);
    const std::optional<quint16> notifyPort = portOf(notifyOption);
    if (!port || !notifyPort) {
        // When both are bad, port is empty, so the message names the main port's value.
        QTextStream(stderr) << "not a port: " << parser.value(port ? notifyOption : portOption) << "\n";
        return 2;
    }

    StandIn::PlatformStandIn standIn;
    if (parser.isSet(updateOption))
        standIn.setUpdateReply(QStringLiteral("1"), parser.value(updateOption));
    if (!standIn.listen(*port)) {
        QTextStream(stderr) << "cannot listen on 127.0.0.1:" << *port << "\n";
        return 1;
    }
    // homePage and notify live on main's stack, so their routes and channel last until app.exec()
    // returns.
    StandIn::HomePage homePage(standIn.http());
    StandIn::NotificationServer notify;
    notify.addPushRoute(standIn.http()); // curl --data '{"listcode":"M0001"}' <base>/standin/pushNotification
    // Without its channel the program would sign in and never hear of a new order.
    if (!notify.listen(*notifyPort)) {
        QTextStream(stderr) << "cannot listen on 127.0.0.1:" << *notifyPort << "\n";
        return 1;
    }
    // Printed only once both listen, so that a script waiting for them can start the program.
    QTextStream(stdout) << "platform stand-in on " << standIn.baseUrl() << Qt::endl;
    QTextStream(stdout) << "notification channel on port " << notify.port() << Qt::endl;
    return app.exec();
}
