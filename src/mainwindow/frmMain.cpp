#include "mainwindow/frmMain.h"

#include "ui/MainForm.h"

TfrmMain::TfrmMain(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Menuvo服务端"));
    // Error boxes belong to the main window, whoever raises them.
    MainForm::Set(this);
}

TfrmMain::~TfrmMain() { MainForm::Set(nullptr); }
