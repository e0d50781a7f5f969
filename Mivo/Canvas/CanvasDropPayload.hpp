// CanvasDropPayload: what a note or saved-bookmark row hands to a canvas when it is dragged onto
// it, {kind, id} as JSON under the application's own drag format, and nothing else: no text,
// link or file form, so a drop anywhere but a canvas carries nothing usable. Plain value; any
// thread (the QMimeData helpers on the main thread).
#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <memory>
#include <optional>

class QMimeData;

namespace mivo {

inline constexpr const char* kCanvasDropPayloadType = "com.ondrel.MivoMac.canvas-drop-payload";

struct CanvasDropPayload {
  enum class Kind { note, bookmark };

  Kind kind = Kind::note;
  QString id;

  friend bool operator==(const CanvasDropPayload&, const CanvasDropPayload&) = default;

  // {"kind": "note" | "bookmark", "id": text}.
  QByteArray encodeJSON() const;
  // None unless the data is an object with a known "kind" text and an "id" text.
  static std::optional<CanvasDropPayload> decodeJSON(const QByteArray& json);

  // Drag data carrying exactly this payload under kCanvasDropPayloadType.
  std::unique_ptr<QMimeData> toMimeData() const;
  static std::optional<CanvasDropPayload> fromMimeData(const QMimeData& data);
};

QString rawValue(CanvasDropPayload::Kind kind);

inline size_t qHash(const CanvasDropPayload& payload, size_t seed = 0) {
  return qHashMulti(seed, static_cast<int>(payload.kind), payload.id);
}

}  // namespace mivo
