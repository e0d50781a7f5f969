// The recovery-phrase sheet (generated phrase, own phrase, confirmation, reveal), the restore
// sheet's typed word, and the verify sheet's result with problems.
import QtQuick
import QtQuick.Controls
import QtTest
import Mivo.Backup

Item {
    id: root
    width: 600
    height: 900

    Component { id: phraseSheet; BackupRecoveryPhraseSheet {} }
    Component { id: restoreSheet; BackupRestoreSheet {} }
    Component { id: verifySheet; BackupVerifySheet {} }

    TestCase {
        name: "BackupSheets"
        when: windowShown

        function test_phrase_setup() {
            Fixture.reset(false)
            const sheet = createTemporaryObject(phraseSheet, root, { mode: "setup" })
            const m = sheet.model
            tryCompare(m, "isLoading", false)
            compare(m.words.length, 12)
            compare(m.words[0], "amber")
            verify(m.isNewPhrase)
            verify(!m.canSave)
            m.wroteItDown = true
            verify(!m.canSave)              // a new phrase needs its confirmation
            m.confirmation = "amber  birch cedar delta ember fjord\ngrove harbor island juniper kelp LAGOON"
            verify(m.showsMismatch)         // letter case counts
            m.confirmation = "  amber  birch cedar delta ember fjord\ngrove harbor island juniper kelp lagoon "
            verify(m.confirmationMatches)
            verify(m.canSave)

            // An own phrase of 11 characters is too short for a new backup.
            m.toggleOwnPhrase()
            m.ownPhrase = "  abcdefghijk  "
            m.confirmation = "abcdefghijk"
            verify(!m.canSave)
            m.ownPhrase = "abcdefghijkl"
            m.confirmation = "abcdefghijkl"
            verify(m.canSave)
            m.toggleOwnPhrase()
            m.confirmation = m.phrase
            const done = signalSpy.createObject(root, { target: sheet, signalName: "done" })
            m.save()
            tryCompare(done, "count", 1)
            compare(Fixture.storedPhrase(), "amber birch cedar delta ember fjord grove harbor island juniper kelp lagoon")
            verify(Backup.hasRecoveryPhrase)
        }

        function test_phrase_reveal() {
            Fixture.reset(true)
            const sheet = createTemporaryObject(phraseSheet, root, { mode: "reveal" })
            const m = sheet.model
            verify(!m.isRevealed)
            compare(m.words.length, 0)
            m.showStoredPhrase()
            tryCompare(m, "isRevealed", true)
            compare(m.words, ["stored", "phrase", "words", "here"])

            Fixture.reset(false)
            const empty = createTemporaryObject(phraseSheet, root, { mode: "reveal" })
            empty.model.showStoredPhrase()
            tryCompare(empty.model, "errorMessage", "This computer has no recovery phrase stored yet.")
            verify(!empty.model.isRevealed)
        }

        function test_restore_word() {
            Fixture.reset(true)
            const sheet = createTemporaryObject(restoreSheet, root)
            const m = sheet.model
            compare(m.confirmationWord, "REPLACE")
            verify(m.explanation.startsWith("Mivo will download the backup from This computer (folder…), decrypt"))
            const cases = [["replace", false], ["Replace", false], ["REPLACE", true], ["  REPLACE\t", true],
                           ["REP LACE", false], ["REPLACE\n", false]]
            for (const [typed, enabled] of cases) {
                m.typedConfirmation = typed
                compare(m.canReplace, enabled, JSON.stringify(typed))
            }
        }

        function test_verify_result() {
            Fixture.reset(false)
            const sheet = createTemporaryObject(verifySheet, root)
            const m = sheet.model
            verify(!m.canVerify)            // no phrase: Verify stays disabled
            Fixture.reset(true)
            verify(m.canVerify)
            m.verify()
            tryCompare(m, "hasResult", true)
            verify(!m.ok)
            compare(m.countRows.length, 3)  // no manifest id: no "Backup" row
            compare(m.countRows[0].value, "12")
            compare(m.problems.length, 2)
            compare(m.problemLine, "2 problems found — back up again to replace the damaged pieces.")
            verify(Backup.verifyNeedsAttention)
            verify(Backup.verifyStatusText.startsWith("Verify failed "))
        }
    }

    Component { id: signalSpy; SignalSpy {} }
}
