#pragma once

#include "dialogs/FamModal.h"

class QLabel;
class QTimer;

// The client's health as staff see it from the menu: the same figures
// status.json holds, as text, read again every second. A tap closes it.
class TFamHealth : public TFamModal {
    Q_OBJECT
public:
    explicit TFamHealth(QWidget *AOwner = nullptr);

    // Reads the record now (the timer does it every second).
    void Refresh();
    QString Text() const;

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    QLabel *labHealth;
    QTimer *tmrRefresh;
};
