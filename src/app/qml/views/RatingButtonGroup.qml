import QtQuick
import Quorvel

// The four grades in one row; `rated` carries the grade's ordinal (0 again ... 3 easy).
Row {
    id: root
    signal rated(int rating)
    spacing: Math.max(8, (width - 4 * 72) / 3)

    Repeater {
        model: [
            { label: "重来", color: "#FF4B4B" },
            { label: "困难", color: "#FF9600" },
            { label: "良好", color: "#1CB0F6" },
            { label: "简单", color: "#58CC02" }
        ]
        RatingButton {
            required property var modelData
            required property int index
            number: index + 1
            label: modelData.label
            color: modelData.color
            onActivated: number => root.rated(number - 1)
        }
    }
}
