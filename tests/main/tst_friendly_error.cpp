// The sentence a screen shows for a failure, and the description texts of HTTP failures
// that the sync error texts read.
#include "services/cloud/http_error.h"
#include "store/store_error.h"
#include "main/friendly_error.h"
#include "utils/user_error.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <memory>

using namespace quorvel;
using Kind = HttpError::Kind;

// These metatype declarations let QTest columns hold JSON values and shared exception pointers;
// storing a pointer to the base type lets rows of different exception classes share one column.
Q_DECLARE_METATYPE(QJsonValue)
Q_DECLARE_METATYPE(std::shared_ptr<std::exception>)

namespace {
// Builds an HttpError held as a std::exception, with no status and an undefined body unless given,
// so a row can state only what it tests.
std::shared_ptr<std::exception> http(Kind kind, std::optional<int> status = std::nullopt, QJsonValue body = {}) {
    return std::make_shared<HttpError>(kind, status, body);
}
// Fills a JSON object from pairs in order; QJsonObject::insert replaces an existing key, so a
// later duplicate wins.
QJsonObject obj(std::initializer_list<QPair<QString, QJsonValue>> pairs) {
    QJsonObject o;
    for (const auto &[k, v] : pairs) o.insert(k, v);
    return o;
}
} // namespace

