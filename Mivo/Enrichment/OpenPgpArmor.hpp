// OpenPGP ASCII armor: the binary packets of an armored block, which gpgv's --keyring needs (it
// reads no armor). Pure; any thread.
#pragma once

#include <QByteArray>
#include <optional>

namespace mivo {

// The packets of the first armored block in `text`, their CRC-24 checked when the block carries
// one; the bytes unchanged when they are not armored; none for a damaged block.
std::optional<QByteArray> dearmoredOpenPgp(const QByteArray& text);

}  // namespace mivo
