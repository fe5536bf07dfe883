/*
 * Turns key taps into a search text and hands it on once typing pauses. The digit and edit keys go
 * through KeyClick, which edits the input line, to InputChanged, which starts tmrDoFilter or, for
 * an empty input, searches at once. The timer's ticks measure the pause from FLaestInput, the time
 * of the last change, and call Search when it is long enough. Init must run before use: it sets
 * the timer's interval and the collapsed start state.
 */
#include "refund/FamScrapOrderKeyboard.h"

#include "ui/StyleRectangle.h"
#include "ui/TapButton.h"
#include "ui/UiClock.h"

#include <QLabel>
#include <QTimer>

namespace {

// The input line ends at 8 + 424 = 432; after a gap of 8 the show/hide key runs from 440 to 504,
// which leaves 8 of the 512 width.
constexpr int InputX = 8, InputY = 8, InputW = 424, InputH = 48;
constexpr int KeyW = 64, KeyH = 48;

// The # selectors match object names set in the constructor, so a renamed label loses its colour
// and size.
const char *KeyboardStyle = R"(
TFamScrapOrderKeyboard QLabel#txtKB_Input { color: #FFFFFF; font-size: 20px; }
TFamScrapOrderKeyboard QLabel#txtKB_Bg { color: #888888; font-size: 20px; }
TFamScrapOrderKeyboard QPushButton { background: #5A5A5A; color: #FFFFFF; font-size: 20px; border: none;
    border-radius: 6px; }
TFamScrapOrderKeyboard QPushButton:pressed { background: #FF7140; }
TFamScrapOrderKeyboard QPushButton#btn_Text_Clear { background: transparent; color: #CCCCCC; font-size: 16px; }
)";

} // namespace

