#pragma once

#include "pages/screen_controller.h"

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

namespace quorvel {

// The pronunciation button's back end: fetches the word's audio (cached after the first
// time) and plays it on a player of its own, never the shared one. `playing` is true
// while the word sounds; failures are ignored.
class WordPronunciation : public ScreenController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString word READ word WRITE setWord NOTIFY wordChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
public:
    using ScreenController::ScreenController;

    QString word() const { return m_word; }
    void setWord(const QString &word);
    bool playing() const { return m_playing > 0; }

    Q_INVOKABLE void play() { playNow(); }
    QCoro::Task<void> playNow();

signals:
    void wordChanged();
    void playingChanged();

private:
    QString m_word;
    int m_playing = 0;   // plays under way (a second press starts another)
};

} // namespace quorvel
