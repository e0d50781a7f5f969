// PropertyNotifier: one change signal per property for an object whose values follow many
// sources. The object keeps a single "something changed" signal for its own use and gives each
// property its own NOTIFY signal; on each notify() the notifier reads the properties it covers
// again (the object's own notifying properties, or those named) and emits the NOTIFY signal of
// each one whose value differs from the value it read before (a value without an equality test
// counts as changed). A writable property notifies on every notify(), so a control the user moved
// to a value the object refused shows the stored value again. Main thread only, on the object's
// thread.
#pragma once

#include <QMetaProperty>
#include <QObject>
#include <QVariant>
#include <initializer_list>
#include <vector>

namespace mivo {

class PropertyNotifier {
 public:
  // Reads nothing yet: the object is still being built.
  explicit PropertyNotifier(QObject& object) : object_(object) {}

  // Reads the values to compare with, and from now on runs notify() on each `changed` of the
  // object; `names` limits it to those properties. Call it once the object is complete.
  template <class Object>
  void follow(void (Object::*changed)(), std::initializer_list<const char*> names = {}) {
    seed(names);
    QObject::connect(static_cast<Object*>(&object_), changed, &object_, [this] { notify(); });
  }
  void seed(std::initializer_list<const char*> names = {});
  void notify();

 private:
  struct Seen {
    QMetaProperty property;
    QVariant value;
  };
  QObject& object_;
  std::vector<Seen> seen_;
};

}  // namespace mivo
