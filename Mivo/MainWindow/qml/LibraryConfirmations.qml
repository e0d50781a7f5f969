// The confirmations the library browser asks for: one save's delete, and opening (in batches)
// or deleting the selected saves.
import QtQuick
import Mivo.Design

Item {
    id: confirmations
    required property var browser

    MivoConfirmationDialog {
        shown: confirmations.browser.operations.pendingBookmarkDeleteID !== ""
        title: "Delete this save?"; message: "This action cannot be undone."
        confirmText: "Delete Save"; destructive: true
        onConfirmed: confirmations.browser.operations.confirmDelete()
        onCancelled: confirmations.browser.operations.dismissDeleteConfirmation()
    }
    MivoConfirmationDialog {
        shown: confirmations.browser.operations.showBulkOpenConfirmation
        title: "Open multiple browser tabs?"; message: confirmations.browser.operations.bulkOpenMessage
        confirmText: confirmations.browser.operations.bulkOpenButtonTitle
        onConfirmed: confirmations.browser.operations.confirmBulkOpen()
        onCancelled: confirmations.browser.operations.dismissBulkConfirmations()
    }
    MivoConfirmationDialog {
        shown: confirmations.browser.operations.showBulkDeleteConfirmation
        title: "Delete selected saves?"
        message: "This action cannot be undone. Any failed deletions will remain selected."
        confirmText: confirmations.browser.operations.bulkDeleteButtonTitle; destructive: true
        onConfirmed: confirmations.browser.operations.confirmBulkDelete()
        onCancelled: confirmations.browser.operations.dismissBulkConfirmations()
    }
}
