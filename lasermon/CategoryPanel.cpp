/*
 * Builds a bold caption button above a content widget in a column with no margins or spacing. The
 * content's hidden state is the only record of whether the panel is collapsed, and the caption's
 * arrow follows it.
 */
#include "CategoryPanel.h"

#include <QToolButton>
#include <QVBoxLayout>

CategoryPanel::CategoryPanel(const QString &caption, QWidget *parent)
    : QWidget(parent), captionBar_(new QToolButton(this)), content_(new QWidget(this))
{
    captionBar_->setText(caption);
    captionBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    captionBar_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    captionBar_->setAutoRaise(false);
    QFont bold = captionBar_->font();
    bold.setBold(true);
    captionBar_->setFont(bold);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(captionBar_);
    column->addWidget(content_);
    // Each click toggles the panel.
    connect(captionBar_, &QToolButton::clicked, this, [this] { setCollapsed(!isCollapsed()); });
    // The panel starts expanded, and this call also sets the first arrow.
    setCollapsed(false);
}

QString CategoryPanel::caption() const
{
    return captionBar_->text();
}

bool CategoryPanel::isCollapsed() const
{
    return content_->isHidden();
}

void CategoryPanel::setCollapsed(bool collapsed)
{
    content_->setHidden(collapsed);
    captionBar_->setArrowType(collapsed ? Qt::RightArrow : Qt::DownArrow);
}
