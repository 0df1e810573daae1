#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace quorvel {

// The list behind a screen's list view: rows of values by role, filled by the screen's
// controller from records. A change to one row announces that row and only the roles
// whose value changed, so the view redraws that delegate alone (a highlighted sentence,
// a file whose upload progresses) and keeps its scroll position.
//
//     enum Role { Title = Qt::UserRole, Subtitle, Selected };
//     ListModel files{{{Title, "title"}, {Subtitle, "subtitle"}, {Selected, "selected"}}};
//     files.reset(rows);                      // a new list
//     files.setValue(3, Selected, true);      // one cell
class ListModel : public QAbstractListModel {
    Q_OBJECT
    // Not "ListModel": that name is QtQml's own list in every file that imports both.
    QML_NAMED_ELEMENT(RowListModel)
    QML_UNCREATABLE("Lists are made by the screens' controllers")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    using Row = QList<QVariant>;   // indexed by role - Qt::UserRole

    // Roles must be Qt::UserRole, Qt::UserRole + 1, ... without gaps.
    explicit ListModel(QHash<int, QByteArray> roles, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override { return m_roles; }
    int count() const { return int(m_rows.size()); }

    // The value of `role` in `row` (invalid outside the list), for controllers and tests.
    Q_INVOKABLE QVariant value(int row, const QByteArray &roleName) const;
    QVariant value(int row, int role) const;

    void reset(std::vector<Row> rows);
    // Replaces one row; announces only the roles that changed.
    void setRow(int row, Row values);
    void setValue(int row, int role, const QVariant &value);
    void insertAt(int row, Row values);
    void removeAt(int row);
    void move(int from, int to);

signals:
    void countChanged();

private:
    int column(int role) const { return role - Qt::UserRole; }
    Row normalized(Row values) const;

    QHash<int, QByteArray> m_roles;
    std::vector<Row> m_rows;
};

} // namespace quorvel
