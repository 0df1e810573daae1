#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <array>

namespace quorvel {

// The side bar's five tabs and one page stack per tab. The QML frame shows the selected
// tab's stack and rebuilds its screens on every tab switch; the stacks themselves only
// grow by pushSubPage and shrink by back().
class NavigationController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application root owns the the navigation frame")
    Q_PROPERTY(int currentIndex READ currentIndex WRITE switchToTab NOTIFY currentIndexChanged)
    Q_PROPERTY(QVariantList currentStack READ currentStack NOTIFY stackChanged)
    Q_PROPERTY(int depth READ depth NOTIFY stackChanged)
public:
    static constexpr int kTabCount = 5;
    struct Page {
        QUrl url;
        QVariantMap properties;
    };

    explicit NavigationController(QObject *parent = nullptr);

    // Root screens of the five tabs, in side-bar order.
    void setRootPages(const std::array<Page, kTabCount> &roots);
    // The same screen as the root of every tab, given the tab's label as "title".
    Q_INVOKABLE void setUniformRootPages(const QUrl &url);

    int currentIndex() const { return m_index; }
    Q_INVOKABLE void switchToTab(int index);
    Q_INVOKABLE void pushSubPage(const QUrl &url, const QVariantMap &properties = {});
    // Pops the selected tab's top page; refused (false) on the tab's root.
    Q_INVOKABLE bool back();

    // [{url, properties}, ...] of the selected tab, root first.
    QVariantList currentStack() const;
    int depth() const { return int(m_stacks[size_t(m_index)].size()); }
    int depthOf(int tab) const { return int(m_stacks[size_t(tab)].size()); }

    Q_INVOKABLE static QString tabLabel(int index);

signals:
    void currentIndexChanged();
    void stackChanged();

private:
    int m_index = 0;
    std::array<std::vector<Page>, kTabCount> m_stacks;
};

} // namespace quorvel
