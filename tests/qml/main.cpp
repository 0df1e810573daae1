// Qt Quick Test runner for the visual kit and the frame. The engine gets what the host
// gives it: the icon provider and the navigation controller type.
#include "main/icon_image_provider.h"
#include "main/navigation_controller.h"

#include <QQmlEngine>
#include <QtQuickTest>

class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine *engine) {
        engine->addImageProvider(QStringLiteral("icon"), new quorvel::IconImageProvider);
        engine->addImportPath(QStringLiteral("qrc:/"));
        qmlRegisterType<quorvel::NavigationController>("QuorvelTesting", 1, 0, "NavigationController");
    }
};

QUICK_TEST_MAIN_WITH_SETUP(quorvel_qml, Setup)
#include "main.moc"
