// Small helpers that make the window's controls under their names and lay them out in rows,
// columns and framed panels.
#pragma once

#include <QString>
#include <initializer_list>

class QCheckBox;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

template <typename W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QPushButton *button(const char *name, const QString &caption);
QCheckBox *checkBox(const char *name, const QString &caption, bool checked);
QLineEdit *lineEdit(const char *name, const QString &text);
QLineEdit *readOnlyEdit(const char *name, const QString &text);
QLabel *label(const char *name, const QString &caption);
// A pick-only list with these items, the item `selected` chosen.
QComboBox *pickList(const char *name, const QStringList &items, int selected);

// A framed panel around a layout.
QFrame *panel(QLayout *layout);
// A row of widgets: those of `left` at the left edge, those of `right` at the right edge.
QHBoxLayout *row(std::initializer_list<QWidget *> left, std::initializer_list<QWidget *> right = {});
QVBoxLayout *column(std::initializer_list<QWidget *> widgets);
// A widget of fixed width holding the layout.
QWidget *fixedWidth(QLayout *layout, int width);
