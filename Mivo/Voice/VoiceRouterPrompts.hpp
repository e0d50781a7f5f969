// What the voice command router tells the engines: the ten tool definitions in the
// chat-completions "tools" form, the one-line catalogue of them for engines that take no tool
// definitions, the router's system prompt, the reply instructions and the command's user text.
// The screen context inside these texts is marked as untrusted data. Pure; any thread.
#pragma once

#include <QJsonArray>
#include <QString>

namespace mivo::voiceprompts {

// The ten definitions, in tool order.
QJsonArray toolSchemas();
// One line per definition with a name, description and properties: "- name(p1, p2): description",
// the lines in plain ascending order, no trailing newline.
QString toolCatalogue(const QJsonArray& schemas);
QString routerSystemPrompt();
// "Current context:\n" + context + "\n\nVoice command: " + transcript.
QString commandText(const QString& transcript, const QString& contextDescription);
// The catalogue, the reply shape, then the command text.
QString jsonReplyPrompt(const QString& transcript, const QString& contextDescription);
// The corrective user message after an engine named a tool that does not exist.
QString unknownToolCorrection(const QString& name);

}  // namespace mivo::voiceprompts
