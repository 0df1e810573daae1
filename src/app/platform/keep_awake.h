#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

namespace quorvel {

// The platform half: stops the display from sleeping until released.
class KeepAwakeBackend {
public:
    virtual ~KeepAwakeBackend() = default;
    virtual void inhibit(const QString &reason) = 0;
    virtual void release() = 0;
    static std::unique_ptr<KeepAwakeBackend> create();   // per platform
};

// Keeps the display awake while at least one holder asks for it. The player screen and
// a sync run can overlap, so each switches only its own request off; the display may
// sleep again once the last one has.
class KeepAwake : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)
public:
    static KeepAwake &instance();
    explicit KeepAwake(std::unique_ptr<KeepAwakeBackend> backend = KeepAwakeBackend::create(),
                       QObject *parent = nullptr);
    ~KeepAwake() override;

    Q_INVOKABLE void setEnabled(const QString &holder, bool enabled);
    bool isActive() const { return !m_holders.isEmpty(); }

signals:
    void activeChanged();

private:
    std::unique_ptr<KeepAwakeBackend> m_backend;
    QSet<QString> m_holders;
};

} // namespace quorvel
