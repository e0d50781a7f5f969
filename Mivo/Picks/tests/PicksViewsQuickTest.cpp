// Qt Quick Test of the picks pages and the places map as the user drives them, over the seeded
// services of PicksViewsFixture (`Seed` in QML).
#include <QtQuickTest/quicktest.h>

#include "PicksViewsFixture.hpp"
#include "QuickFixtureSetup.hpp"

using namespace mivo::testing;

using Setup = QuickFixtureSetup<PicksViewsFixture>;

QUICK_TEST_MAIN_WITH_SETUP(PicksViewsQuickTest, Setup)
