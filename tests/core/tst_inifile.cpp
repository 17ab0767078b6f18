// The ini file with Windows semantics, ReadSetting/SaveSetting and the program paths.
#include <QtTest>

#include "core/inifile.h"
#include "core/paths.h"

#include <thread>

// Checks reading and writing of ini files, the settings functions built on the program's own ini
// file, and the paths that say where it lies. All files go into one temporary folder, which
// initTestCase also makes the program's home before the other slots run. The file tests each use a
// name of their own there, so they do not disturb one another, while settings works on
// ConfigFile() and removes it first.
class TestIniFile : public QObject
{
    Q_OBJECT
private:
    // The folder and what is in it are deleted with this object, so the files last for the whole
    // run and no longer.
    QTemporaryDir m_home;

    // Opening with WriteOnly empties an existing file, so each row of reading starts from the same
    // content. The bytes go out unchanged, which keeps the CR LF line ends of the test data.
    QString write(const QString &name, const QByteArray &content)
    {
        const QString path = m_home.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
        return path;
    }
    // Reads the raw bytes without IniFile, so that the writing tests compare what is on disk and
    // not what the class reports.
    QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        // The variable has to be set before initProgPaths, which works out the paths from it.
        qputenv("TARVANE_HOME", m_home.path().toLocal8Bit());
        initProgPaths();
    }

    void paths()
    {
        // absolutePath() ends without a slash, while ProgPath() ends with one.
        const QString home = QDir(m_home.path()).absolutePath() + QLatin1Char('/');
        QCOMPARE(ProgPath(), home);
        QCOMPARE(AppName(), QStringLiteral("test_core_inifile"));
        QCOMPARE(ConfigFile(), home + QStringLiteral("test_core_inifile.ini"));
        QCOMPARE(LogFilename(), home + QStringLiteral("test_core_inifile.LOG"));
        QCOMPARE(TempPath(), home + QStringLiteral("Temp/"));
        QCOMPARE(ReportPath(), home + QStringLiteral("Reports/"));
        // A name given here replaces the default one in ConfigFile(). The call without a name
        // afterwards restores it, since settings later uses that path.
        initProgPaths(QStringLiteral("TarvaneServer"));
        QCOMPARE(ConfigFile(), home + QStringLiteral("TarvaneServer.ini"));
        initProgPaths();
    }

    void reading_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "Connection" << "Host" << "server1";
        QTest::newRow("case-insensitive") << "CONNECTION" << "host" << "server1";
        QTest::newRow("key with blanks") << "Connection" << "User name" << "مدير";
        QTest::newRow("blanks around") << "connection" << "  user NAME " << "مدير";
        // Only the first equals sign separates key and value, so Path=a=b reads as a=b.
        QTest::newRow("equals in value") << "Connection" << "Path" << "a=b";
        // Quotes go, but the blanks inside them stay, whereas blanks around an unquoted value are
        // dropped.
        QTest::newRow("quotes removed") << "Connection" << "Quoted" << " x ";
        QTest::newRow("first duplicate wins") << "Port" << "TCP" << "2010";
        // A key that is there with nothing after it gives an empty text and not the default, so it
        // differs from an absent key.
        QTest::newRow("empty value") << "Port" << "HTTP" << "";
        QTest::newRow("comment is no key") << "Port" << ";TCP" << "<none>";
        QTest::newRow("absent key") << "Port" << "UDP" << "<none>";
        QTest::newRow("absent section") << "Nope" << "Host" << "<none>";
        QTest::newRow("key of other section") << "Port" << "Host" << "<none>";
    }
    void reading()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        // The content begins with a UTF-8 byte order mark, which must not disturb the first line.
        // The header [ Port ] has blanks inside its brackets and is still found as Port.
        const QString path = write(QStringLiteral("read.ini"),
                                   "\xEF\xBB\xBF; comment\r\n[Connection]\r\nHost=server1\r\n"
                                   "  User name = \xD9\x85\xD8\xAF\xD9\x8A\xD8\xB1 \r\nPath=a=b\r\nQuoted=\" x \"\r\n"
                                   "[ Port ]\r\n;TCP=1\r\nTCP=2010\r\nTCP=99\r\nHTTP=\r\n");
        QTEST(IniFile(path).readString(section, key, QStringLiteral("<none>")), "value");
    }

    void listing()
    {
        const QString path = write(QStringLiteral("list.ini"), "[A]\nx=1\nY=2\nx=3\n[b]\nz=\n[a]\nw=4\n");
        IniFile ini(path);
        QCOMPARE(ini.readSections(), (QStringList{"A", "b"}));
        // x appears twice but is listed once, and w is missing because it stands under a second
        // [a]: the first block of that name is the one read.
        QCOMPARE(ini.readSection(QStringLiteral("a")), (QStringList{"x", "Y"}));
        QVERIFY(ini.sectionExists(QStringLiteral("B")));
        QVERIFY(ini.valueExists(QStringLiteral("b"), QStringLiteral("Z")));
        QVERIFY(!ini.valueExists(QStringLiteral("b"), QStringLiteral("x")));
        QCOMPARE(ini.readInteger(QStringLiteral("a"), QStringLiteral("y"), 7), 2);
        // An empty value is no number, so the default 7 comes back, although the key exists.
        QCOMPARE(ini.readInteger(QStringLiteral("b"), QStringLiteral("z"), 7), 7);
    }

    void writingKeepsLayout()
    {
        const QString path = write(QStringLiteral("write.ini"), "; top\n[Global]\nGUI=0\n\n[Login]\nUser Name=a\n");
        IniFile ini(path);
        // The key is found whatever its case, and the file keeps its own spelling: the line
        // becomes GUI=1, not gui=1.
        QVERIFY(ini.writeString(QStringLiteral("global"), QStringLiteral("gui"), QStringLiteral("1")));
        // A new key goes after the last key of its section and before the blank line that follows.
        QVERIFY(ini.writeString(QStringLiteral("Global"), QStringLiteral("Width"), QStringLiteral("800")));
        QVERIFY(ini.writeString(QStringLiteral("LOGIN"), QStringLiteral("user name"), QStringLiteral("أحمد")));
        // A line break inside a value becomes a blank, as it would otherwise start a new line of
        // the file. The new section comes last, set off by a blank line.
        QVERIFY(ini.writeString(QStringLiteral("New"), QStringLiteral("Multi"), QStringLiteral("a\nb")));
        QCOMPARE(QString::fromUtf8(read(path)),
                 QStringLiteral("; top\n[Global]\nGUI=1\nWidth=800\n\n[Login]\nUser Name=أحمد\n\n[New]\nMulti=a b\n"));
        QVERIFY(ini.deleteKey(QStringLiteral("global"), QStringLiteral("WIDTH")));
        // Erasing takes the header, its keys and one blank line, so a single blank line remains
        // between the sections left.
        QVERIFY(ini.eraseSection(QStringLiteral("login")));
        QCOMPARE(QString::fromUtf8(read(path)), QStringLiteral("; top\n[Global]\nGUI=1\n\n[New]\nMulti=a b\n"));
    }

    void writeCreatesFileAndFolder()
    {
        // The folder sub does not exist yet, so the first write has to create it as well as the
        // file.
        const QString path = m_home.filePath(QStringLiteral("sub/new.ini"));
        IniFile ini(path);
        QVERIFY(ini.writeBool(QStringLiteral("S"), QStringLiteral("On"), true));
        QVERIFY(ini.readBool(QStringLiteral("s"), QStringLiteral("on"), false));
        QVERIFY(ini.writeString(QStringLiteral("S"), QStringLiteral("On"), QStringLiteral("False")));
        // The default is the opposite of the expected answer, here and in the check above, so
        // falling back on it would fail the test.
        QVERIFY(!ini.readBool(QStringLiteral("s"), QStringLiteral("on"), true));
    }

    void unreadableFileIsNeverReplaced()
    {
        // A name that exists but cannot be read (here a folder, which even root cannot read as a
        // file) is left as it is: the write fails instead of replacing it with one key.
        const QString path = m_home.filePath(QStringLiteral("folder.ini"));
        QVERIFY(QDir().mkpath(path));
        IniFile ini(path);
        QVERIFY(!ini.writeString(QStringLiteral("B"), QStringLiteral("x"), QStringLiteral("2")));
        QVERIFY(!ini.eraseSection(QStringLiteral("B")));
        QVERIFY(QFileInfo(path).isDir());
    }

    void twoObjectsAgree()
    {
        const QString path = m_home.filePath(QStringLiteral("shared.ini"));
        // Both objects exist before the file does, so b finds the key only if it looks at the file
        // when asked and not when it was made.
        IniFile a(path), b(path);
        a.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("1"));
        QCOMPARE(b.readString(QStringLiteral("S"), QStringLiteral("k")), QStringLiteral("1"));
    }

    // Each thread has its own IniFile on one path, so the writers must be kept apart by something
    // the objects share. If two writes overlapped, the later one could put back a file without the
    // other's key.
    void concurrentWritersLoseNothing()
    {
        const QString path = m_home.filePath(QStringLiteral("threads.ini"));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // t is captured by value because the loop goes on changing it while the threads run.
            threads.emplace_back([path, t] {
                IniFile ini(path);
                for (int i = 0; i < 25; ++i)
                    ini.writeInteger(QStringLiteral("T%1").arg(t), QStringLiteral("k%1").arg(i), i);
            });
        }
        // All threads must be joined before the first QCOMPARE, which leaves the function when it
        // fails: destroying a running std::thread ends the program.
        for (auto &th : threads)
            th.join();
        IniFile ini(path);
        for (int t = 0; t < 4; ++t)
            QCOMPARE(ini.readSection(QStringLiteral("t%1").arg(t)).size(), 25);
    }

    void settings()
    {
        QFile::remove(ConfigFile());
        // The default comes back as text whatever its type, so the number 0 gives "0". The next
        // line checks the same for a bool.
        QCOMPARE(ReadSetting(QStringLiteral("Global"), QStringLiteral("GUI"), 0), QVariant(QStringLiteral("0")));
        QCOMPARE(ReadSetting(QStringLiteral("Global"), QStringLiteral("GUI"), true).typeId(), int(QMetaType::QString));
        SaveSetting(QStringLiteral("Global"), QStringLiteral("Flag"), true);
        SaveSetting(QStringLiteral("Global"), QStringLiteral("GUI"), 1);
        SaveSetting(QStringLiteral("Login"), QStringLiteral("User name"), QStringLiteral("admin"));
        // A bool is stored as the word True, and that word is what the caller gets.
        QCOMPARE(ReadSetting(QStringLiteral("global"), QStringLiteral("flag"), false).toString(), QStringLiteral("True"));
        QCOMPARE(ReadSetting(QStringLiteral("Global"), QStringLiteral("GUI"), 0).toInt(), 1);
        QCOMPARE(ReadSetting(QStringLiteral("Login"), QStringLiteral("User Name"), QString()).toString(),
                 QStringLiteral("admin"));
    }
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
