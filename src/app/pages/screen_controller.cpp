#include "pages/screen_controller.h"

#include "main/quorvel_app.h"

#include <stdexcept>

namespace quorvel {

ScreenController::ScreenController(QObject *parent) : QObject(parent) {}

const ScreenContext &ScreenController::context() const {
    if (!m_hasContext) {
        if (QuorvelApp *app = QuorvelApp::instance()) {
            m_context = app->screenContext();
            m_hasContext = m_context.storage != nullptr;   // before ready: ask again later
        }
    }
    return m_context;
}

void ScreenController::setContext(const ScreenContext &context) {
    m_context = context;
    m_hasContext = true;
}

UiHost &ScreenController::ui() const {
    if (UiHost *host = context().ui) return *host;
    throw std::logic_error("ScreenController: no UI host (no application root and none given)");
}

void ScreenController::setUiHost(UiHost *host) {
    context();
    m_context.ui = host;
    m_hasContext = true;
}

} // namespace quorvel
