import QtQuick
import QtTest
import Mivo.Shell

// The onboarding flow as the user drives it: buttons, Return, Back, Skip and completion.
TestCase {
    id: testCase
    name: "OnboardingFlow"
    width: 680
    height: 600
    visible: true
    when: windowShown

    Component {
        id: onboarding
        OnboardingView { width: 680; height: 600; reduceMotion: true }
    }
    SignalSpy { id: finishedSpy; signalName: "finished" }

    function open() {
        const view = createTemporaryObject(onboarding, testCase);
        verify(view);
        finishedSpy.clear();
        finishedSpy.target = view;
        view.forceActiveFocus();
        waitForRendering(view);
        return view;
    }

    function click(view, name) {
        const item = findChild(view, name);
        verify(item, name);
        waitForRendering(view);
        mouseClick(item);
    }

    function test_firstPageOffersContinueAndSkipOnly() {
        const view = open();
        compare(view.flow.currentPage, 0);
        compare(findChild(view, "primaryButton").text, "Continue");
        verify(!findChild(view, "backButton").visible);
        compare(findChild(view, "skipButton").opacity, 1);
        compare(view.flow.pageLabel, "Page 1 of 5");
    }

    function test_returnRunsThroughEveryPageAndCompletes() {
        const view = open();
        for (let page = 1; page <= 4; ++page) {
            keyClick(Qt.Key_Return);
            compare(view.flow.currentPage, page);
        }
        compare(view.flow.pageLabel, "Page 5 of 5");
        compare(findChild(view, "primaryButton").text, "Get started");
        compare(findChild(view, "skipButton").opacity, 0);
        verify(!findChild(view, "skipButton").enabled);
        compare(finishedSpy.count, 0);
        keyClick(Qt.Key_Return);
        compare(finishedSpy.count, 1);
        verify(ShellServices.hasCompletedOnboarding);
    }

    function test_backStepsBackwardAndContinueForwardAgain() {
        const view = open();
        click(view, "primaryButton");
        click(view, "primaryButton");
        compare(view.flow.currentPage, 2);
        const back = findChild(view, "backButton");
        verify(back.visible);
        click(view, "backButton");
        compare(view.flow.currentPage, 1);
        compare(view.flow.advanceDirection, -1);
        click(view, "primaryButton");
        compare(view.flow.advanceDirection, 1);
    }

    function test_skipCompletesFromAnInformationPage() {
        const view = open();
        click(view, "primaryButton");
        click(view, "skipButton");
        compare(finishedSpy.count, 1);
    }

    function test_permissionsPageReadsStatusesAndAllowsNotifications() {
        const view = open();
        for (let page = 1; page <= 4; ++page) keyClick(Qt.Key_Return);
        tryVerify(() => OnboardingPermissions.notifications === 1);  // not requested yet
        const allow = findChild(view, "allow-notifications");
        verify(allow);
        click(view, "allow-notifications");
        tryCompare(OnboardingPermissions, "notifications", 2);  // granted
    }
}
