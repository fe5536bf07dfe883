#pragma once

#include <QVariant>
#include <QWidget>

// The root of an item template: a small widget that builds the named child
// elements of one style ("Style_SelectedItem", "Style_AIItem", ...). The style
// name is the `styleLookup` property, so the style sheet addresses the
// template's elements as
//     TStyledControl[styleLookup="Style_SelectedItem"] #ItemName { ... }
// and the code addresses them by dotted path ("ItemName.Text").
class TStyledControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString styleLookup READ StyleLookup WRITE SetStyleLookup)
public:
    explicit TStyledControl(const QString &styleLookup, QWidget *parent = nullptr);

    QString StyleLookup() const { return m_styleLookup; }
    void SetStyleLookup(const QString &name);

    QWidget *FindStyleResource(QStringView name) const;
    template <class T> T *StyleResource(QStringView name) const
    {
        return qobject_cast<T *>(FindStyleResource(name));
    }

    bool SetStyleValue(QStringView path, const QVariant &value);
    QVariant StyleValue(QStringView path) const;

    // Re-reads the style sheet for the template and all its elements.
    void ApplyStyle();

private:
    QString m_styleLookup;
};

// Gives any widget a named style (a button's "btnNumStyle", "Style_Tool_1");
// the style sheet selects it as  QPushButton[styleLookup="btnNumStyle"].
void SetStyleLookup(QWidget *w, const QString &name);
