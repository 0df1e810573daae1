// The application root: nothing of the data reachable before the store is taken over,
// the end of start-up run once, and flows that outlive the screens attached to them.
#include "main/quorvel_app.h"
#include "main/startup.h"
#include "services/cloud/oss_service.h"
#include "services/storage/storage_service.h"
#include "services/storage/store_lifecycle_service.h"
#include "store/box_store.h"
#include "support/cloud_fixture.h"
#include "utils/user_error.h"

#include <QCoroTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace quorvel;

namespace {

// A data directory claimed the way the host claims it, and a root over it that skips the
// steps which reach the system.
struct RootFixture {
    QTemporaryDir dir;
    store::BoxStore store;
    StorageService storage{store};
    int cloudInits = 0;
    std::unique_ptr<QuorvelApp> root;

    explicit RootFixture(std::function<void()> cloud = {}) {
        if (Startup::claim(store, dir.path()) != Startup::Outcome::Ready) qFatal("cannot claim the data directory");
        QuorvelAppOptions options;
        options.store = &store;
        options.storage = &storage;
        options.followApplicationState = false;
        options.dictionary = [] { return static_cast<DictionaryLookup *>(nullptr); };
        options.initCloud = [this, cloud]() -> QCoro::Task<void> {
            ++cloudInits;
            if (cloud) cloud();
            co_return;
        };
        root = std::make_unique<QuorvelApp>(options);
    }
    ~RootFixture() {
        root.reset();
        store.closeAll();
    }
    QList<QObject *> holders() const {
        return {root->folderProvider(), root->audioProvider(), root->sentenceProvider(),
                root->wordProvider(), root->reviewProvider(), root->statsProvider()};
    }
};

// A screen bound to a flow the way a QML page binds to it: it shows the progress.
class TransferScreen : public QObject {
public:
    explicit TransferScreen(Flow &flow) {
        connect(&flow, &Flow::progressChanged, this, [this, &flow] { shown = flow.status(); });
    }
    QString shown;
};

} // namespace

