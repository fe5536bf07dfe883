#pragma once

#include <QStringView>
#include <QVariant>

// An element of an item template that knows properties of its own beyond the
// ones every widget has (see StylePath.h). Property names are the dotted names
// below the element: for "ItemName.TextSettings.FontColor" the element
// "ItemName" is asked for "TextSettings.FontColor".
class TStyleElement {
public:
    virtual ~TStyleElement() = default;
    // False when the element has no such property or the value does not fit it.
    virtual bool setStyleValue(QStringView property, const QVariant &value) = 0;
    // Invalid when the element has no such property.
    virtual QVariant styleValue(QStringView property) const = 0;
};
