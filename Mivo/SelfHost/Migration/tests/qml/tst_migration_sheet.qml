import QtQuick
import QtTest
import Mivo.SelfHost

Item {
    id: root
    width: 520
    height: 600

    Component {
        id: sheetComponent
        MigrationSheet { anchors.fill: parent }
    }

    TestCase {
        name: "MigrationSheet"
        when: windowShown

        function find(sheet, name) { return findChild(sheet, name) }

        function test_1_blockedSignInSurveyCopy() {
            let sheet = createTemporaryObject(sheetComponent, root)
            verify(sheet)
            compare(find(sheet, "directionLine").text, "Mivo Cloud → this computer")
            // Self-hosted, no cloud user: the sign-in card and only "Close".
            verify(find(sheet, "signInCard").visible)
            verify(!find(sheet, "migrationContent").visible)
            verify(!find(sheet, "primaryButton").visible)
            verify(find(sheet, "closeButton").visible)

            // No local server: the local-server text, even though a sign-in is needed.
            Fixture.setSelfHostAvailable(false)
            verify(find(sheet, "unavailableCard").visible)
            verify(!find(sheet, "signInCard").visible)
            compare(MigrationSheetState.unavailableReason,
                    "The local server on this computer isn't running yet. Turn on self-hosting and wait for “Local server: running”, then try again.")
            Fixture.setSelfHostAvailable(true)

            // The identity service cannot start: the sheet's own text, nothing signed in.
            Fixture.setIdentityConfigurable(false)
            mouseClick(find(sheet, "googleButton"))
            compare(find(sheet, "signInError").text,
                    "Mivo could not start Firebase on this computer, so it cannot reach Mivo Cloud.")
            verify(!Fixture.signedIn)
            Fixture.setIdentityConfigurable(true)

            // A failed sign-in shows the service's own message and starts nothing.
            Fixture.setGoogleFails(true)
            mouseClick(find(sheet, "googleButton"))
            tryVerify(() => !MigrationSheetState.isSigningIn)
            verify(find(sheet, "signInError").text !== "")
            compare(LibraryMigrator.phase, "idle")
            Fixture.setGoogleFails(false)

            // A signed-in sheet surveys at once.
            mouseClick(find(sheet, "googleButton"))
            tryVerify(() => Fixture.signedIn)
            tryVerify(() => !LibraryMigrator.busy && LibraryMigrator.phase !== "idle", 30000)
            compare(LibraryMigrator.failureMessage, "")
            compare(LibraryMigrator.phase, "ready")
            verify(find(sheet, "migrationContent").visible)
            verify(find(sheet, "surveyCard").visible)
            compare(find(sheet, "surveySummary").text, "120 saves, 1 note, 1 plan, 1 collection will be copied.")
            compare(find(sheet, "statusLine").text, "Nothing has moved yet.")
            compare(find(sheet, "primaryButton").text, "Start")

            mouseClick(find(sheet, "primaryButton"))
            verify(LibraryMigrator.busy)
            verify(find(sheet, "cancelButton").visible)
            verify(!find(sheet, "closeButton").visible)
            tryCompare(LibraryMigrator, "phase", "finished", 60000)
            verify(!find(sheet, "surveyCard").visible)
            compare(find(sheet, "checkHeading").text, "Everything arrived.")
            compare(find(sheet, "statusLine").text, "Done.")
            compare(Fixture.localBookmarkCount(), 120)
            // The copy that a sheet sign-in allowed signs the computer out when it ends; the results stay.
            tryVerify(() => !Fixture.signedIn)
            verify(find(sheet, "migrationContent").visible)
            compare(find(sheet, "primaryButton").text, "Run again")
            // The next copy asks for a sign-in again.
            mouseClick(find(sheet, "primaryButton"))
            verify(find(sheet, "signInCard").visible)
        }

        function test_2_cloudModeWithoutUser() {
            Fixture.setSelfHostedMode(false)
            let sheet = createTemporaryObject(sheetComponent, root)
            compare(find(sheet, "directionLine").text, "This computer → Mivo Cloud")
            verify(find(sheet, "unavailableCard").visible)
            compare(MigrationSheetState.unavailableReason,
                    "Not signed in to Mivo Cloud, so there is nowhere to copy to. Switch this computer to Mivo Cloud and sign in, then run this from there.")
            verify(!find(sheet, "signInCard").visible)
            Fixture.signInElsewhere()
            verify(find(sheet, "migrationContent").visible)
            // The survey of the last sheet stays (it names no direction); its run finished.
            compare(find(sheet, "primaryButton").text, "Run again")
            Fixture.setSelfHostedMode(true)
        }

        // A sign-in the sheet waits for is left with Cancel and with the sheet itself: the wait
        // ends, nobody is signed in, nothing is copied, and a new sign-in can start.
        function test_3_aSignInWaitCanBeLeft() {
            Fixture.signOutEverywhere()
            Fixture.setGoogleHeld(true)
            let sheet = createTemporaryObject(sheetComponent, root)
            verify(find(sheet, "signInCard").visible)
            mouseClick(find(sheet, "googleButton"))
            tryVerify(() => Fixture.googleWaiting())
            verify(MigrationSheetState.isSigningIn)
            verify(!find(sheet, "googleButton").enabled)
            mouseClick(find(sheet, "signInCancel"))
            verify(!MigrationSheetState.isSigningIn)
            verify(find(sheet, "googleButton").enabled)
            tryVerify(() => !Fixture.googleWaiting())
            verify(!Fixture.signedIn)
            compare(find(sheet, "signInError").text, "")
            verify(!LibraryMigrator.busy)

            // The sheet closed while it waits.
            mouseClick(find(sheet, "googleButton"))
            tryVerify(() => Fixture.googleWaiting())
            sheet.destroy()
            tryVerify(() => !Fixture.googleWaiting())
            verify(!MigrationSheetState.isSigningIn)
            verify(!Fixture.signedIn)
            verify(!LibraryMigrator.busy)
            Fixture.setGoogleHeld(false)
        }
    }
}