TFamScrapOrderKeyboard::TFamScrapOrderKeyboard(QWidget *AOwner) : QWidget(AOwner)
{
    setObjectName(QStringLiteral("TFamScrapOrderKeyboard"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QString::fromLatin1(KeyboardStyle));
    resize(512, 176);

    Rectangle_Work = new TStyleRectangle(QStringLiteral("Rectangle_Work"), this);
    Rectangle_Work->setDesignFill(QColor(0xFF444444));
    Rectangle_Work->setRadius(8);

    Rectangle_Input = new TStyleRectangle(QStringLiteral("Rectangle_Input"), Rectangle_Work);
    Rectangle_Input->setRadius(8);
    Rectangle_Input->setGeometry(InputX, InputY, InputW, InputH);
    auto *magnifier = new QLabel(QStringLiteral("🔍"), Rectangle_Input);
    magnifier->setGeometry(8, 0, 32, InputH);
    txtKB_Input = new QLabel(Rectangle_Input);
    txtKB_Input->setObjectName(QStringLiteral("txtKB_Input"));
    txtKB_Input->setTextFormat(Qt::PlainText);
    txtKB_Input->setGeometry(44, 0, InputW - 44 - 72, InputH);
    txtKB_Bg = new QLabel(QStringLiteral("搜索牌号/结算流水"), Rectangle_Input);
    txtKB_Bg->setObjectName(QStringLiteral("txtKB_Bg"));
    txtKB_Bg->setGeometry(44, 0, InputW - 44 - 72, InputH);
    txtKB_Bg->setAttribute(Qt::WA_TransparentForMouseEvents);
    Layout_Text_Clear = new QWidget(Rectangle_Input);
    Layout_Text_Clear->setObjectName(QStringLiteral("Layout_Text_Clear"));
    Layout_Text_Clear->setGeometry(InputW - 72, 0, 72, InputH);
    btn_Text_Clear =
        new TTapButton(QStringLiteral("btn_Text_Clear"), QStringLiteral("清空"), Layout_Text_Clear);
    btn_Text_Clear->setGeometry(0, 4, 64, InputH - 8);
    connect(btn_Text_Clear, &TTapButton::tapped, this, [this] { KeyClick(QStringLiteral("C")); });

    btnKB_Visible = new TTapButton(QStringLiteral("btnKB_Visible"), QStringLiteral("▲"), Rectangle_Work);
    btnKB_Visible->setGeometry(440, 8, KeyW, KeyH);
    connect(btnKB_Visible, &TTapButton::tapped, this, [this] { btnKB_VisibleClick(); });

    Layout_Num = new QWidget(Rectangle_Work);
    Layout_Num->setObjectName(QStringLiteral("Layout_Num"));
    Layout_Num->setGeometry(6, 64, 500, 140);
    const QStringList rows[2] = {{"1", "2", "3", "4", "0", "←"}, {"6", "7", "8", "9", "5", ".", "C"}};
    const QString names[2][7] = {
        {"btnKB_1", "btnKB_2", "btnKB_3", "btnKB_4", "btnKB_0", "btnKB_Back"},
        {"btnKB_6", "btnKB_7", "btnKB_8", "btnKB_9", "btnKB_5", "btnKB_Dot", "btnKB_C"}};
    for (int r = 0; r < 2; ++r) {
        int x = 2;
        for (int i = 0; i < rows[r].size(); ++i) {
            const QString key = rows[r][i];
            // The back key spans two keys and their gap (64 + 8 + 64 = 136), so the row of six and
            // the row of seven both end at x = 498.
            const int w = key == QStringLiteral("←") ? 136 : KeyW;
            auto *b = new TTapButton(names[r][i], key, Layout_Num);
            b->setGeometry(x, r * (KeyH + 8), w, KeyH);
            x += w + 8;
            connect(b, &TTapButton::tapped, this, [this, key] { KeyClick(key); });
        }
    }
    // The design's Enter key exists but is not offered.
    auto *enter = new TTapButton(QStringLiteral("btnKB_Enter"), QStringLiteral("Enter"), Layout_Num);
    enter->hide();
    connect(enter, &TTapButton::tapped, this, [this] { Search(); });

    tmrDoFilter = new QTimer(this);
    tmrDoFilter->setObjectName(QStringLiteral("tmrDoFilter"));
    connect(tmrDoFilter, &QTimer::timeout, this, [this] { tmrDoFilterTimer(); });
}

// Clears the label directly and not through KeyClick, so a reset fires no search.
void TFamScrapOrderKeyboard::Init()
{
    FCtrlSpace = 8;
    txtKB_Input->clear();
    txtKB_Bg->show();
    Rectangle_Input->setDesignFill(QColor(0xFF444444));
    Layout_Num->hide();
    Collapse();
    tmrDoFilter->setInterval(TickMs);
    tmrDoFilter->stop();
    Layout_Text_Clear->hide();
}

float TFamScrapOrderKeyboard::MinHeight() const
{
    return float(Rectangle_Input->height()) + 2 * FCtrlSpace;
}

// Three rows of 48 and four gaps of 8 give 176, against 64 for MinHeight.
float TFamScrapOrderKeyboard::MaxHeight() const
{
    return 3 * float(Rectangle_Input->height()) + 4 * FCtrlSpace;
}

QString TFamScrapOrderKeyboard::Input() const
{
    return txtKB_Input->text();
}

bool TFamScrapOrderKeyboard::KeysShowing() const
{
    // isHidden reads the widget's own flag, so the answer holds even while the screen around it is
    // not shown.
    return !Layout_Num->isHidden();
}

bool TFamScrapOrderKeyboard::FilterPending() const
{
    return tmrDoFilter->isActive();
}

void TFamScrapOrderKeyboard::Collapse()
{
    setFixedHeight(int(MinHeight()));
    // Rectangle_Work needs its own new fixed height, as the previous one would limit the geometry
    // that resizeEvent gives it.
    Rectangle_Work->setFixedHeight(int(MinHeight()));
    btnKB_Visible->setText(QStringLiteral("▲"));
}

void TFamScrapOrderKeyboard::Expand()
{
    setFixedHeight(int(MaxHeight()));
    Rectangle_Work->setFixedHeight(int(MaxHeight()));
    btnKB_Visible->setText(QStringLiteral("▼"));
}

void TFamScrapOrderKeyboard::btnKB_VisibleClick()
{
    const bool show = Layout_Num->isHidden();
    Layout_Num->setVisible(show);
    show ? Expand() : Collapse();
    // Called after the height has changed, so the receiver can lay out around the new size.
    if (FOnKeyboardVisible)
        FOnKeyboardVisible(show);
}

void TFamScrapOrderKeyboard::KeyClick(const QString &AKey)
{
    const QString text = txtKB_Input->text();
    if (AKey == QLatin1String("C")) {
        // An empty input searches at once (InputChanged), so clearing lists all bills.
        txtKB_Input->clear();
        InputChanged();
        return;
    }
    if (AKey == QStringLiteral("←")) {
        if (!text.isEmpty())
            SetInput(text.left(text.size() - 1));
        return;
    }
    if (AKey == QLatin1String(".")) {
        // A dot is taken once and not as the first character: "12" becomes "12.", and a further
        // dot is ignored.
        if (!text.isEmpty() && !text.contains(QLatin1Char('.')))
            SetInput(text + AKey);
        return;
    }
    SetInput(text + AKey);
}

void TFamScrapOrderKeyboard::SetInput(const QString &AText)
{
    if (AText == txtKB_Input->text())
        return;
    txtKB_Input->setText(AText);
    InputChanged();
}

void TFamScrapOrderKeyboard::InputChanged()
{
    if (!txtKB_Input->text().trimmed().isEmpty()) {
        txtKB_Bg->hide();
        Layout_Text_Clear->show();
        // A running timer is left alone, since the newer time stamp already prolongs the wait.
        // With keys at 0 and 250 ms, the ticks at 300 and 600 find 50 and 350 ms of quiet, and the
        // one at 900 finds 650 and searches.
        if (!tmrDoFilter->isActive())
            tmrDoFilter->start();
    } else {
        // Without the stop, a tick left from earlier typing would search a second time.
        tmrDoFilter->stop();
        txtKB_Bg->show();
        Layout_Text_Clear->hide();
        Search();
    }
    FLaestInput = quint64(UiClock::nowMs());
}

void TFamScrapOrderKeyboard::tmrDoFilterTimer()
{
    if (qint64(quint64(UiClock::nowMs()) - FLaestInput) < QuietMs)
        return;
    // Stopped so that one pause gives one search; the next key starts the timer again.
    tmrDoFilter->stop();
    Search();
}

void TFamScrapOrderKeyboard::Search()
{
    if (FOnKeyboardSearch)
        FOnKeyboardSearch(txtKB_Input->text());
}

void TFamScrapOrderKeyboard::resizeEvent(QResizeEvent *)
{
    Rectangle_Work->setGeometry(0, 0, width(), height());
}
