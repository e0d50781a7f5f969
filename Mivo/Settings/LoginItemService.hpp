// LoginItemService: the application's own login item, so that the desktop starts it when the
// user logs in: its status, and turning it on and off. A refused change throws ServiceError
// with a readable description. Main thread.
#pragma once

namespace mivo {

enum class LoginItemStatus { enabled, notRegistered, requiresApproval, notFound };

class LoginItemService {
 public:
  virtual ~LoginItemService() = default;
  virtual LoginItemStatus status() const = 0;
  virtual void registerItem() = 0;
  virtual void unregisterItem() = 0;
};

}  // namespace mivo
