#pragma once

#include "foundation/GuardedEvent.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

class QLineEdit;
class QVariantAnimation;
class TToolButton;

// The search line of manual picking: it receives pinyin initials from the
// on-screen keyboard (SetSearchChar) and asks for the matching dishes
// (OnSearch, with the text in upper case). The keyboard itself is put into
// KeyboardHost() by the window.
class TFamManualItemSearch : public QWidget {
    Q_OBJECT
public:
    using TSearchEvent = TGuardedEvent<void(TFamManualItemSearch *Sender, const QString &AText)>;

    static constexpr int DesignWidth = 966;
    static constexpr int DesignHeight = 235;
    static constexpr int EditHeight = 56;

    explicit TFamManualItemSearch(QWidget *AOwner = nullptr);

    // 9 removes the last character, 27 empties the text, a Latin letter is
    // appended, anything else is ignored. A change of the text calls
    // OnSearch; a failure of the handler is raised to the caller.
    void SetSearchChar(QChar AChar);
    QString Text() const;

    // Must be set before the first key.
    void SetOnSearch(const QObject *AReceiver, TSearchEvent::Handler e)
    {
        FOnSearch = {AReceiver, std::move(e)};
    }

    // The area below the edit, with a layout, where the keyboard goes.
    QWidget *KeyboardHost() const { return layKeyboard; }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void SetText(const QString &AText);
    void TextChanged();
    void AnimateFontTo(const QColor &AColor);

    TSearchEvent FOnSearch;
    QLineEdit *edtSearch;
    TToolButton *btnClear;
    QWidget *layKeyboard;
    QVariantAnimation *m_fontAnim;
    QColor m_fontColor;
};
