// Qt Quick Test of the settings page as the user drives it: the section list and its sections,
// and the forms of AI & CLI and Integrations, over the composed application (`Seed` in QML).
#include <QtQuickTest/quicktest.h>

#include "QuickFixtureSetup.hpp"
#include "SettingsViewsFixture.hpp"

using namespace mivo::testing;

using Setup = QuickFixtureSetup<SettingsViewsFixture>;

QUICK_TEST_MAIN_WITH_SETUP(SettingsViewsQuickTest, Setup)
