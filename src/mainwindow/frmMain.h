#pragma once

#include <QWidget>

// The cashier window: one full-screen kiosk window for the whole program.
class TfrmMain : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;
};
