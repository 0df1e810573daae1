/*
 * Routes SIGTERM, SIGINT and SIGHUP through a connected socket pair into the event loop. The
 * signal handler writes one byte to one end; a notifier on the other end reads it and calls
 * QCoreApplication::quit.
 */
#include "platform/quit_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel {

namespace {
int g_pipe[2] = {-1, -1};

void onSignal(int) {
    // Only async-signal-safe work here: wake the event loop through the socket.
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[0], &c, 1);
}
} // namespace

QuitSignals::QuitSignals(QObject *parent) : QObject(parent) {
    auto *notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [] {
        char c;
        // Reading the byte drains the socket, so the notifier does not fire again for the same
        // signal.
        [[maybe_unused]] const ssize_t n = ::read(g_pipe[1], &c, 1);
        QCoreApplication::quit();
    });
}

void QuitSignals::install() {
    // Installs only once per process and only after the application object exists, since the
    // notifier is parented to it. If the socket pair cannot be made, the signals keep their
    // default action.
    if (g_pipe[0] >= 0 || !QCoreApplication::instance()) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe) != 0) return;
    new QuitSignals(QCoreApplication::instance());
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART makes system calls that the signal interrupts restart instead of failing.
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

} // namespace quorvel
