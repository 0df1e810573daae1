import QtQuick
import Quorvel

// Plays a word's pronunciation on a player of its own; the speaker is filled while it sounds.
AppIconButton {
    id: root
    property string word
    iconName: tts.playing ? "volume_filled" : "volume_outlined"
    iconSize: 28
    tint: "#58CC02"
    toolTip: "播放发音"
    // Named by its tooltip; Space, Enter and a screen reader's Press reach the same step
    // as a click through AppIconButton's activate() (a second press handler here would
    // play the word twice).
    Accessible.role: Accessible.Button
    Accessible.name: toolTip
    onClicked: tts.play()
    WordPronunciation { id: tts; word: root.word }
}
