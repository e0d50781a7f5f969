// The application's loggers, the only place logging categories are defined: one category per
// area, all under the application's log identifier ("mivo.Data", "mivo.SelfHost", ...), and
// under an area one per component whose console lines carry its own tag ("mivo.Notes.NoteEditor").
// Categories are created once and may be used from any thread. Values
// that identify a person (e-mail addresses, tokens) are never written to them. The console
// (Shell/Console) writes every message as one line on standard output, led by its category's tag.
#pragma once

#include <QByteArrayView>
#include <QLoggingCategory>
#include <optional>

namespace mivo::AppLog {

Q_DECLARE_LOGGING_CATEGORY(canvasArranger)
Q_DECLARE_LOGGING_CATEGORY(canvasListView)
Q_DECLARE_LOGGING_CATEGORY(canvasView)
Q_DECLARE_LOGGING_CATEGORY(search)
Q_DECLARE_LOGGING_CATEGORY(extensionSync)
Q_DECLARE_LOGGING_CATEGORY(data)
// What desktop search indexed, from every area that feeds it; its lines carry no tag.
Q_DECLARE_LOGGING_CATEGORY(desktopSearch)
Q_DECLARE_LOGGING_CATEGORY(externalMetadata)
// Off unless asked for ("mivo.Frames.debug=true"): what each rendered frame showed, for the benchmarks.
Q_DECLARE_LOGGING_CATEGORY(frames)
Q_DECLARE_LOGGING_CATEGORY(ingestLogin)
Q_DECLARE_LOGGING_CATEGORY(localAI)
Q_DECLARE_LOGGING_CATEGORY(offlineModels)
Q_DECLARE_LOGGING_CATEGORY(notes)
Q_DECLARE_LOGGING_CATEGORY(archive)
Q_DECLARE_LOGGING_CATEGORY(dailyNote)
Q_DECLARE_LOGGING_CATEGORY(markdownImporter)
// The New Note command's failures, written as the shell's.
Q_DECLARE_LOGGING_CATEGORY(newNote)
Q_DECLARE_LOGGING_CATEGORY(noteEditor)
Q_DECLARE_LOGGING_CATEGORY(templatePicker)
Q_DECLARE_LOGGING_CATEGORY(notifications)
Q_DECLARE_LOGGING_CATEGORY(mocGenerator)
Q_DECLARE_LOGGING_CATEGORY(selfHost)
Q_DECLARE_LOGGING_CATEGORY(shell)
// The sign-in flows; their lines carry no tag, they start with the outcome's symbol.
Q_DECLARE_LOGGING_CATEGORY(signIn)
Q_DECLARE_LOGGING_CATEGORY(socialExtraction)

// The tag that leads a category's console lines ("App" for "mivo.Shell", the last part of the
// name for the application's other categories, empty for those whose lines carry none), or none
// for a category that is not the application's (Qt's, QML's).
std::optional<QByteArrayView> consoleTag(QByteArrayView category);

}  // namespace mivo::AppLog
