/*
 * Window helpers shared by the shell. A hidden, zero-size QQuickWidget gives a window a
 * browser-suitable native window from the start. A one-shot event filter centres a window's frame
 * on its screen at its first expose, and an application-wide filter turns Enter on a focused push
 * or tool button into a click. TFrmBaseForm is a white base dialog that centres itself on the
 * primary screen at its first show. Each filter has the window or the application as its parent,
 * so it is destroyed with it.
 */
#include "uBaseForm.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QQuickWidget>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

void PrepareForBrowser(QWidget *window)
{
    // Its parent is the window, so the child exists as soon as the constructor runs; being
    // zero-sized and hidden, it takes no room.
    auto *marker = new QQuickWidget(window);
    marker->setObjectName(QStringLiteral("browserSurfaceMarker"));
    marker->setFixedSize(0, 0);
    marker->hide();
}

namespace
{

class TCentreOnScreen : public QObject
{
public:
    explicit TCentreOnScreen(QWidget *window) : QObject(window), m_window(window) { window->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // the native window exists once the widget shows; it is framed by the time it is exposed
        if (watched == m_window && event->type() == QEvent::Show && m_window->windowHandle()) {
            m_window->removeEventFilter(this);
            m_window->windowHandle()->installEventFilter(this);
        } else if (watched == m_window->windowHandle() && event->type() == QEvent::Expose && m_window->isVisible()) {
            watched->removeEventFilter(this);
            // Maximised, full-screen and minimised windows are left where they are; the filter
            // removes and deletes itself after the first expose in every case.
            if (!(m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) {
                if (QScreen *screen = m_window->screen()) {
                    QRect frame = m_window->frameGeometry();
                    // frameGeometry includes the title bar, so it is the whole frame that is
                    // centred, not only the client area.
                    frame.moveCenter(screen->availableGeometry().center());
                    m_window->move(frame.topLeft());
                }
            }
            deleteLater();
        }
        return false;
    }

private:
    QWidget *m_window;
};

class TEnterClicksFocusedButton : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only the key as the focus widget first gets it, not as it travels on to its parents.
        // Nothing is asked of `watched` before: the browser's own objects pass here too, and
        // they carry no type information.
        QWidget *focus = QApplication::focusWidget();
        // The check watched != focus skips the same key event as it propagates to the focus
        // widget's parents, so a press is handled only once.
        if (event->type() != QEvent::KeyPress || !focus || watched != focus)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // Only plain Enter or Return is handled; the keypad modifier is allowed, while Shift, Ctrl
        // or Alt with Enter pass through.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier))
            return false;
        auto *button = qobject_cast<QAbstractButton *>(focus);
        // Check boxes, radio buttons and other non-button widgets keep their own Enter handling.
        if (!button || !(qobject_cast<QPushButton *>(button) || qobject_cast<QToolButton *>(button)))
            return false;
        // a held key clicks once
        if (!key->isAutoRepeat() && button->isEnabled())
            button->click();
        // The key is consumed even when it is an auto-repeat or the button is disabled, so it
        // never reaches a default button too.
        return true;
    }
};

} // namespace

void EnterClicksFocusedButtons()
{
    static QPointer<TEnterClicksFocusedButton> filter;
    // The static QPointer makes repeat calls return early while the filter lives.
    if (filter)
        return;
    filter = new TEnterClicksFocusedButton(qApp);
    qApp->installEventFilter(filter);
}

void CentreOnScreenWhenShown(QWidget *window)
{
    new TCentreOnScreen(window);
}

TFrmBaseForm::TFrmBaseForm(QWidget *parent) : QDialog(parent)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setAutoFillBackground(true);
    QFont f = font();
    f.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun")});
    setFont(f);
}

void TFrmBaseForm::showEvent(QShowEvent *event)
{
    // m_centred is set only when centring happens, so a first show while maximised or full-screen
    // leaves the window to be centred at a later normal show. This uses the primary screen, not
    // the window's own screen.
    if (!m_centred && !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        m_centred = true;
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    QDialog::showEvent(event);
}

void ShowPasswordAsStars(QLineEdit *edit)
{
    edit->setEchoMode(QLineEdit::Password);
    // 42 is the character code of '*'.
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
}
