/*
 * Keeps a search text that grows or shrinks by single characters and hands each change to the
 * search handler. SetSearchChar and the clear button both go through SetText, which drops a text
 * that is not new, and on to TextChanged, which updates the clear button and the focus before it
 * calls the handler. The focus in turn drives the text colour, through eventFilter and a short
 * animation.
 */
#include "panels/FamManualItemSearch.h"

#include "dialogs/FamErrorMessage.h"
#include "ui/StyledControl.h"
#include "ui/ToolButton.h"

#include <QEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
// Plain ASCII ranges; QChar::isLetter would also accept accented letters and Chinese characters.
bool isLatinLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

} // namespace

TFamManualItemSearch::TFamManualItemSearch(QWidget *AOwner) : QWidget(AOwner), m_fontColor(Qt::white)
{
    resize(DesignWidth, DesignHeight);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    edtSearch = new QLineEdit(this);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    SetStyleLookup(edtSearch, QStringLiteral("Style_MSearch_Edit"));
    // Blocks typing into the edit itself; setText from code still works.
    edtSearch->setReadOnly(true);
    edtSearch->setPlaceholderText(QStringLiteral("请输入菜品首拼"));
    edtSearch->setFixedHeight(EditHeight);
    edtSearch->setTextMargins(44, 0, 0, 0);
    edtSearch->setFocusPolicy(Qt::ClickFocus);
    QFont f = edtSearch->font();
    f.setPixelSize(18);
    edtSearch->setFont(f);
    edtSearch->installEventFilter(this);
    lay->addWidget(edtSearch);

    // A child of the edit and in no layout, so resizeEvent has to place it by hand.
    btnClear = new TToolButton(QStringLiteral("btnClear"), QStringLiteral("清空"),
                               QStringLiteral("Style_MSearch_ToolButton"), edtSearch);
    btnClear->hide();
    // A tap has no caller to take an exception, so a failing search is handled by GuardedCall
    // here, whereas SetSearchChar lets it pass.
    connect(btnClear, &TTapButton::tapped, this,
            [this] { GuardedCall(this, [this] { SetText(QString()); }); });

    layKeyboard = new QWidget(this);
    layKeyboard->setObjectName(QStringLiteral("layKeyboard"));
    auto *kbLay = new QVBoxLayout(layKeyboard);
    kbLay->setContentsMargins(0, 0, 0, 0);
    kbLay->setSpacing(0);
    lay->addWidget(layKeyboard, 1);

    m_fontAnim = new QVariantAnimation(this);
    m_fontAnim->setDuration(200);
    connect(m_fontAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_fontColor = v.value<QColor>();
        QPalette p = edtSearch->palette();
        p.setColor(QPalette::Text, m_fontColor);
        edtSearch->setPalette(p);
    });
    // The animation has not run yet, so the first colour is applied directly.
    QPalette p = edtSearch->palette();
    p.setColor(QPalette::Text, m_fontColor);
    edtSearch->setPalette(p);
}

void TFamManualItemSearch::resizeEvent(QResizeEvent *)
{
    const QSize s = btnClear->sizeHint();
    const int w = qMax(72, s.width()), h = EditHeight - 16;
    // With w = 72 the button starts 80 px from the right edge, leaving 8 px beside it, and the
    // text margin of 88 keeps another 8 px free on its left. Its height is 56 - 16 = 40, so it
    // sits 8 px from the top.
    btnClear->setGeometry(edtSearch->width() - w - 8, (EditHeight - h) / 2, w, h);
    edtSearch->setTextMargins(44, 0, w + 16, 0);
}

bool TFamManualItemSearch::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == edtSearch) {
        if (e->type() == QEvent::FocusIn)
            AnimateFontTo(Qt::black);
        else if (e->type() == QEvent::FocusOut)
            AnimateFontTo(Qt::white);
        else if (e->type() == QEvent::Resize)
            resizeEvent(nullptr);
    }
    return QWidget::eventFilter(watched, e);
}

void TFamManualItemSearch::AnimateFontTo(const QColor &AColor)
{
    m_fontAnim->stop();
    // Starts from the colour last shown, so a focus change in mid-fade turns round without a jump.
    m_fontAnim->setStartValue(m_fontColor);
    m_fontAnim->setEndValue(AColor);
    m_fontAnim->start();
}

QString TFamManualItemSearch::Text() const
{
    return edtSearch->text();
}

void TFamManualItemSearch::SetSearchChar(QChar AChar)
{
    QString text = edtSearch->text();
    if (AChar == QChar(9))
        text.chop(1);
    else if (AChar == QChar(27))
        text.clear();
    else if (isLatinLetter(AChar))
        text.append(AChar.toUpper());
    else
        return;
    SetText(text);
    edtSearch->end(false);
}

void TFamManualItemSearch::SetText(const QString &AText)
{
    if (AText == edtSearch->text())
        return;
    edtSearch->setText(AText);
    TextChanged();
}

void TFamManualItemSearch::TextChanged()
{
    const QString text = QLocale().toUpper(edtSearch->text());
    if (!text.isEmpty()) {
        btnClear->show();
        // Taking the focus also fades the text to black; giving it up below fades it back to
        // white.
        edtSearch->setFocus(Qt::OtherFocusReason);
    } else {
        btnClear->hide();
        edtSearch->clearFocus();
    }
    if (FOnSearch)
        FOnSearch(this, text);
}
