#pragma once

#include "HttpServer.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <functional>

namespace StandIn {

// One part item as the batch upload received it: its keys in arrival order and their texts.
struct ReceivedItem
{
    QList<QPair<QString, QString>> pairs;

    QStringList keys() const;
    QString value(const QString &key) const; // empty when absent
    bool has(const QString &key) const;
};

// The platform's batch upload and its asynchronous processing: "/uploadtool/parts/batchUploadPartByTool",
// "/baselist/searchAsynResultNode", "/baselist/deleteAsynResultNode". A test chooses how each
// request is answered and reads what arrived.
class UploadEndpoints : public QObject
{
    Q_OBJECT
public:
    UploadEndpoints(HttpServer &http, QObject *parent);

    // The instance registered with a stand-in (its child).
    static UploadEndpoints *of(QObject *standIn);

    // A valid upload is answered at once: "keyno" empty and "resultPartsInfoList" naming the
    // refused part numbers (an empty array when none; `withList` false leaves the member null).
    void answerAtOnce(const QStringList &refusedPartNos = {}, bool withList = true);
    // A valid upload is answered with `keyNo` and processed in the background: each poll
    // processes `partsPerPoll` more parts (0: all of them at the first poll) and reports the
    // counts so far; the final reply is "2" with "strlist" naming the refused parts, or "1".
    void answerInBackground(const QString &keyNo, const QStringList &refusedPartNos = {}, int partsPerPoll = 0);
    // A valid upload is answered with these exact bytes.
    void answerRaw(const QByteArray &body);
    // Polls are answered with these bodies first, in order, before the background job's own.
    void queuePollReplies(const QList<QByteArray> &bodies);

    // What arrived: the items of the last valid upload, its operator, every validation
    // failure, the polled and removed keys in order.
    QList<ReceivedItem> receivedItems() const { return m_items; }
    QString receivedOperator() const { return m_operator; }
    QStringList validationErrors() const { return m_validationErrors; }
    QStringList polledKeys() const { return m_polled; }
    QStringList removedKeys() const { return m_removed; }

    // One way of writing a part item: its keys in the only order allowed (an item may leave
    // out any key whose value would be empty) and the keys every item must carry.
    struct ItemForm
    {
        QString name;
        QStringList keys;
        QStringList required;
        // further rules of the form; empty when the item keeps them, else the rule broken
        std::function<QString(const ReceivedItem &)> check;
    };
    // The item forms the batch upload accepts. A source whose item keeps another key order
    // adds its form to this list; all items of one upload keep to one form.
    static const QList<ItemForm> &BatchItemForms();

    // Checks an upload request as strictly as the platform reads it; empty when it is valid,
    // else the rule it broke. Fills `items`.
    static QString Validate(const HttpRequest &request, QString &operatorName, QList<ReceivedItem> &items);
    static QString Validate(const HttpRequest &request, const QList<ItemForm> &forms, QString &operatorName,
                            QList<ReceivedItem> &items);
    // The same for the "keyno" form of a poll or a removal; empty when valid.
    static QString ValidateKeyRequest(const HttpRequest &request, QString &keyNo);

private:
    HttpResponse upload(const HttpRequest &request);
    HttpResponse poll(const HttpRequest &request);
    HttpResponse remove(const HttpRequest &request);

    enum class Mode { AtOnce, Background, Raw };
    struct Job
    {
        int total = 0;
        int done = 0;
        QStringList refused;
        int perPoll = 0;
    };

    Mode m_mode = Mode::Background;
    QStringList m_refused;
    bool m_withList = true;
    QString m_keyNo;
    int m_perPoll = -1; // -1: a third of the parts per poll, so a walk-through shows progress
    QByteArray m_raw;
    QQueue<QByteArray> m_pollReplies;
    QMap<QString, Job> m_jobs;
    int m_keyCounter = 0;

    QList<ReceivedItem> m_items;
    QString m_operator;
    QStringList m_validationErrors;
    QStringList m_polled;
    QStringList m_removed;
};

} // namespace StandIn