class TestAppRoot : public QObject {
    Q_OBJECT
private slots:
    void holdersAppearOnlyWhenTheDataIsIn() {
        RootFixture f;
        QCOMPARE(QuorvelApp::instance(), f.root.get());
        QSignalSpy ready(f.root.get(), &QuorvelApp::readyChanged);
        f.root->start();
        f.root->start();   // once only
        // The data loads beside the first frame, but nothing is handed out before it.
        QTRY_COMPARE(f.store.openBoxNames().size(), 10);
        QTest::qWait(20);
        for (QObject *h : f.holders()) QVERIFY(!h);
        QVERIFY(!f.root->isReady());
        QCOMPARE(ready.size(), 0);
        QCOMPARE(f.cloudInits, 0);
        QVERIFY(f.root->navigation() && f.root->uiHost() && f.root->config());

        f.root->frameShown();
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 10000);
        QVERIFY(f.root->isReady());
        QCOMPARE(f.store.openBoxNames().size(), 10);
        for (QObject *h : f.holders()) QVERIFY(h);
        QCOMPARE(f.cloudInits, 1);
        // Taken over by this thread: the holders read the migrated store.
        QVERIFY(f.storage.getGroup(QStringLiteral("default")));
        QVERIFY(f.root->folderProvider()->folders().empty());
        f.root->frameShown();
        f.root->start();
        QTest::qWait(20);
        QCOMPARE(ready.size(), 1);
        QCOMPARE(f.cloudInits, 1);
    }

    void failedCloudStartEndsTheStartWithItsSentence() {
        RootFixture f([] { throw UserError(QStringLiteral("服务地址不安全")); });
        QSignalSpy failed(f.root.get(), &QuorvelApp::failed);
        f.root->start();
        f.root->frameShown();
        QVERIFY(failed.wait(10000));
        QCOMPARE(failed.first().first().toString(), QStringLiteral("服务地址不安全"));
        QCOMPARE(f.root->failure(), QStringLiteral("服务地址不安全"));
        QVERIFY(!f.root->isReady());
        for (QObject *h : f.holders()) QVERIFY(!h);
    }

    // Quitting before the first frame: nothing loaded, what was claimed is released.
    void stopBeforeTheFrameReleasesTheData() {
        RootFixture f;
        f.root->start();
        f.root->stopLoading();
        QVERIFY(f.store.openBoxNames().isEmpty());
        QVERIFY(!QFile::exists(f.dir.path() + QStringLiteral("/folders.lock")));
    }

    void flowRefusesASecondRunAndReportsFailures() {
        Flow flow(QStringLiteral("sync"));
        QSignalSpy finished(&flow, &Flow::finished);
        bool release = false;
        const auto slowBody = [&](Flow &fl) -> QCoro::Task<void> {
            fl.report(QStringLiteral("上传中"), 1, 3);
            while (!release && !fl.cancelRequested()) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        };
        QVERIFY(flow.start(slowBody));
        QVERIFY(flow.running());
        QVERIFY(!flow.start([](Flow &) -> QCoro::Task<void> { co_return; }));
        QCOMPARE(flow.status(), QStringLiteral("上传中"));
        QCOMPARE(flow.total(), 3);
        flow.cancel();
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.last().first().toBool(), true);
        QVERIFY(!flow.running());

        QVERIFY(flow.start([](Flow &) -> QCoro::Task<void> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            throw UserError(QStringLiteral("请登录后使用此功能"));
        }));
        QVERIFY(!flow.cancelRequested());
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.last().first().toBool(), false);
        QCOMPARE(flow.lastError(), QStringLiteral("请登录后使用此功能"));
        QVERIFY(!flow.running());
    }

    // A download owned by the root's transfer flow: the screen that showed it is closed
    // half-way; the download carries on to its end and the file is whole.
    void downloadCarriesOnAfterItsScreenCloses() {
        CloudFixture cloud;
        cloud.signIn();
        const QString dataDir = cloud.app.dir.path() + QStringLiteral("/documents");
        OssService oss(*cloud.api, *cloud.app.storage, dataDir);
        QByteArray audio(64 * 1024, '\0');
        for (int i = 0; i < audio.size(); ++i) audio[i] = char(i * 7);
        FakeResponse r = FakeResponse::bytes(audio);
        r.chunkSize = 4096;
        r.chunkDelayMs = 10;
        cloud.service.once("GET", "/api/download", r);

        Flow transfers(QStringLiteral("transfers"));
        QSignalSpy finished(&transfers, &Flow::finished);
        auto screen = std::make_unique<TransferScreen>(transfers);
        QString path;
        const auto body = [&](Flow &flow) -> QCoro::Task<void> {
            QString key = QStringLiteral("audio/u/1.mp3"), folder = QStringLiteral("听力"), name = QStringLiteral("a.mp3");
            QPointer<Flow> alive(&flow);
            const ProgressCallback progress = [alive](qint64 n, qint64 total) {
                if (alive) alive->report(QStringLiteral("下载中"), int(n), int(total));
            };
            path = co_await oss.downloadAudio(key, folder, name, progress);
        };
        QVERIFY(transfers.start(body));
        QTRY_VERIFY(transfers.done() > 0);
        QCOMPARE(screen->shown, QStringLiteral("下载中"));
        QVERIFY(transfers.done() < audio.size());
        screen.reset();   // the tab is switched: the screen is rebuilt later
        QVERIFY(transfers.running());
        QVERIFY(!transfers.start(body));   // the rebuilt screen cannot start a second one
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.last().first().toBool(), true);
        QCOMPARE(transfers.done(), audio.size());
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), audio);
    }
};

QTEST_MAIN(TestAppRoot)
#include "tst_app_root.moc"
