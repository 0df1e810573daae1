// Requests to the user always end: answered, replaced, abandoned, or with their host gone;
// and a screen closed in the middle of a flow is never touched again.
#include "main/qml_ui_host.h"
#include "pages/screen_controller.h"
#include "support/await_task.h"
#include "support/fake_ui_host.h"

#include <QSignalSpy>
#include <QTest>

using namespace quorvel;

namespace {

// A screen that asks before it deletes: the deletion is data work and happens even when
// the screen is gone by the time the answer comes; only the screen's own state is skipped.
class DeletingScreen : public ScreenController {
public:
    using ScreenController::ScreenController;
    QString shownText;
    static inline int deletions = 0;
    static inline int screenTouchedAfterClose = 0;

    QCoro::Task<void> deleteAfterConfirm() {
        const auto guard = this->guard();
        ConfirmRequest request{QStringLiteral("删除"), QStringLiteral("确定删除吗？"), QStringLiteral("删除")};
        const std::optional<bool> answer = co_await ui().confirm(request);
        if (answer.value_or(false)) ++deletions;   // the data work does not need the screen
        if (!guard) co_return;                     // screen or host gone: stop here
        shownText = answer.value_or(false) ? QStringLiteral("已删除") : QStringLiteral("已取消");
        ui().showMessage(shownText);
    }
};

} // namespace

class TestUiHost : public QObject {
    Q_OBJECT
private slots:
    void init() { DeletingScreen::deletions = 0; }

    // Without any QML listening (no window yet, or it is gone) nothing would ever answer.
    void requestNobodyListensForEndsAsNone() {
        QmlUiHost host;
        QCOMPARE(awaitTask(host.confirm(ConfirmRequest{QStringLiteral("t"), QStringLiteral("m"), QStringLiteral("好")})),
                 std::optional<bool>());
        const QStringList extensions{QStringLiteral("mp3")};
        QCOMPARE(awaitTask(host.pickFiles(QStringLiteral("选择"), extensions, false)), QStringList());
        QVERIFY(host.openRequests().isEmpty());
    }

    void answersReachTheirOwnRequest() {
        QmlUiHost host;
        QList<int> ids;
        connect(&host, &QmlUiHost::confirmRequested, this, [&](int id) { ids << id; });
        std::optional<bool> first, second;
        bool firstDone = false, secondDone = false;
        const auto aBody = [&]() -> QCoro::Task<void> {
            const ConfirmRequest request{QStringLiteral("1"), {}, QStringLiteral("好")};
            first = co_await host.confirm(request);
            firstDone = true;
        };
        auto a = aBody();
        const auto bBody = [&]() -> QCoro::Task<void> {
            const ConfirmRequest request{QStringLiteral("2"), {}, QStringLiteral("好")};
            second = co_await host.confirm(request);
            secondDone = true;
        };
        auto b = bBody();
        QCOMPARE(ids.size(), 2);
        host.confirmFinished(ids[1], false);
        host.confirmFinished(ids[0], QVariant());   // dismissed
        host.confirmFinished(ids[0], true);         // late: ignored
        QTRY_VERIFY(firstDone && secondDone);
        QCOMPARE(first, std::optional<bool>());
        QCOMPARE(second, std::optional<bool>(false));
    }

    // One file dialog: a second pick takes it over and the first ends as cancelled, instead
    // of waiting for ever for an answer that now goes to the second.
    void secondPickReplacesTheFirst() {
        QmlUiHost host;
        QList<int> ids;
        connect(&host, &QmlUiHost::pickFilesRequested, this, [&](int id) { ids << id; });
        QStringList first{QStringLiteral("unset")}, second;
        bool firstDone = false, secondDone = false;
        const auto aBody = [&]() -> QCoro::Task<void> {
            const QStringList extensions{QStringLiteral("srt")};
            first = co_await host.pickFiles(QStringLiteral("a"), extensions, false);
            firstDone = true;
        };
        auto a = aBody();
        const auto bBody = [&]() -> QCoro::Task<void> {
            const QStringList extensions{QStringLiteral("mp3")};
            second = co_await host.pickFiles(QStringLiteral("b"), extensions, true);
            secondDone = true;
        };
        auto b = bBody();
        QTRY_VERIFY(firstDone);
        QVERIFY(first.isEmpty());
        QVERIFY(!secondDone);
        host.filesPicked(ids[0], {QStringLiteral("/late.srt")});   // the replaced dialog's answer
        host.filesPicked(ids[1], {QStringLiteral("/a.mp3"), QStringLiteral("/b.mp3")});
        QTRY_VERIFY(secondDone);
        QCOMPARE(second, (QStringList{QStringLiteral("/a.mp3"), QStringLiteral("/b.mp3")}));
    }

