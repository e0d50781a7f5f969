// Turns what a command-line agent prints into the answer text: JSON event streams (one object
// per line or objects run together) of every supported tool read by one set of rules, plain
// text passed through. Pure functions; any thread.
#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

#include "Bookmarks/AskResponseText.hpp"  // jsonObjectSubstrings

namespace mivo::localcli {

// A JSON object with at least one of the keys "type", "part", "sessionID", "messageID".
bool isEventObject(const QString& line);
bool containsEventLine(const QString& text);
bool isUserPromptRecord(const QJsonObject& object);
QString extractText(const QJsonValue& value);
// The text of the events in `text`, trimmed at its ends.
QString parseEventText(const QString& text);
// The answer text one line of an agent's standard output stands for: the text of its events as
// sent (spaces and line feeds kept, nothing trimmed), or the line itself with its line feed when
// it is no event; none for an event without text or an empty line.
std::optional<QString> agentLineText(const QString& line);
// The answer of a finished run from its standard output and error.
QString answerText(const QString& standardOutput, const QString& standardError);

// Neutralises lines of untrusted text that would read as the section markers of a prompt
// ("---" rules and "### "/"## " headings at the start of a line), so saved-item text cannot
// close its block and speak as the instructions.
QString neutralizeSectionMarkers(const QString& untrusted);

}  // namespace mivo::localcli
