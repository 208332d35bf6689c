#include "TestSupport.h"

#include "PlatformStandIn.h"
#include "uMessageBox.h"
#include "uPublicFunction.h"

#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QTextDocument>
#include <QTcpServer>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

std::unique_ptr<StandIn::PlatformStandIn> StartStandIn()
{
    auto standIn = std::make_unique<StandIn::PlatformStandIn>();
    // VYN_PLATFORM_URL is set only after a successful listen; on failure the caller gets null and
    // the environment is left untouched.
    if (!standIn->listen())
        return nullptr;
    qputenv("VYN_PLATFORM_URL", standIn->baseUrl().toUtf8());
    return standIn;
}

int FileMode(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // The mask 07777 keeps the permission bits plus the setuid, setgid and sticky bits, and drops
    // the file type bits.
    return int(st.st_mode & 07777);
#else
    Q_UNUSED(path);
    return -1;
#endif
}

quint16 ClosedLocalPort()
{
    QTcpServer probe;
    // The probe server closes when it goes out of scope, leaving the port with no listener; 1 is
    // returned when the probe cannot listen at all.
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 1;
    return probe.serverPort();
}

TestProgramFolder::TestProgramFolder()
{
    SetProgramFolder(m_dir.path());
    // Recorded messages are cleared both here and in the destructor, so no test sees boxes left
    // over from another.
    Msg::SetScripted(true);
    Msg::ClearShown();
}

TestProgramFolder::~TestProgramFolder()
{
    SetProgramFolder(QString());
    Msg::ClearShown();
}

QByteArray TestProgramFolder::configBytes() const
{
    QFile f(filePath(QStringLiteral("Config.ini")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray TestData(const QString &name)
{
    QFile f(QStringLiteral(VYN_TEST_DATA_DIR "/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

DesktopUrlRecorder::DesktopUrlRecorder(const QString &scheme) : m_scheme(scheme)
{
    // The slot is named as a string; QDesktopServices invokes open on this object for every URL
    // with this scheme.
    QDesktopServices::setUrlHandler(m_scheme, this, "open");
}

DesktopUrlRecorder::~DesktopUrlRecorder()
{
    QDesktopServices::unsetUrlHandler(m_scheme);
}

QString ReadableText(const QLabel *label)
{
    QTextDocument rendered;
    // AutoText is treated as HTML only when Qt::mightBeRichText guesses it is rich text; plain
    // text is returned exactly as stored.
    if (label->textFormat() == Qt::MarkdownText)
        rendered.setMarkdown(label->text());
    else if (label->textFormat() == Qt::RichText
             || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
        rendered.setHtml(label->text());
    else
        return label->text();
    return rendered.toPlainText();
}
