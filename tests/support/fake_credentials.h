/*
 * Test doubles for the credential store and device fingerprint. Every call bumps its counter
 * before anything else, so tests can count attempts even when the store is unavailable or slow.
 * With a positive delay, each store call first suspends on a QCoro timer, so the event loop must
 * run. An unavailable store answers false or nullopt and leaves `stored` unchanged.
 */
#pragma once

#include "services/cloud/credential_store.h"
#include "utils/device_fingerprint.h"

#include <QCoroTimer>

#include <chrono>

// A credential store in memory; `available = false` behaves like a machine without one,
// `delay` like one that answers slowly (over D-Bus, say).
class FakeCredentialStore : public quorvel::CredentialStore {
public:
    bool available = true;
    std::chrono::milliseconds delay{0};
    std::optional<QString> stored;
    int writes = 0, reads = 0, removals = 0;

    QCoro::Task<bool> writeToken(QString token) override {
        ++writes;
        if (delay.count() > 0) co_await QCoro::sleepFor(delay);
        if (!available) co_return false;
        stored = token;
        co_return true;
    }
    QCoro::Task<std::optional<QString>> readToken() override {
        ++reads;
        if (delay.count() > 0) co_await QCoro::sleepFor(delay);
        if (!available) co_return std::nullopt;
        // This is also nullopt when the store is available but nothing was written, or the token
        // was removed.
        co_return stored;
    }
    QCoro::Task<bool> removeToken() override {
        ++removals;
        if (delay.count() > 0) co_await QCoro::sleepFor(delay);
        if (!available) co_return false;
        stored.reset();
        co_return true;
    }
};

class FakeFingerprint : public quorvel::DeviceFingerprint {
public:
    QString value;
    int calls = 0;
    QCoro::Task<QString> get() override {
        ++calls;
        co_return value;
    }
};
