/*
 * Strips the text armor from an OpenPGP block: it finds the first BEGIN line, skips the headers,
 * gathers the base64 body and the optional checksum line, and decodes them once it meets the END
 * line. Input without a BEGIN line comes back as it is, while a block that breaks off, decodes to
 * nothing or fails its checksum gives no value.
 */
#include "Enrichment/OpenPgpArmor.hpp"

#include <QList>

namespace mivo {

namespace {

// The armor's checksum: CRC-24 with the initial value and polynomial OpenPGP gives it.
quint32 crc24(const QByteArray& bytes) {
  constexpr quint32 kInitial = 0xB704CEU;
  constexpr quint32 kPolynomial = 0x1864CFBU;
  quint32 crc = kInitial;
  for (const char byte : bytes) {
    crc ^= static_cast<quint32>(static_cast<unsigned char>(byte)) << 16;
    for (int bit = 0; bit < 8; ++bit) {
      crc <<= 1;
      // The polynomial has bit 24 set itself, so the XOR also clears the bit just shifted out and
      // the register stays within 24 bits.
      if ((crc & 0x1000000U) != 0U) crc ^= kPolynomial;
    }
  }
  return crc & 0xFFFFFFU;
}

std::optional<QByteArray> decodedBase64(const QByteArray& text) {
  auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return *decoded;
}

}  // namespace

std::optional<QByteArray> dearmoredOpenPgp(const QByteArray& text) {
  const QList<QByteArray> lines = text.split('\n');
  qsizetype at = 0;
  while (at < lines.size() && !lines[at].trimmed().startsWith("-----BEGIN PGP ")) ++at;
  if (at == lines.size()) return text;
  ++at;
  // Header lines ("Version: …") end at the first blank line.
  const qsizetype afterBegin = at;
  while (at < lines.size() && !lines[at].trimmed().isEmpty() && lines[at].contains(':')) ++at;
  if (at < lines.size() && lines[at].trimmed().isEmpty()) {
    ++at;
  } else {
    // No blank line followed, so the lines skipped as headers count as body and reading goes back
    // to just after BEGIN.
    at = afterBegin;
  }
  QByteArray body;
  std::optional<QByteArray> checksum;
  for (; at < lines.size(); ++at) {
    const QByteArray line = lines[at].trimmed();
    if (line.startsWith("-----END PGP ")) {
      std::optional<QByteArray> packets = decodedBase64(body);
      if (!packets || packets->isEmpty()) return std::nullopt;
      if (checksum) {
        const std::optional<QByteArray> sum = decodedBase64(*checksum);
        if (!sum || sum->size() != 3) return std::nullopt;
        const quint32 expected = (static_cast<quint32>(static_cast<unsigned char>(sum->at(0))) << 16) |
                                 (static_cast<quint32>(static_cast<unsigned char>(sum->at(1))) << 8) |
                                 static_cast<quint32>(static_cast<unsigned char>(sum->at(2)));
        if (crc24(*packets) != expected) return std::nullopt;
      }
      return packets;
    }
    // A "=" with four base64 characters holds the three checksum bytes; lines between it and END
    // no longer join the body.
    if (line.startsWith('=') && line.size() == 5) {
      checksum = line.mid(1);
    } else if (!checksum) {
      body += line;
    }
  }
  return std::nullopt;
}

}  // namespace mivo
