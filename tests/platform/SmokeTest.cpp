#include <gtest/gtest.h>
#include <QApplication>

TEST(Smoke, ApplicationIsOffscreen)
{
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
}
