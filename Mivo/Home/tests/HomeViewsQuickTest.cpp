// Qt Quick Test of the command palette and the home composer as a user drives them, over the
// seeded services of HomeFixture (`Seed` in QML).
#include <QtQuickTest/quicktest.h>

#include "HomeFixture.hpp"
#include "QuickFixtureSetup.hpp"

using namespace mivo::testing;

using Setup = QuickFixtureSetup<HomeFixture>;

QUICK_TEST_MAIN_WITH_SETUP(HomeViewsQuickTest, Setup)
