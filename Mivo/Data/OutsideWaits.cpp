#include "Data/OutsideWaits.hpp"

#include <QThread>

namespace mivo {

namespace {

constexpr const char* kHolderName = "mivo.outsideWaits";

class OutsideWaitsHolder : public QObject {
 public:
  explicit OutsideWaitsHolder(QObject& owner) : QObject(&owner) { setObjectName(QLatin1String(kHolderName)); }
  OutsideWaitsHolder(const OutsideWaitsHolder&) = delete;
  OutsideWaitsHolder& operator=(const OutsideWaitsHolder&) = delete;
  ~OutsideWaitsHolder() override { waits.abandon(); }
  OutsideWaits waits;
};

OutsideWaitsHolder* holderOf(QObject& owner) {
  // Only holders carry the name; a plain QObject child has no meta-object of its own to cast by.
  return static_cast<OutsideWaitsHolder*>(
      owner.findChild<QObject*>(QLatin1String(kHolderName), Qt::FindDirectChildrenOnly));
}

}  // namespace

bool OutsideWaits::Held::abandoned() const { return wait_ != nullptr && !ownerGone_ && state_.expired(); }

OutsideWaits::Ref waitsOf(QObject& owner) {
  if (owner.thread() != QThread::currentThread()) return {};
  OutsideWaitsHolder* holder = holderOf(owner);
  if (!holder) holder = new OutsideWaitsHolder(owner);  // owned by `owner`
  return holder->waits.ref();
}

void endWaitsOf(QObject& owner) {
  if (OutsideWaitsHolder* holder = holderOf(owner)) holder->waits.end();
}

}  // namespace mivo
