#pragma once

#include "dialogs/FamModal.h"

#include <functional>

class QLabel;
class TStyleRectangle;

// A dialog that waits for the next scanned text (or card number read by the
// device manager) and hands it to its opener: a member card number or a
// customer's payment code. The next input, empty included, closes it with
// that text; its close button closes it with an empty text. Either way the
// opener hears exactly once.
class TFamMemberCapture : public TFamModal {
    Q_OBJECT
public:
    using TCaptureClose = std::function<void(const QString &AText)>;

    void InputMonitor(const QString &AInput, bool &AHandle) override;
    void SetOnClose(TCaptureClose e) { FOnClose = std::move(e); }

    QString Title() const;
    QString Hint() const;

protected:
    TFamMemberCapture(const QString &ATitle, const QString &AHint, QWidget *AOwner);
    void resizeEvent(QResizeEvent *e) override;

private:
    void Finish(const QString &AText);

    TCaptureClose FOnClose;
    TStyleRectangle *rtgBG;
    TStyleRectangle *layForm;
    QLabel *txtTitle;
    QLabel *txtHint;
};

// "请刷会员卡": the member card (or its QR code) is put to the scanner.
class TFamMemberGetNumber : public TFamMemberCapture {
    Q_OBJECT
public:
    using TMemberPayCloseEvent = TCaptureClose;
    explicit TFamMemberGetNumber(QWidget *AOwner = nullptr);
};

// "请出示付款码": the customer shows the payment code of a wallet app.
class TFamMemberGetPayCode : public TFamMemberCapture {
    Q_OBJECT
public:
    using TMemberPayClose = TCaptureClose;
    explicit TFamMemberGetPayCode(QWidget *AOwner = nullptr);
};
