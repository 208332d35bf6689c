/*
 * Routes every message box, question and file dialog through showBox or the scripted queues. With
 * scripting on, each box is recorded in the shared Script state, questions take the next queued
 * answer and file dialogs the next queued name. Otherwise Qt's modal dialogs run, parented to the
 * active modal widget or the active window. RunHandler turns an error escaping a handler into the
 * standard error box.
 */
#include "uMessageBox.h"

#include "uErrors.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QQueue>

namespace Msg {
namespace {

// State shared by every function here: answers and fileNames are used front first, and shown grows
// until ClearShown.
struct Script
{
    bool on = false;
    bool showBoxes = false;
    QQueue<bool> answers;
    QQueue<QString> fileNames;
    QList<Shown> shown;
};

Script &script()
{
    static Script s;
    return s;
}

QMessageBox::Icon toQt(Icon icon)
{
    switch (icon) {
    case Icon::Information: return QMessageBox::Information;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Question: return QMessageBox::Question;
    case Icon::Error: return QMessageBox::Critical;
    case Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

QWidget *parentWindow()
{
    // An open modal dialog wins over the active window, so the box stacks above it; with neither,
    // the box has no parent.
    return QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
}

int showBox(Kind kind, const QString &caption, const QString &fullText, Icon icon, QMessageBox::StandardButtons buttons)
{
    // Cut before it is both recorded and shown, so ShownTexts reports exactly what a dealer would
    // see.
    const QString text = ShownText(fullText);
    if (script().on) {
        script().shown.append({kind, caption, text, icon});
        // Only questions carry Yes. An empty queue gives No: one SetNextAnswer(true) and then two
        // questions give Yes and then No.
        if (buttons & QMessageBox::Yes) {
            const bool yes = !script().answers.isEmpty() && script().answers.dequeue();
            return yes ? QMessageBox::Yes : QMessageBox::No;
        }
        // With showBoxes on, an OK-only box falls through to the real box and returns what exec
        // gives.
        if (!script().showBoxes)
            return QMessageBox::Ok;
    }
    QMessageBox box(toQt(icon), caption, text, buttons, parentWindow());
    // The text is often a server's: markup in it must neither style the box nor offer a link.
    box.setTextFormat(Qt::PlainText);
    return box.exec();
}

} // namespace

QString ShownText(const QString &text)
{
    if (text.size() <= MaxShownTextLength)
        return text;
    // A 1001-character text keeps 1000; if index 999 is a high surrogate it keeps 999, so no pair
    // is split. The ellipsis follows.
    qsizetype keep = MaxShownTextLength;
    if (text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QChar(0x2026);
}

void Box(const QString &caption, const QString &text, Icon icon)
{
    showBox(Kind::Box, caption, text, icon, QMessageBox::Ok);
}

void WarningAbort(const QString &text, const QString &caption)
{
    Box(caption, text, Icon::Warning);
    // Thrown only after the box is closed; RunHandler ends the handler without a further box.
    throw SilentAbort();
}

bool Question(const QString &text, Icon icon, const QString &caption)
{
    return showBox(Kind::Question, caption, text, icon, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

namespace {
QString &applicationTitle()
{
    // Empty until SetApplicationTitle, so ApplicationTitle falls back to Qt's application name.
    static QString title;
    return title;
}
} // namespace

void SetApplicationTitle(const QString &title)
{
    applicationTitle() = title;
}

QString ApplicationTitle()
{
    return applicationTitle().isEmpty() ? QCoreApplication::applicationName() : applicationTitle();
}

void PlainMessage(const QString &text)
{
    showBox(Kind::PlainMessage, ApplicationTitle(), text, Icon::None, QMessageBox::Ok);
}

void StandardError(const QString &text)
{
    showBox(Kind::StandardError, ApplicationTitle(), text, Icon::Error, QMessageBox::Ok);
}

QString OpenFileName(QWidget *parent, const QString &caption, const QString &filter)
{
    // Scripted, no dialog opens: an empty name stands for a cancelled dialog.
    if (script().on)
        return script().fileNames.isEmpty() ? QString() : script().fileNames.dequeue();
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

QString SaveFileName(QWidget *parent, const QString &caption, const QString &fileName, const QString &filter)
{
    if (script().on)
        return script().fileNames.isEmpty() ? QString() : script().fileNames.dequeue();
    return QFileDialog::getSaveFileName(parent, caption, fileName, filter);
}

void SetScripted(bool on)
{
    script().on = on;
}

bool IsScripted()
{
    return script().on;
}

void SetNextAnswer(bool yes)
{
    script().answers.enqueue(yes);
}

void SetNextFileName(const QString &name)
{
    script().fileNames.enqueue(name);
}

void ShowScriptedBoxes(bool on)
{
    script().showBoxes = on;
}

QList<Shown> ShownMessages()
{
    return script().shown;
}

QStringList ShownTexts()
{
    QStringList texts;
    for (const Shown &s : script().shown)
        texts << s.text;
    return texts;
}

void ClearShown()
{
    // The on and showBoxes flags stay as they are.
    script().shown.clear();
    script().answers.clear();
    script().fileNames.clear();
}

} // namespace Msg

void RunHandler(const std::function<void()> &handler)
{
    // Errors of any other type still leave this function.
    try {
        handler();
    } catch (const SilentAbort &) {
    } catch (const ActionError &e) {
        Msg::StandardError(e.message());
    } catch (const std::exception &e) {
        Msg::StandardError(QString::fromUtf8(e.what()));
    }
}
