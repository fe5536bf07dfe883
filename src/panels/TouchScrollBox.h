#pragma once

class QScrollArea;
class QWidget;

// The scroll box "slb" the item panels lay their tiles or rows in: frameless,
// without bars, see-through, holding `content` (named "slbContent"). A finger
// drags it with overshoot while the mouse keeps its wheel, and a tap on a
// tile stays a tap.
QScrollArea *NewTouchScrollBox(QWidget *owner, QWidget *content, bool widgetResizable);