    // The waiting flows resume after the host is fully gone, never inside its destructor.
    void destroyedHostEndsEveryRequest() {
        auto host = std::make_unique<QmlUiHost>();
        connect(host.get(), &QmlUiHost::confirmRequested, this, [] {});
        connect(host.get(), &QmlUiHost::pickFilesRequested, this, [] {});
        int ended = 0;
        bool resumedInsideDestructor = false;
        bool destroying = false;
        const auto aBody = [&]() -> QCoro::Task<void> {
            const ConfirmRequest request{QStringLiteral("t"), {}, QStringLiteral("好")};
            const auto answer = co_await host->confirm(request);
            resumedInsideDestructor |= destroying;
            ended += !answer.has_value();
        };
        auto a = aBody();
        const auto bBody = [&]() -> QCoro::Task<void> {
            QmlUiHost *h = host.get();
            const QString title = QStringLiteral("t");
            const QStringList files = co_await h->pickFiles(title, QStringList(), false);
            resumedInsideDestructor |= destroying;
            ended += files.isEmpty();
        };
        auto b = bBody();
        QCOMPARE(host->openRequests().size(), 2);
        destroying = true;
        host.reset();
        destroying = false;
        QTRY_COMPARE(ended, 2);
        QVERIFY(!resumedInsideDestructor);
    }

    // A screen closed while its dialog is open (answer later), whose host never answers,
    // or whose host goes away: the data work follows the answer, the screen is not touched.
    void screenClosedWhileItsDialogIsOpen_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("closeScreen");
        QTest::addColumn<bool>("destroyHost");
        QTest::addColumn<int>("deletions");
        QTest::addColumn<QString>("shown");
        QTest::newRow("answered later, screen still open") << int(FakeUiHost::Mode::Later) << false << false << 1 << "已删除";
        QTest::newRow("answered later, screen closed") << int(FakeUiHost::Mode::Later) << true << false << 1 << "";
        QTest::newRow("never answered, host destroyed") << int(FakeUiHost::Mode::Never) << false << true << 0 << "";
        QTest::newRow("never answered, screen closed, host destroyed") << int(FakeUiHost::Mode::Never) << true << true << 0 << "";
    }
    void screenClosedWhileItsDialogIsOpen() {
        QFETCH(int, mode);
        QFETCH(bool, closeScreen);
        QFETCH(bool, destroyHost);
        QFETCH(int, deletions);
        QFETCH(QString, shown);
        auto host = std::make_unique<FakeUiHost>();
        host->mode = FakeUiHost::Mode(mode);
        host->confirmAnswers = {true};
        auto screen = std::make_unique<DeletingScreen>();
        screen->setUiHost(host.get());
        bool done = false;
        const auto flowBody = [&](DeletingScreen *s) -> QCoro::Task<void> {
            co_await s->deleteAfterConfirm();
            done = true;
        };
        auto flow = flowBody(screen.get());
        QCOMPARE(host->pendingCount(), 1);
        QPointer<DeletingScreen> watch(screen.get());
        if (closeScreen) screen.reset();
        if (destroyHost) host.reset();
        else host->answerPending();
        QTRY_VERIFY(done);
        QCOMPARE(DeletingScreen::deletions, deletions);
        QCOMPARE(bool(watch), !closeScreen);
        if (watch) QCOMPARE(watch->shownText, shown);
        if (host) QCOMPARE(host->messages.size(), shown.isEmpty() ? 0 : 1);
    }
};

QTEST_MAIN(TestUiHost)
#include "tst_ui_host.moc"
