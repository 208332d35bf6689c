#pragma once

#include <QDialog>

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
