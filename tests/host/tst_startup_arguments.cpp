// The files named on the command line, as the running instance must receive them.
#include "startup_arguments.h"

#include <QTest>

using namespace quorvel;

// Each row pairs a raw argument list, with the program name first, with the absolute paths
// expected back when the working directory is "/home/u/work".
class TestStartupArguments : public QObject {
    Q_OBJECT
private slots:
    void filesToOpen_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("files");
        const QString exe = QStringLiteral("quorvel");
        QTest::newRow("none") << QStringList{exe} << QStringList();
        QTest::newRow("options only") << QStringList{exe, "--quit-after-first-frame", "--gallery"} << QStringList();
        // Relative names are resolved against the working directory, so "../b.wav" climbs one
        // level to "/home/u/b.wav"; an absolute path comes back unchanged.
        QTest::newRow("relative and absolute")
            << QStringList{exe, "a.mp3", "../b.wav", "/music/c.m4a"}
            << QStringList{"/home/u/work/a.mp3", "/home/u/b.wav", "/music/c.m4a"};
        // The word after an option that takes a value is consumed with it, so "shot.png" and "2"
        // are dropped and only "x.aac" remains.
        QTest::newRow("values of options are no files")
            << QStringList{exe, "--screenshot", "shot.png", "--tab", "2", "x.aac"} << QStringList{"/home/u/work/x.aac"};
        // After "--", names that begin with dashes are kept as files and resolved like any other
        // relative name.
        QTest::newRow("after -- everything is a file")
            << QStringList{exe, "--", "--odd name.mp3", "-x.mp3"}
            << QStringList{"/home/u/work/--odd name.mp3", "/home/u/work/-x.mp3"};
        // Only file URLs count: the percent-encoded one becomes the local path shown, and the
        // https one is dropped.
        QTest::newRow("file URLs") << QStringList{exe, "file:///music/%E5%90%AC%E5%8A%9B.mp3", "https://x.example/a.mp3"}
                                   << QStringList{"/music/听力.mp3"};
        QTest::newRow("spaces and Chinese") << QStringList{exe, "新 建/听力 1.mp3"} << QStringList{"/home/u/work/新 建/听力 1.mp3"};
    }
    void filesToOpen() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, files);
        QCOMPARE(quorvel::filesToOpen(arguments, QStringLiteral("/home/u/work")), files);
    }
};

QTEST_MAIN(TestStartupArguments)
#include "tst_startup_arguments.moc"
