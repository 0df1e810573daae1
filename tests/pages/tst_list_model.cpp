// The screens' list model: a change announces only the row and roles that changed, and
// every change keeps the model consistent for views (QAbstractItemModelTester).
#include "pages/list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace quorvel;

namespace {
// Roles start at Qt::UserRole and run on by one (Progress is UserRole + 1, Selected UserRole + 2);
// the row literals below give their values in this same order.
enum Role { Title = Qt::UserRole, Progress, Selected };

// The tester is a child of the model and reports through QtTest, so any inconsistent signal
// sequence from the model fails the running test; the model is owned by the given parent.
ListModel *makeModel(QObject *parent) {
    auto *m = new ListModel({{Title, "title"}, {Progress, "progress"}, {Selected, "selected"}}, parent);
    new QAbstractItemModelTester(m, QAbstractItemModelTester::FailureReportingMode::QtTest, m);
    return m;
}
// Row titles in order, used to check what moves, inserts and removals did.
QStringList titles(const ListModel &m) {
    QStringList out;
    for (int i = 0; i < m.count(); ++i) out << m.value(i, Title).toString();
    return out;
}
} // namespace

class TestListModel : public QObject {
    Q_OBJECT
private slots:
    void changesAnnounceOnlyWhatChanged() {
        ListModel *m = makeModel(this);
        QSignalSpy changed(m, &QAbstractItemModel::dataChanged);
        QSignalSpy count(m, &ListModel::countChanged);
        // Rows may be shorter than the role list; the reset announces the new count once.
        m->reset({{"a.mp3", 0, false}, {"b.mp3", 0.5}, {"c.mp3", 1.0, true}});
        QCOMPARE(count.size(), 1);
        QCOMPARE(m->value(1, Selected), QVariant());   // a short row is filled up
        QCOMPARE(m->value(2, "title"), QVariant("c.mp3"));
        QCOMPARE(m->data(m->index(0), Progress), QVariant(0));

        // Only Progress (0.5 to 0.75) and Selected (unset to true) differ, so dataChanged names
        // row 1 and just those two roles; argument 2 of the signal is the role list.
        m->setRow(1, {"b.mp3", 0.75, true});
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 1);
        QCOMPARE(changed[0][2].value<QList<int>>(), (QList<int>{Progress, Selected}));
        m->setRow(1, {"b.mp3", 0.75, true});   // same values: nothing to redraw
        // Row 0 already holds false, so this emits nothing either.
        m->setValue(0, Selected, false);
        QCOMPARE(changed.size(), 1);
        m->setValue(0, Selected, true);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed[1][2].value<QList<int>>(), QList<int>{Selected});
        m->setValue(7, Selected, true);   // outside the list: ignored
        QCOMPARE(m->value(7, Title), QVariant());
    }

    void rowsInsertRemoveAndMove() {
        ListModel *m = makeModel(this);
        m->reset({{"a"}, {"b"}, {"c"}, {"d"}});
        // "a" leaves row 0 and lands at row 2, giving b, c, a, d.
        m->move(0, 2);
        QCOMPARE(titles(*m), (QStringList{"b", "c", "a", "d"}));
        m->move(3, 0);
        QCOMPARE(titles(*m), (QStringList{"d", "b", "c", "a"}));
        m->insertAt(1, {"e"});
        m->insertAt(99, {"f"});   // past the end: appended
        QCOMPARE(titles(*m), (QStringList{"d", "e", "b", "c", "a", "f"}));
        // removeAt(99) is past the end and removes nothing, so only "d" goes.
        m->removeAt(0);
        m->removeAt(99);
        QCOMPARE(titles(*m), (QStringList{"e", "b", "c", "a", "f"}));
        QCOMPARE(m->count(), 5);
    }

    void rolesMustFollowUserRole() {
        // A role list whose first role is not Qt::UserRole is refused with std::invalid_argument.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ListModel({{Qt::UserRole + 1, "x"}}));
    }
};

QTEST_GUILESS_MAIN(TestListModel)
#include "tst_list_model.moc"
