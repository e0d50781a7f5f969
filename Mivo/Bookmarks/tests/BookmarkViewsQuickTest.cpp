// Qt Quick Test of the detail page as the user drives it, over the seeded library of
// ViewsFixture (`Seed` in QML: the scripted service, its recorded calls and failure switches).
#include <QtQuickTest/quicktest.h>

#include "QuickFixtureSetup.hpp"
#include "ViewsFixture.hpp"

using namespace mivo::testing;

using Setup = QuickFixtureSetup<ViewsFixture>;

QUICK_TEST_MAIN_WITH_SETUP(BookmarkViewsQuickTest, Setup)
