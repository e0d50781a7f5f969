// The confirmations the library browser asks for: one save's delete, and opening (in batches)
// or deleting the selected saves.
import QtQuick
import Mivo.Design

Item {
    id: confirmations
    required property var browser

    MivoConfirmationDialog {
        shown: confirmations.browser.pendingBookmarkDeleteID !== ""
        title: "Delete this save?"; message: "This action cannot be undone."
        confirmText: "Delete Save"; destructive: true
        onConfirmed: confirmations.browser.confirmDelete()
        onCancelled: confirmations.browser.dismissDeleteConfirmation()
    }
    MivoConfirmationDialog {
        shown: confirmations.browser.showBulkOpenConfirmation
        title: "Open multiple browser tabs?"; message: confirmations.browser.bulkOpenMessage
        confirmText: confirmations.browser.bulkOpenButtonTitle
        onConfirmed: confirmations.browser.confirmBulkOpen()
        onCancelled: confirmations.browser.dismissBulkConfirmations()
    }
    MivoConfirmationDialog {
        shown: confirmations.browser.showBulkDeleteConfirmation
        title: "Delete selected saves?"
        message: "This action cannot be undone. Any failed deletions will remain selected."
        confirmText: confirmations.browser.bulkDeleteButtonTitle; destructive: true
        onConfirmed: confirmations.browser.confirmBulkDelete()
        onCancelled: confirmations.browser.dismissBulkConfirmations()
    }
}
