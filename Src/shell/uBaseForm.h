#pragma once

#include <QDialog>

class QLineEdit;

// A browser child needs a native window of another kind than a plain window: added to a
// window whose native window exists, it makes Qt create that anew, which forgets the state, the
// modality and the owner the window manager was given. Called in the window's constructor,
// before its state is set, this gives the window such a child from the start.
void PrepareForBrowser(QWidget *window);

// Puts the window's frame, title bar included, in the middle of the screen's free area once it is
// first shown, when the window manager has framed it: left alone, a window without owner goes
// where the window manager likes and one with an owner sits a title bar too high.
void CentreOnScreenWhenShown(QWidget *window);

// A password edit that shows a star for each character, not the style's own bullet.
void ShowPasswordAsStars(QLineEdit *edit);

// Enter on a focused push or tool button clicks it, in every window of the application, as on
// the desktop the dealers come from. Qt clicks on Enter only a dialog's default buttons, so a
// button of a plain window or one kept from being a default ignored it. Safe to repeat.
void EnterClicksFocusedButtons();

// The base window of the browser pages and of several dialogs: white, font 宋体, centred on
// the screen. It has no behaviour of its own.
class TFrmBaseForm : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmBaseForm(QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_centred = false;
};
