/*
 * Defines the logging categories and derives a console tag from a category's name, so the text of
 * a name decides both how filter rules match it and what leads its lines.
 */
#include "Data/AppLog.hpp"

namespace mivo::AppLog {

// The text, not the variable's name, is what counts: newNote is "mivo.Notes.App", which gives its
// lines the tag "App".
Q_LOGGING_CATEGORY(canvasArranger, "mivo.Canvas.CanvasArranger")
Q_LOGGING_CATEGORY(canvasListView, "mivo.Canvas.CanvasListView")
Q_LOGGING_CATEGORY(canvasView, "mivo.Canvas.CanvasView")
Q_LOGGING_CATEGORY(search, "mivo.Capture.Search")
Q_LOGGING_CATEGORY(extensionSync, "mivo.Capture.ExtensionSync")
Q_LOGGING_CATEGORY(data, "mivo.Data")
Q_LOGGING_CATEGORY(desktopSearch, "mivo.DesktopSearch")
Q_LOGGING_CATEGORY(externalMetadata, "mivo.ExternalMetadata")
Q_LOGGING_CATEGORY(frames, "mivo.Frames", QtInfoMsg)
Q_LOGGING_CATEGORY(ingestLogin, "mivo.IngestLogin")
Q_LOGGING_CATEGORY(localAI, "mivo.LocalAI")
Q_LOGGING_CATEGORY(offlineModels, "mivo.LocalAI.OfflineModelManager")
Q_LOGGING_CATEGORY(notes, "mivo.Notes")
Q_LOGGING_CATEGORY(archive, "mivo.Notes.Archive")
Q_LOGGING_CATEGORY(dailyNote, "mivo.Notes.DailyNoteService")
Q_LOGGING_CATEGORY(markdownImporter, "mivo.Notes.MarkdownImporter")
Q_LOGGING_CATEGORY(newNote, "mivo.Notes.App")
Q_LOGGING_CATEGORY(noteEditor, "mivo.Notes.NoteEditor")
Q_LOGGING_CATEGORY(templatePicker, "mivo.Notes.TemplatePicker")
Q_LOGGING_CATEGORY(notifications, "mivo.Notifications")
Q_LOGGING_CATEGORY(mocGenerator, "mivo.Reflect.MOCGenerator")
Q_LOGGING_CATEGORY(selfHost, "mivo.SelfHost")
Q_LOGGING_CATEGORY(shell, "mivo.Shell")
Q_LOGGING_CATEGORY(signIn, "mivo.Shell.SignIn")
Q_LOGGING_CATEGORY(socialExtraction, "mivo.SocialExtraction")

std::optional<QByteArrayView> consoleTag(QByteArrayView category) {
  constexpr QByteArrayView prefix = "mivo.";
  if (!category.startsWith(prefix)) return std::nullopt;
  // The exact names come before the general rule, which would give "Shell", "SignIn" and
  // "DesktopSearch".
  if (category == "mivo.Shell") return QByteArrayView("App");
  if (category == "mivo.Shell.SignIn" || category == "mivo.DesktopSearch") return QByteArrayView();
  // "mivo.Notes.NoteEditor" has its last dot at index 10, so the tag starts at 11: "NoteEditor".
  // The view points into `category` and is valid only as long as its characters are.
  return category.sliced(category.lastIndexOf('.') + 1);
}

}  // namespace mivo::AppLog
