// The canvas document: a titled plane of nodes (note and bookmark cards, text cards, labels,
// strokes, shapes) and the connections between them. Plain values; any thread.
//
// Two JSON forms: the record form (the data of a "canvases" record on the server; dates as
// ISO 8601 text with milliseconds, read only from text) and the cache form (the payload of the
// local record cache; dates as numbers of seconds since 2001-01-01 UTC, read only from numbers).
// Reading is strict: a missing or mistyped required value, or an unknown node kind, throws
// coding::JSONDecodingError and the whole canvas is unreadable. Optional values are left out when
// absent; a missing key or null reads as absent. Stored ids are never part of either form.
#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <optional>
#include <vector>

namespace mivo {

struct CanvasPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const CanvasPoint&, const CanvasPoint&) = default;
};

struct CanvasNode {
  enum class Kind { note, bookmark, text, stroke, shape, label };

  QString id;
  Kind kind = Kind::text;
  std::optional<QString> refId;
  std::optional<QString> text;
  double x = 0, y = 0;
  double width = 0, height = 0;
  std::optional<std::vector<CanvasPoint>> strokePoints;
  std::optional<QString> shapeKind;
  std::optional<QString> colorHex;
  std::optional<double> strokeWidth;
  std::optional<double> fontSize;

  friend bool operator==(const CanvasNode&, const CanvasNode&) = default;

  // A stroke node around a freehand path given in canvas coordinates: the box is the path's
  // bounds padded by max(strokeWidth / 2, 2), the points are kept relative to its top-left.
  static CanvasNode stroke(const std::vector<CanvasPoint>& points, const QString& colorHex,
                           double strokeWidth);
};

QString rawValue(CanvasNode::Kind kind);
std::optional<CanvasNode::Kind> canvasNodeKind(const QString& raw);

struct CanvasConnection {
  QString id;
  QString fromNodeId;
  QString toNodeId;
  std::optional<QString> label;
  friend bool operator==(const CanvasConnection&, const CanvasConnection&) = default;
};

struct MivoCanvas {
  enum class DateForm { record, cache };

  std::optional<QString> firestoreId;
  std::optional<QString> docId;
  QString userId;
  QString title;
  std::vector<CanvasNode> nodes;
  std::optional<std::vector<CanvasConnection>> connections;
  double createdAt = 0;  // seconds since 1970
  double updatedAt = 0;
  // The server record's "updatedAt" this copy was read or written at: the version a change of it
  // names as its precondition. None when unknown (a copy written through the outbox). Kept in
  // the cache form only; the record's data never carries it.
  std::optional<double> serverVersion;

  // firestoreId, else docId, else userId + "_" + the whole seconds of createdAt (cut toward
  // zero; 0 when that is not finite or beyond 64 bits).
  QString id() const;
  // The title as the canvas is shown: trimmed of spaces and tabs; "Untitled" when none is left.
  QString displayTitle() const;
  void setStoredID(const QString& id) { firestoreId = docId = id; }

  // Throws V2EncodingError for a value with no JSON form.
  QByteArray encode(DateForm form) const;
  // Throws coding::JSONDecodingError (the v2 date reader's "Invalid V2 date" among them).
  static MivoCanvas decode(const QByteArray& json, DateForm form);

  // The cache form, for the local record cache.
  QByteArray encodeJSON() const { return encode(DateForm::cache); }
  static MivoCanvas decodeJSON(const QByteArray& json) { return decode(json, DateForm::cache); }
};

// A canvas seen in its record form, for the server's collection records.
struct CanvasRecordForm {
  MivoCanvas canvas;
  QByteArray encodeJSON() const { return canvas.encode(MivoCanvas::DateForm::record); }
  static CanvasRecordForm decodeJSON(const QByteArray& json) {
    return {MivoCanvas::decode(json, MivoCanvas::DateForm::record)};
  }
};

size_t qHash(const CanvasPoint& point, size_t seed = 0);
size_t qHash(const CanvasNode& node, size_t seed = 0);
size_t qHash(const CanvasConnection& connection, size_t seed = 0);

}  // namespace mivo
