/*
 * Keeps the selected tab index and one page vector per tab. Every change emits stackChanged, so
 * QML re-reads currentStack(), which lists only the selected tab's pages as url/properties maps.
 * Pushing and popping act on the selected tab, and switching tabs keeps each tab's pushed pages.
 */
#include "main/navigation_controller.h"

namespace quorvel {

NavigationController::NavigationController(QObject *parent) : QObject(parent) {}

void NavigationController::setRootPages(const std::array<Page, kTabCount> &roots) {
    // Replaces each stack with just its root, dropping any pushed pages, and leaves the selected
    // tab as it was.
    for (int i = 0; i < kTabCount; ++i) m_stacks[size_t(i)] = {roots[size_t(i)]};
    emit stackChanged();
}

void NavigationController::setUniformRootPages(const QUrl &url) {
    std::array<Page, kTabCount> roots;
    for (int i = 0; i < kTabCount; ++i) roots[size_t(i)] = {url, {{QStringLiteral("title"), tabLabel(i)}}};
    setRootPages(roots);
}

QString NavigationController::tabLabel(int index) {
    static const char *const labels[kTabCount] = {"资料库", "复习", "统计", "同步", "设置"};
    // An index outside 0..4 gives an empty string rather than reading past the table.
    return index >= 0 && index < kTabCount ? QString::fromUtf8(labels[index]) : QString();
}

void NavigationController::switchToTab(int index) {
    // Selecting the selected tab again changes nothing (it does not go back to the root).
    if (index < 0 || index >= kTabCount || index == m_index) return;
    m_index = index;
    emit currentIndexChanged();
    // stackChanged too, because currentStack and depth now read another tab's vector.
    emit stackChanged();
}

void NavigationController::pushSubPage(const QUrl &url, const QVariantMap &properties) {
    m_stacks[size_t(m_index)].push_back({url, properties});
    emit stackChanged();
}

bool NavigationController::back() {
    auto &stack = m_stacks[size_t(m_index)];
    // A stack of one page holds the root, so the root is never popped. An empty stack before
    // setRootPages also refuses.
    if (stack.size() <= 1) return false;
    stack.pop_back();
    emit stackChanged();
    return true;
}

QVariantList NavigationController::currentStack() const {
    QVariantList out;
    for (const Page &p : m_stacks[size_t(m_index)])
        out.append(QVariantMap{{QStringLiteral("url"), p.url}, {QStringLiteral("properties"), p.properties}});
    return out;
}

} // namespace quorvel
