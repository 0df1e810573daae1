/*
 * Stores each row as a list of QVariant whose column is the role minus Qt::UserRole, and
 * normalized() pads or cuts every row to the number of roles. Each change wraps the storage update
 * in the matching QAbstractListModel begin and end calls, or in dataChanged, so attached views
 * update in place instead of resetting.
 */
#include "pages/list_model.h"

#include <algorithm>
#include <stdexcept>

namespace quorvel {

// Roles must be exactly Qt::UserRole through Qt::UserRole + n - 1, because column() maps a role
// straight to an index. A gap or an offset throws.
ListModel::ListModel(QHash<int, QByteArray> roles, QObject *parent) : QAbstractListModel(parent), m_roles(std::move(roles)) {
    for (int i = 0; i < m_roles.size(); ++i)
        if (!m_roles.contains(Qt::UserRole + i)) throw std::invalid_argument("ListModel: roles must follow Qt::UserRole without gaps");
}

// A flat list: a valid parent has no children.
int ListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant ListModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    return value(index.row(), role);
}

QVariant ListModel::value(int row, int role) const {
    // Out-of-range rows and roles outside the table give an invalid QVariant.
    if (row < 0 || row >= count() || column(role) < 0 || column(role) >= m_roles.size()) return {};
    return m_rows[size_t(row)][column(role)];
}

// An unknown name maps to -1, which fails the column check and yields an invalid value.
QVariant ListModel::value(int row, const QByteArray &roleName) const { return value(row, m_roles.key(roleName, -1)); }

// Pads with invalid QVariants or truncates, so every stored row has exactly one cell per role.
ListModel::Row ListModel::normalized(Row values) const {
    values.resize(m_roles.size());
    return values;
}

void ListModel::reset(std::vector<Row> rows) {
    const int before = count();
    beginResetModel();
    m_rows = std::move(rows);
    for (Row &r : m_rows) r = normalized(std::move(r));
    endResetModel();
    if (count() != before) emit countChanged();
}

void ListModel::setRow(int row, Row values) {
    if (row < 0 || row >= count()) return;
    values = normalized(std::move(values));
    Row &current = m_rows[size_t(row)];
    QList<int> changed;
    for (int c = 0; c < values.size(); ++c)
        if (current[c] != values[c]) changed << Qt::UserRole + c;
    current = std::move(values);
    if (!changed.isEmpty()) emit dataChanged(index(row), index(row), changed);
}

void ListModel::setValue(int row, int role, const QVariant &value) {
    if (row < 0 || row >= count() || column(role) < 0 || column(role) >= m_roles.size()) return;
    QVariant &cell = m_rows[size_t(row)][column(role)];
    // No signal when the value is unchanged.
    if (cell == value) return;
    cell = value;
    emit dataChanged(index(row), index(row), {role});
}

void ListModel::insertAt(int row, Row values) {
    // Out-of-range positions are clamped: a negative one inserts at the front and one beyond count
    // appends.
    row = std::clamp(row, 0, count());
    beginInsertRows(QModelIndex(), row, row);
    m_rows.insert(m_rows.begin() + row, normalized(std::move(values)));
    endInsertRows();
    emit countChanged();
}

void ListModel::removeAt(int row) {
    if (row < 0 || row >= count()) return;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
    emit countChanged();
}

void ListModel::move(int from, int to) {
    if (from < 0 || from >= count() || to < 0 || to >= count() || from == to) return;
    // Qt counts the destination before the move: moving down lands one further.
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    Row moving = std::move(m_rows[size_t(from)]);
    m_rows.erase(m_rows.begin() + from);
    m_rows.insert(m_rows.begin() + to, std::move(moving));
    endMoveRows();
}

} // namespace quorvel
