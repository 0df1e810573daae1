import QtQuick
import Quorvel

// One sentence in full: its words, each underlined one tappable to add it to the word
// book, its translation, and a button that puts the sentence into the review pool.
// The screen gives the pieces ({text, word}; word "" = not a word) and the translation,
// and acts on the three signals.
Rectangle {
    id: root
    property var pieces: null
    property string chineseText
    property int englishSize: 22
    property int chineseSize: 16
    signal closeRequested()
    signal addToPoolRequested()
    signal wordTapped(string word)

    objectName: "sentenceDetail"
    radius: 16
    color: AppTheme.surface
    border.color: AppTheme.border
    implicitHeight: column.implicitHeight + 48
    Accessible.role: Accessible.Grouping
    Accessible.name: "句子详情"

    AppIconButton {
        objectName: "detailClose"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 12
        iconName: "close"
        toolTip: "关闭"
        onClicked: root.closeRequested()
    }

    Column {
        id: column
        x: 24
        y: 24
        width: parent.width - 48 - 40
        spacing: 16

        Flow {
            width: parent.width
            spacing: 0
            Repeater {
                model: root.pieces
                delegate: Item {
                    id: piece
                    required property string text
                    required property string word
                    readonly property bool tappable: word !== ""
                    width: label.implicitWidth + space.implicitWidth
                    height: label.implicitHeight
                    AppText {
                        id: label
                        text: piece.text
                        wrapMode: Text.NoWrap
                        font.pixelSize: root.englishSize
                        font.weight: Font.DemiBold
                        font.underline: piece.tappable
                        color: piece.tappable ? AppTheme.primary : AppTheme.textPrimary
                        // A word is a link (its own name); the rest is read as text.
                        Accessible.ignored: piece.tappable
                    }
                    // The space after the piece, not underlined.
                    Text { id: space; x: label.width; text: " "; font.pixelSize: label.font.pixelSize
                           font.family: label.font.family; Accessible.ignored: true }
                    Item {
                        anchors.fill: label
                        visible: piece.tappable
                        activeFocusOnTab: piece.tappable
                        Accessible.role: Accessible.Link
                        Accessible.name: piece.word
                        Accessible.focusable: true
                        Accessible.onPressAction: root.wordTapped(piece.word)
                        Keys.onReturnPressed: root.wordTapped(piece.word)
                        Keys.onEnterPressed: root.wordTapped(piece.word)
                        Rectangle {
                            anchors.fill: parent
                            anchors.margins: -2
                            radius: 4
                            color: "transparent"
                            border.width: parent.activeFocus ? 2 : 0
                            border.color: AppTheme.secondary
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: root.wordTapped(piece.word)
                        }
                    }
                }
            }
        }

        AppText { textStyle: "caption"; text: "点击带下划线的单词可添加到复习池" }

        Rectangle {
            width: parent.width
            height: chinese.implicitHeight + 24
            radius: 12
            color: AppTheme.background
            AppText {
                id: chinese
                objectName: "detailChinese"
                x: 12
                y: 12
                width: parent.width - 24
                text: root.chineseText
                font.pixelSize: root.chineseSize
                color: AppTheme.textSecondary
            }
        }

        AppPrimaryButton {
            objectName: "addSentenceToPool"
            width: parent.width
            text: "句子加入复习池"
            iconName: "add"
            onPressedAction: () => root.addToPoolRequested()
        }
    }
}
