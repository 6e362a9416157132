#include "Gbk.h"

#include <gtest/gtest.h>

TEST(Gbk, ConvertsChineseBothWays)
{
    const QString text = QStringLiteral("激光雷达 COM3");
    const QByteArray bytes = gbk::encode(text);
    // "激" is 0xBC 0xA4 in GBK; Chinese characters are two bytes, ASCII one.
    EXPECT_EQ(bytes.left(2), QByteArray("\xBC\xA4"));
    EXPECT_EQ(bytes.size(), 4 * 2 + 5);
    EXPECT_EQ(gbk::decode(bytes), text);
}

TEST(Gbk, UnmappableAndInvalidInputIsReplacedNotDropped)
{
    // An emoji has no GBK form; the text around it survives.
    EXPECT_EQ(gbk::encode(QStringLiteral("a\U0001F600b")), QByteArray("a?b"));
    // A lone lead byte at the end, and an invalid byte in the middle.
    EXPECT_EQ(gbk::decode(QByteArray("x\xFF" "y\xBC")), QStringLiteral("x\uFFFDy\uFFFD"));
}