class TestFriendlyError : public QObject {
    Q_OBJECT
private slots:
    void sentences_data() {
        QTest::addColumn<std::shared_ptr<std::exception>>("error");
        QTest::addColumn<QString>("text");
        const QString timeout = QStringLiteral("网络连接超时，请检查网络后重试");
        const QString network = QStringLiteral("网络异常，请检查网络后重试");

        // Failures other than the HTTP layer's: their own sentence, without "Exception:".
        QTest::newRow("user error") << std::shared_ptr<std::exception>(std::make_shared<UserError>(QStringLiteral("请登录后使用此功能")))
                                    << QStringLiteral("请登录后使用此功能");
        // The leading "Exception:" is removed together with the spaces after it: "Exception:
        // 出错了" gives "出错了".
        QTest::newRow("Exception: prefix") << std::shared_ptr<std::exception>(std::make_shared<std::runtime_error>("Exception:   出错了"))
                                           << QStringLiteral("出错了");
        // The prefix is stripped only at the very start, so this text comes back whole.
        QTest::newRow("prefix only at the start") << std::shared_ptr<std::exception>(std::make_shared<std::runtime_error>("Bad Exception: x"))
                                                  << QStringLiteral("Bad Exception: x");
        QTest::newRow("store error") << std::shared_ptr<std::exception>(std::make_shared<store::StoreError>(
                                            store::StoreError::Kind::Io, QStringLiteral("Cannot write box \"words\".")))
                                     << QStringLiteral("Cannot write box \"words\".");
        // The detail of a malformed answer is not shown; a fixed sentence takes its place.
        QTest::newRow("malformed answer") << std::shared_ptr<std::exception>(std::make_shared<ResponseFormatError>(QStringLiteral("\"devices\" is not a list")))
                                          << QStringLiteral("服务器返回的数据格式不正确");

        // By kind.
        QTest::newRow("connection timeout") << http(Kind::ConnectionTimeout) << timeout;
        // All three time-outs share one sentence.
        QTest::newRow("send timeout") << http(Kind::SendTimeout) << timeout;
        QTest::newRow("receive timeout") << http(Kind::ReceiveTimeout) << timeout;
        // A bad certificate and a cancelled request fall back to the general network sentence, the
        // same one an unknown failure gets.
        QTest::newRow("bad certificate") << http(Kind::BadCertificate) << network;
        QTest::newRow("cancelled") << http(Kind::Cancelled) << network;
        QTest::newRow("connection error") << http(Kind::ConnectionError) << QStringLiteral("无法连接到服务器，请检查网络设置");
        QTest::newRow("unknown") << http(Kind::Unknown) << network;

        // Bad responses.
        QTest::newRow("device limit wins over error")
            << http(Kind::BadResponse, 403, obj({{"code", "DEVICE_LIMIT_REACHED"}, {"error", "设备过多"}}))
            << QStringLiteral("已达到设备数量上限，请先在其他设备上解绑后再登录");
        QTest::newRow("service's error") << http(Kind::BadResponse, 400, obj({{"error", "验证码错误"}})) << QStringLiteral("验证码错误");
        // The service's own error text is shown even on a server-side status.
        QTest::newRow("service's error on 500") << http(Kind::BadResponse, 500, obj({{"error", "存储不可用"}})) << QStringLiteral("存储不可用");
        // "message" is read only when "error" is missing or null.
        QTest::newRow("message when error is missing") << http(Kind::BadResponse, 400, obj({{"message", "邮箱格式错误"}}))
                                                       << QStringLiteral("邮箱格式错误");
        QTest::newRow("message when error is null") << http(Kind::BadResponse, 400, obj({{"error", QJsonValue()}, {"message", "邮箱格式错误"}}))
                                                    << QStringLiteral("邮箱格式错误");
        // An empty "error" still counts as present: "message" is not consulted, and the generic
        // request-failed sentence results.
        QTest::newRow("empty error is not replaced") << http(Kind::BadResponse, 400, obj({{"error", ""}, {"message", "m"}}))
                                                     << QStringLiteral("请求失败，请重试");
        // A non-string error is turned into text, so 42 gives "42".
        QTest::newRow("numeric error as text") << http(Kind::BadResponse, 400, obj({{"error", 42}})) << QStringLiteral("42");
        // A 429 without text gets the rate-limit sentence; with text, the service's words win.
        QTest::newRow("429 without text") << http(Kind::BadResponse, 429, obj({{"code", "RATE"}})) << QStringLiteral("操作过于频繁，请稍后再试");
        QTest::newRow("429 with text") << http(Kind::BadResponse, 429, obj({{"error", "请 60 秒后再试"}})) << QStringLiteral("请 60 秒后再试");
        // A server status with no usable object body gets the server-unavailable sentence; the
        // array body is not searched, even though it contains "error".
        QTest::newRow("503 empty body") << http(Kind::BadResponse, 503) << QStringLiteral("服务器暂时不可用，请稍后再试");
        QTest::newRow("500 array body") << http(Kind::BadResponse, 500, QJsonArray{"error"}) << QStringLiteral("服务器暂时不可用，请稍后再试");
        // A non-object body on a client status, an unlisted status such as 499, and a missing
        // status all get the generic sentence.
        QTest::newRow("404 text body") << http(Kind::BadResponse, 404, QJsonValue("Not Found")) << QStringLiteral("请求失败，请重试");
        QTest::newRow("499") << http(Kind::BadResponse, 499, obj({})) << QStringLiteral("请求失败，请重试");
        QTest::newRow("no status") << http(Kind::BadResponse) << QStringLiteral("请求失败，请重试");
    }
    void sentences() {
        QFETCH(std::shared_ptr<std::exception>, error);
        QFETCH(QString, text);
        // The exception is passed through a std::exception reference, so friendlyError must tell
        // the classes apart by their dynamic type.
        QCOMPARE(friendlyError(*error), text);
    }

    // The exception_ptr overload also covers a thrown value that is no std::exception (the int 42
    // gets the network sentence) and keeps a UserError's own text.
    void anyFailureGivesASentence() {
        QCOMPARE(friendlyError(std::make_exception_ptr(42)), QStringLiteral("网络异常，请检查网络后重试"));
        QCOMPARE(friendlyError(std::make_exception_ptr(UserError(QStringLiteral("文件不存在: /a")))), QStringLiteral("文件不存在: /a"));
    }

