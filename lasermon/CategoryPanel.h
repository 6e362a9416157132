// A collapsible panel with a caption bar, as the settings page stacks them: a click on the
// caption folds the panel's controls away or shows them again.
#pragma once

#include <QWidget>

class QToolButton;

class CategoryPanel : public QWidget {
    Q_OBJECT
public:
    CategoryPanel(const QString &caption, QWidget *parent = nullptr);

    QString caption() const;
    // The panel's controls go into this widget.
    QWidget *content() const { return content_; }
    QToolButton *captionBar() const { return captionBar_; }

    bool isCollapsed() const;
    void setCollapsed(bool collapsed);

private:
    QToolButton *captionBar_;
    QWidget *content_;
};
