/*
 * Remembers the last value read of each covered property. seed() chooses the properties and reads
 * their first values, so it must come before notify(), which reads again, stores what differs and
 * then emits.
 */
#include "Data/PropertyNotifier.hpp"

#include <algorithm>

namespace mivo {

void PropertyNotifier::seed(std::initializer_list<const char*> names) {
  seen_.clear();
  const QMetaObject* meta = object_.metaObject();
  if (names.size() > 0) {
    for (const char* name : names) {
      // An unknown name has index -1 and yields an invalid property: debug builds assert, others
      // leave it out.
      const QMetaProperty property = meta->property(meta->indexOfProperty(name));
      Q_ASSERT_X(property.hasNotifySignal(), "PropertyNotifier", name);
      if (property.hasNotifySignal()) seen_.push_back({property, property.read(&object_)});
    }
    return;
  }
  // Starts past QObject's own properties, so objectName is not covered.
  for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    if (property.hasNotifySignal()) seen_.push_back({property, property.read(&object_)});
  }
}

void PropertyNotifier::notify() {
  // Every value is read before any signal goes out, so a slot sees the object as a whole.
  std::vector<QMetaMethod> changed;
  for (Seen& seen : seen_) {
    QVariant value = seen.property.read(&object_);
    if (!seen.property.isWritable() && value == seen.value && value.metaType().isEqualityComparable())
      continue;
    seen.value = std::move(value);
    const QMetaMethod signal = seen.property.notifySignal();
    // Properties may share one NOTIFY signal; if two of them change together it is emitted once.
    if (std::find(changed.begin(), changed.end(), signal) == changed.end()) changed.push_back(signal);
  }
  for (const QMetaMethod& signal : changed) signal.invoke(&object_, Qt::DirectConnection);
}

}  // namespace mivo
