#pragma once

#include <QApplication>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class QLabel;

namespace StandIn {
class PlatformStandIn;
}

// A fresh program folder (where "Config.ini" lives) for one test, with message boxes
// recorded instead of shown. Everything is put back when it goes out of scope.
class TestProgramFolder
{
public:
    TestProgramFolder();
    ~TestProgramFolder();
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QByteArray configBytes() const;

private:
    QTemporaryDir m_dir;
};

// Stands in for the desktop's handler of one scheme while it lives: every address that the
// program hands to the desktop (QDesktopServices) with that scheme is kept here instead.
class DesktopUrlRecorder : public QObject
{
    Q_OBJECT
public:
    explicit DesktopUrlRecorder(const QString &scheme);
    ~DesktopUrlRecorder() override;
    QList<QUrl> opened() const { return m_opened; }

public slots:
    void open(const QUrl &url) { m_opened << url; }

private:
    QString m_scheme;
    QList<QUrl> m_opened;
};

// A port on 127.0.0.1 that was free a moment ago: nothing listens there.
quint16 ClosedLocalPort();

// A platform stand-in listening on a free port of 127.0.0.1, with VYN_PLATFORM_URL pointing at
// it; null when it cannot listen.
std::unique_ptr<StandIn::PlatformStandIn> StartStandIn();

// Reads a test data file from tests/data.
QByteArray TestData(const QString &name);

// The permission bits of a file as the system holds them (e.g. 0600); -1 when there is no such
// file or the system has no modes.
int FileMode(const QString &path);

// What the dealer reads in a label (a tip included): its characters when it shows plain text,
// else what its markup renders to.
QString ReadableText(const QLabel *label);

// Runs `act` on the first modal window of type T that is active and `ready`, polling every
// 10 ms; for dialogs that a handler under test opens with exec().
template <class T>
void whenModal(std::function<bool(T *)> ready, std::function<void(T *)> act)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, ready, act] {
        auto *w = qobject_cast<T *>(QApplication::activeModalWidget());
        if (w && ready(w)) {
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}