    // What the sync error texts look for in a description: the kind phrase in brackets,
    // the status class, "TimeoutException" only for a wait that ran out, and nothing a
    // connection or send time-out could be mistaken by.
    void descriptions_data() {
        // Kind is stored as an int, and a status of 0 stands for no status.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        // Fragments that must not appear in a description unless the row removes them from this
        // list.
        const QStringList fragments{"Connection refused", "SocketException", "connection error", "receive timeout",
                                    "TimeoutException", "500", "Server error", "400", "Client error", "401",
                                    "Unauthorized", "type cast"};
        // Returns the fragment list without the ones the row expects, so every other fragment is
        // checked for absence.
        auto without = [&](QStringList keep) {
            QStringList out = fragments;
            for (const QString &k : keep) out.removeAll(k);
            return out;
        };
        // The connection and send time-outs carry only their bracketed phrase; "TimeoutException"
        // is kept for the receive time-out alone.
        QTest::newRow("connection timeout") << int(Kind::ConnectionTimeout) << 0 << QString()
                                            << QStringList{"[connection timeout]"} << fragments;
        QTest::newRow("send timeout") << int(Kind::SendTimeout) << 0 << QString() << QStringList{"[send timeout]"} << fragments;
        QTest::newRow("receive timeout") << int(Kind::ReceiveTimeout) << 0 << QString()
                                         << QStringList{"[receive timeout]", "TimeoutException"}
                                         << without({"receive timeout", "TimeoutException"});
        // The reason text follows "SocketException: ".
        QTest::newRow("refused") << int(Kind::ConnectionError) << 0 << QStringLiteral("Connection refused")
                                 << QStringList{"[connection error]", "SocketException: Connection refused"}
                                 << without({"Connection refused", "SocketException", "connection error"});
        QTest::newRow("400") << int(Kind::BadResponse) << 400 << QString() << QStringList{"[bad response]", "400", "Client error"}
                             << without({"400", "Client error"});
        QTest::newRow("401") << int(Kind::BadResponse) << 401 << QString() << QStringList{"401", "Client error"}
                             << without({"401", "Client error"});
        // Only "Server error" leaves the absent list, so "500" is still checked: a 502 must not be
        // reported as 500.
        QTest::newRow("502") << int(Kind::BadResponse) << 502 << QString() << QStringList{"502", "Server error"}
                             << without({"Server error"});
        QTest::newRow("cancelled") << int(Kind::Cancelled) << 0 << QString() << QStringList{"[request cancelled]"} << fragments;
        QTest::newRow("bad certificate") << int(Kind::BadCertificate) << 0 << QStringLiteral("The certificate has expired")
                                         << QStringList{"[bad certificate]", "The certificate has expired"} << fragments;
        QTest::newRow("unknown") << int(Kind::Unknown) << 0 << QStringLiteral("ProtocolFailure")
                                 << QStringList{"[unknown]", "ProtocolFailure"} << fragments;
    }
    void descriptions() {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QString, reason);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        // The body holds "500", "type cast" and "401", which are absent fragments in most rows, so
        // a description that copied the body would fail those checks.
        const HttpError e(Kind(kind), status ? std::optional<int>(status) : std::nullopt,
                          QJsonObject{{"error", "HTTP 500 type cast 401"}}, reason);
        // Every description opens with the bracketed kind phrase, and what() returns the same text
        // encoded as UTF-8.
        QVERIFY(e.description().startsWith(QLatin1Char('[')));
        QCOMPARE(QString::fromUtf8(e.what()), e.description());
        for (const QString &p : present) QVERIFY2(e.description().contains(p), qPrintable(e.description() + " lacks " + p));
        for (const QString &a : absent) QVERIFY2(!e.description().contains(a), qPrintable(e.description() + " has " + a));
    }
};

// Runs with a QCoreApplication only, since no row needs widgets.
QTEST_GUILESS_MAIN(TestFriendlyError)
#include "tst_friendly_error.moc"
