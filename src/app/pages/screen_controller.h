#pragma once

#include "main/ui_host.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace quorvel {

// The base of every screen's controller. A screen is rebuilt whenever its tab is shown
// again, so a flow a controller started may resume after the controller or the UI host
// are gone: take a guard before each wait and check it after, before touching either.
//
//     const auto guard = this->guard();
//     const auto answer = co_await ui().confirm(request);
//     if (!guard) co_return;   // screen closed: the data work is done, the screen is not touched
//
// Work that must go on after the screen is gone belongs to a Flow of the application root.
class ScreenController : public QObject {
    Q_OBJECT
public:
    explicit ScreenController(QObject *parent = nullptr);

    // The application's UI host unless one was given (tests give a scripted one).
    UiHost &ui() const;
    void setUiHost(UiHost *host);

    class Guard {
    public:
        explicit operator bool() const { return m_screen && !m_host.expired(); }

    private:
        friend class ScreenController;
        Guard(ScreenController *screen, std::weak_ptr<const void> host) : m_screen(screen), m_host(std::move(host)) {}
        QPointer<ScreenController> m_screen;
        std::weak_ptr<const void> m_host;
    };
    Guard guard() const { return Guard(const_cast<ScreenController *>(this), ui().lifeToken()); }

private:
    UiHost *m_ui = nullptr;
};

} // namespace quorvel
