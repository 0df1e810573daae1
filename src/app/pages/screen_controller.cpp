/*
 * Gives a screen its UI host: the one passed to setUiHost if any, else the application root's
 * host, else it throws.
 */
#include "pages/screen_controller.h"

#include "main/quorvel_app.h"

#include <stdexcept>

namespace quorvel {

ScreenController::ScreenController(QObject *parent) : QObject(parent) {}

UiHost &ScreenController::ui() const {
    if (m_ui) return *m_ui;
    if (QuorvelApp *app = QuorvelApp::instance()) return *app->uiHost();
    throw std::logic_error("ScreenController: no UI host (no application root and none given)");
}

void ScreenController::setUiHost(UiHost *host) { m_ui = host; }

} // namespace quorvel
