#include "uBaseForm.h"

#include <QGuiApplication>
#include <QQuickWidget>
#include <QScreen>

void PrepareForBrowser(QWidget *window)
{
    auto *marker = new QQuickWidget(window);
    marker->setObjectName(QStringLiteral("browserSurfaceMarker"));
    marker->setFixedSize(0, 0);
    marker->hide();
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
