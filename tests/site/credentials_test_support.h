#pragma once
// Each test gets its own config directory, so its key file is its own.
#include <QByteArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qilan::testing {

class OwnConfigDirectory : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_config.isValid());
        m_savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    }

    void TearDown() override { qputenv("XDG_CONFIG_HOME", m_savedConfigHome); }

    // Another user's (or another machine's) key store.
    void switchConfigDirectory(const QTemporaryDir& other) { qputenv("XDG_CONFIG_HOME", QFile::encodeName(other.path())); }

    QTemporaryDir m_config;
    QByteArray m_savedConfigHome;
};

} // namespace qilan::testing
