#pragma once

#include "services/cloud/api_client.h"
#include "support/app_fixture.h"
#include "support/fake_service.h"

#include <QCoroTask>
#include <QTest>

#include <memory>

// A started data directory, the fake service and an ApiClient pointed at it, with short
// time-outs so a test that waits for one stays quick.
struct CloudFixture {
    AppFixture app;
    FakeService service;
    std::unique_ptr<quorvel::ApiClient> api;

    CloudFixture() {
        app.start();
        api = std::make_unique<quorvel::ApiClient>(*app.storage);
        api->init(quorvel::ApiClient::Options{service.baseUrl(), quick()});
    }

    static quorvel::HttpTimeouts quick() {
        return quorvel::HttpTimeouts{std::chrono::milliseconds(2000), std::chrono::milliseconds(2000)};
    }

    std::shared_ptr<quorvel::AppSettings> settings() { return app.storage->getSettings(); }

    void signIn(const QString &token = QStringLiteral("tok-test-5d2e"), const QString &email = QStringLiteral("learner@example.com")) {
        auto s = settings();
        s->token = token;
        s->userId = QStringLiteral("user-1");
        s->deviceId = QStringLiteral("device-1");
        s->userEmail = email;
        app.storage->saveSettings(s);
    }
};
