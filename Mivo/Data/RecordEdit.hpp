// RecordEdit: one edit of a server record, the only thing a write of an edited record takes. It
// is built from the record's fields as the edit started (its base, by dotted path such as
// "details.userNote") and the fields the edit changed, so no write goes out without the version
// it began from. `over(remote)` lays the edit on the server's record as it is now, field by
// field against the base: a field only the other side changed keeps its value, one only this
// side changed takes this side's, and one both changed to different values takes this side's,
// except a text, which keeps both (the one holding the other, else the server's, a blank line,
// this side's). The answer is the body to send: each top-level member holding a field that
// moves, whole (the server replaces a member it is sent), nothing when the server already holds
// the edit. A plain value; any thread.
#pragma once

#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace mivo {

// The fields of a record as an edit started, by dotted path; `texts` names those holding text.
struct RecordBase {
  QVariantMap fields;
  QSet<QString> texts;
};

class RecordEdit {
 public:
  // `changed`: the new value of each field the edit changed, by a path of `base.fields`.
  RecordEdit(RecordBase base, QVariantMap changed);

  // The body of the write over `remote`, the server's record now (its members at the top).
  QVariantMap over(const QVariantMap& remote) const;
  // This edit and `later` (of the same record, made after it) as one: a field both change
  // keeps this edit's base and takes `later`'s value.
  RecordEdit then(const RecordEdit& later) const;
  // This edit once `sent` (made before it) reached the record: each field `sent` changed starts
  // from the value `sent` wrote.
  RecordEdit after(const RecordEdit& sent) const;
  // The field values the record holds once `over(remote)` is written.
  QVariantMap mergedFields(const QVariantMap& remote) const;

  const RecordBase& base() const { return base_; }
  const QVariantMap& changed() const { return changed_; }

  // One field: `base`, this side's `local` and the server's `remote` value.
  static QVariant mergeField(const QVariant& base, const QVariant& local, const QVariant& remote, bool text);
  // Whether two values of a field are the same; texts compare an absent one as empty.
  static bool same(const QVariant& a, const QVariant& b, bool text);
  // The value at dotted `path` of `record` (invalid when absent), and a copy with it set.
  static QVariant at(const QVariantMap& record, const QString& path);
  static void setAt(QVariantMap& record, const QString& path, const QVariant& value);

 private:
  QVariantMap bodyOver(const QVariantMap& record, const QVariantMap& values) const;

  RecordBase base_;
  QVariantMap changed_;
};

}  // namespace mivo
