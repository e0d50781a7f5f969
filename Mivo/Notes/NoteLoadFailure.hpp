// What a list made of the notes says when their load failed: the failure's sentence while the
// store holds no note (empty otherwise: the notes it shows are the server's or the cache's), and
// how the failure names them. Main thread.
#pragma once

#include <QString>

#include "Data/EmptyListWords.hpp"

namespace mivo {

class NoteService;

QString notesLoadFailure(const NoteService& notes);
inline ListNoun notesNoun() { return {QStringLiteral("Notes"), QStringLiteral("notes")}; }

}  // namespace mivo
