// Qt's own texts in a Chinese program: the standard buttons and the file dialog speak Chinese
// once the application has loaded Qt's translations.
#include "Application.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <gtest/gtest.h>

TEST(QtTranslations, StandardButtonsAndFileDialogTextsAreChinese)
{
    ASSERT_TRUE(Application::installQtTranslations(*qApp)) << "Qt's translations package is missing";
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("取消"));
    EXPECT_EQ(box.button(QDialogButtonBox::Save)->text().remove(QLatin1Char('&')).left(2), QStringLiteral("保存"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("查找范围："));
}
