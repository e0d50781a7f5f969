/*
 * Sets the style before any QML loads, since Qt Quick Controls cannot change it afterwards, and
 * keeps the fixture owned here, because a context property takes no ownership.
 */
#include "QuickFixtureSetup.hpp"

#include <QQmlContext>
#include <QQuickStyle>

namespace mivo::testing {

void QuickFixtureSetupBase::applicationAvailable() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

void QuickFixtureSetupBase::qmlEngineAvailable(QQmlEngine* engine) {
  fixture_ = makeFixture(*engine);
  engine->rootContext()->setContextProperty(QStringLiteral("Seed"), fixture_.get());
}

void QuickFixtureSetupBase::cleanupTestCase() { fixture_.reset(); }

}  // namespace mivo::testing
