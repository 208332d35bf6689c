#include "HomePage.h"
#include "NotificationServer.h"
#include "PlatformStandIn.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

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
    parser.addOption(portOption);
    parser.addOption(updateOption);
    parser.process(app);

    StandIn::PlatformStandIn standIn;
    if (parser.isSet(updateOption))
        standIn.setUpdateReply(QStringLiteral("1"), parser.value(updateOption));
    if (!standIn.listen(quint16(parser.value(portOption).toUInt()))) {
        QTextStream(stderr) << "cannot listen on 127.0.0.1:" << parser.value(portOption) << "\n";
        return 1;
    }
    QTextStream(stdout) << "platform stand-in on " << standIn.baseUrl() << Qt::endl;
    StandIn::HomePage homePage(standIn.http());
    StandIn::NotificationServer notify;
    notify.addPushRoute(standIn.http()); // curl --data '{"listcode":"M0001"}' <base>/standin/pushNotification
    notify.listen(quint16(qEnvironmentVariableIntValue("VYN_NOTIFY_PORT") ? qEnvironmentVariableIntValue("VYN_NOTIFY_PORT") : 9413));
    return app.exec();
}
