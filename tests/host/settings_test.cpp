// The deployment settings as read from a real settings.ini.
#include "host/settings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace qilan {
namespace {

Settings fromText(const QTemporaryDir& dir, const QByteArray& text)
{
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    return Settings::fromFile(path);
}

// Only "page" hands the clicks to the page; a deployment that leaves the key out or
// mistypes it keeps the real clicks.
TEST(SettingsTest, ClickInputIsPageOnlyWhenSaidSo)
{
    const struct {
        QByteArray lines;
        ClickInput expected;
    } cases[] = {
        {"", ClickInput::Pointer},
        {"clickInput=\n", ClickInput::Pointer},
        {"clickInput=pointer\n", ClickInput::Pointer},
        {"clickInput=page\n", ClickInput::Page},
        {"clickInput = PAGE \r\n", ClickInput::Page},
        {"clickInput=pages\n", ClickInput::Pointer},
        {"clickInput=mouse\n", ClickInput::Pointer},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& c : cases) {
        const Settings settings = fromText(dir, "[deployment]\nsiteBaseUrl=http://127.0.0.1\n" + c.lines);
        EXPECT_EQ(settings.clickInput(), c.expected) << c.lines.constData();
    }
    // Outside its section the key is not the deployment's.
    EXPECT_EQ(fromText(dir, "[other]\nclickInput=page\n").clickInput(), ClickInput::Pointer);
    // No file at all: the real clicks.
    EXPECT_EQ(Settings::fromFile(dir.filePath(QStringLiteral("absent.ini"))).clickInput(), ClickInput::Pointer);
}

} // namespace
} // namespace qilan
