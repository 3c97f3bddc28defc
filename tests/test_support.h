#pragma once

#include <QTemporaryDir>
#include <QString>
#include <QtTest>

#include "tests/named.h"

namespace tarvik::test {

// Gives the whole test process a private world: APPDATA and HOME inside a temporary
// folder, Qt's settings and standard paths redirected there. Nothing touches the real
// home folder.
class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();
    QString root() const { return dir_.path(); }
    QString appdata() const;

    static TestEnvironment *instance();

private:
    QTemporaryDir dir_;
};

// Reads a whole file, or an empty array when it cannot be read.
QByteArray read_all(const QString &path);
// Writes bytes to a file (creating folders); returns false when it fails.
bool write_all(const QString &path, const QByteArray &bytes);

} // namespace tarvik::test

#define TARVIK_TEST_MAIN_WITH(AppType, TestObject)                                      \
    int main(int argc, char *argv[])                                                     \
    {                                                                                    \
        tarvik::test::TestEnvironment tarvik_env;                                        \
        AppType app(argc, argv);                                                         \
        TestObject tc;                                                                   \
        QTEST_SET_MAIN_SOURCE_PATH                                                       \
        return QTest::qExec(&tc, argc, argv);                                            \
    }

#define TARVIK_TEST_MAIN(TestObject) TARVIK_TEST_MAIN_WITH(QCoreApplication, TestObject)
#define TARVIK_GUI_TEST_MAIN(TestObject) TARVIK_TEST_MAIN_WITH(QApplication, TestObject)
