// A sentence of the application's followed by the detail of what failed, as a view shows it: the
// detail's white space simplified, cut to 160 characters, ending in a full stop; the sentence
// alone, ended, when there is no detail. Any thread.
#pragma once

#include <QString>
#include <string>

namespace mivo {

QString sentenceWithDetail(const QString& sentence, const std::string& detail);

}  // namespace mivo
