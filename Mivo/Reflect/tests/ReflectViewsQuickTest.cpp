// Qt Quick Test of the Reflect dashboard as the user drives it, over the scripted library of
// ReflectViewsFixture (`Seed` in QML).
#include <QtQuickTest/quicktest.h>

#include "QuickFixtureSetup.hpp"
#include "ReflectViewsFixture.hpp"

using namespace mivo::testing;

using Setup = QuickFixtureSetup<ReflectViewsFixture>;

QUICK_TEST_MAIN_WITH_SETUP(ReflectViewsQuickTest, Setup)
