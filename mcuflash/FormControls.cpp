/*
 * Builders for the window's controls. Each widget is made without a parent, given its object name
 * through named, and set up with its caption, text, check state or items. The layout helpers
 * arrange such widgets in rows and columns and wrap a layout in a framed panel or a fixed-width
 * widget; the widgets get their parent once their layout is set on a widget.
 */
#include "FormControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QPushButton *button(const char *name, const QString &caption)
{
    return named(new QPushButton(caption), name);
}

QCheckBox *checkBox(const char *name, const QString &caption, bool checked)
{
    QCheckBox *box = named(new QCheckBox(caption), name);
    box->setChecked(checked);
    return box;
}

QLineEdit *lineEdit(const char *name, const QString &text)
{
    return named(new QLineEdit(text), name);
}

QLineEdit *readOnlyEdit(const char *name, const QString &text)
{
    QLineEdit *edit = lineEdit(name, text);
    edit->setReadOnly(true);
    return edit;
}

QLabel *label(const char *name, const QString &caption)
{
    return named(new QLabel(caption), name);
}

QComboBox *pickList(const char *name, const QStringList &items, int selected)
{
    QComboBox *list = named(new QComboBox, name);
    list->addItems(items);
    list->setCurrentIndex(selected);
    return list;
}

QFrame *panel(QLayout *layout)
{
    auto *frame = new QFrame;
    frame->setFrameShape(QFrame::StyledPanel);
    // Overrides the layout's own margins and spacing with 6 pixels around and 4 between items.
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    frame->setLayout(layout);
    return frame;
}

QHBoxLayout *row(std::initializer_list<QWidget *> left, std::initializer_list<QWidget *> right)
{
    auto *layout = new QHBoxLayout;
    // No margins, so a row placed inside a panel adds no gap of its own.
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget *widget : left)
        layout->addWidget(widget);
    // The stretch takes the free width between the two groups, pushing right's widgets to the
    // right edge; with right empty no stretch is added, so left's widgets share the whole row.
    if (right.size() > 0)
        layout->addStretch();
    for (QWidget *widget : right)
        layout->addWidget(widget);
    return layout;
}

QVBoxLayout *column(std::initializer_list<QWidget *> widgets)
{
    auto *layout = new QVBoxLayout;
    for (QWidget *widget : widgets)
        layout->addWidget(widget);
    return layout;
}

QWidget *fixedWidth(QLayout *layout, int width)
{
    auto *widget = new QWidget;
    // The width is fixed whatever the layout's contents ask for, so they must fit into it.
    widget->setFixedWidth(width);
    widget->setLayout(layout);
    return widget;
}
