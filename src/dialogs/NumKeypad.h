#pragma once

#include <QChar>
#include <QSize>
#include <QString>
#include <QWidget>

class TTapButton;

// The number keys shared by the number pad and the cash dialog: 1-9 in three
// rows, then the decimal point, 0 and backspace. Keys are named btnNum0..9,
// btnBackspace and the point as the dialog asks; what a key does to the
// dialog's text stays with the dialog.
class TNumKeypad : public QWidget {
    Q_OBJECT
public:
    struct TLook {
        QString PointName; // object name of the decimal point key
        QSize KeySize;
        QSize BackspaceIconSize;
        int HorizontalSpacing = 8;
        int VerticalSpacing = 8;
    };

    TNumKeypad(const TLook &ALook, QWidget *AParent);

    TTapButton *PointKey() const { return m_point; }

signals:
    void digitTapped(QChar ADigit);
    void pointTapped();
    void backspaceTapped();

private:
    TTapButton *m_point;
};
