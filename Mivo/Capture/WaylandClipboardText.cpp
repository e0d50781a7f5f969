#include "Capture/WaylandClipboardText.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <QtGui/qpa/qplatformnativeinterface.h>
#include <QGuiApplication>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <vector>

#include "Capture/BoundedPipeRead.hpp"

namespace mivo {
namespace {

using WaylandClock = std::chrono::steady_clock;

// The text forms asked for, best first.
const char* const kWaylandTextTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"};

struct WaylandOffer {
  wl_data_offer* proxy = nullptr;
  QStringList types;
};

// The seat's data device on a queue of its own, and the offers the compositor made it.
class WaylandSelectionReader {
 public:
  WaylandSelectionReader(wl_display* display, WaylandClock::time_point deadline)
      : display_(display), deadline_(deadline), queue_(wl_display_create_queue(display)) {
    wrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper_), queue_);
    registry_ = wl_display_get_registry(wrapper_);
    wl_registry_add_listener(registry_, &kRegistryListener, this);
  }
  ~WaylandSelectionReader() {
    for (WaylandOffer& offer : offers_) wl_data_offer_destroy(offer.proxy);
    if (device_ && wl_proxy_get_version(reinterpret_cast<wl_proxy*>(device_)) >= 2)
      wl_data_device_release(device_);
    else if (device_)
      wl_data_device_destroy(device_);
    if (manager_) wl_data_device_manager_destroy(manager_);
    if (seat_) wl_seat_destroy(seat_);
    wl_registry_destroy(registry_);
    wl_proxy_wrapper_destroy(wrapper_);
    wl_event_queue_destroy(queue_);
  }
  WaylandSelectionReader(const WaylandSelectionReader&) = delete;
  WaylandSelectionReader& operator=(const WaylandSelectionReader&) = delete;

  // Every event the compositor sent before now is handled; false past the deadline.
  bool roundTrip() {
    bool done = false;
    wl_callback* callback = wl_display_sync(wrapper_);
    wl_callback_add_listener(callback, &kSyncListener, &done);
    while (!done) {
      if (!dispatchOnce()) {
        wl_callback_destroy(callback);
        return false;
      }
    }
    wl_callback_destroy(callback);
    return true;
  }

  // The data device of the first seat; false when the compositor has none.
  bool openDevice() {
    if (!roundTrip() || !seat_ || !manager_) return false;
    device_ = wl_data_device_manager_get_data_device(manager_, seat_);
    wl_data_device_add_listener(device_, &kDeviceListener, this);
    return roundTrip();
  }

  const WaylandOffer* selection() const {
    for (const WaylandOffer& offer : offers_)
      if (offer.proxy == selection_) return &offer;
    return nullptr;
  }
  wl_display* display() const { return display_; }

 private:
  bool dispatchOnce() {
    while (wl_display_prepare_read_queue(display_, queue_) != 0)
      if (wl_display_dispatch_queue_pending(display_, queue_) < 0) return false;
    wl_display_flush(display_);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - WaylandClock::now()).count();
    if (left <= 0) {
      wl_display_cancel_read(display_);
      return false;
    }
    // Short turns: the toolkit's own reader may take the queue's events off the socket.
    pollfd ready{wl_display_get_fd(display_), POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(std::min<long long>(left, 10))) > 0) {
      if (wl_display_read_events(display_) < 0) return false;
    } else {
      wl_display_cancel_read(display_);
    }
    return wl_display_dispatch_queue_pending(display_, queue_) >= 0;
  }

  static void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t version) {
    auto* self = static_cast<WaylandSelectionReader*>(data);
    if (!self->seat_ && std::strcmp(interface, wl_seat_interface.name) == 0) {
      self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (!self->manager_ && std::strcmp(interface, wl_data_device_manager_interface.name) == 0) {
      self->manager_ = static_cast<wl_data_device_manager*>(
          wl_registry_bind(registry, name, &wl_data_device_manager_interface, std::min(version, 3u)));
    }
  }
  static void globalRemove(void*, wl_registry*, uint32_t) {}

  static void offered(void* data, wl_data_device*, wl_data_offer* proxy) {
    auto* self = static_cast<WaylandSelectionReader*>(data);
    self->offers_.push_back({proxy, {}});
    wl_data_offer_add_listener(proxy, &kOfferListener, self);
  }
  static void selected(void* data, wl_data_device*, wl_data_offer* proxy) {
    static_cast<WaylandSelectionReader*>(data)->selection_ = proxy;
  }
  static void typeOffered(void* data, wl_data_offer* proxy, const char* type) {
    for (WaylandOffer& offer : static_cast<WaylandSelectionReader*>(data)->offers_)
      if (offer.proxy == proxy) offer.types << QString::fromUtf8(type);
  }

  static void synced(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }

  static constexpr wl_registry_listener kRegistryListener{&WaylandSelectionReader::global,
                                                          &WaylandSelectionReader::globalRemove};
  static constexpr wl_callback_listener kSyncListener{&WaylandSelectionReader::synced};
  static constexpr wl_data_offer_listener kOfferListener{&WaylandSelectionReader::typeOffered,
                                                         [](void*, wl_data_offer*, uint32_t) {},
                                                         [](void*, wl_data_offer*, uint32_t) {}};
  static constexpr wl_data_device_listener kDeviceListener{
      &WaylandSelectionReader::offered,
      [](void*, wl_data_device*, uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t, wl_data_offer*) {},
      [](void*, wl_data_device*) {},
      [](void*, wl_data_device*, uint32_t, wl_fixed_t, wl_fixed_t) {},
      [](void*, wl_data_device*) {},
      &WaylandSelectionReader::selected};

  wl_display* display_;
  WaylandClock::time_point deadline_;
  wl_event_queue* queue_;
  wl_display* wrapper_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_data_device_manager* manager_ = nullptr;
  wl_data_device* device_ = nullptr;
  std::vector<WaylandOffer> offers_;
  wl_data_offer* selection_ = nullptr;
};

wl_display* applicationDisplay() {
  if (QGuiApplication::platformName() != QLatin1String("wayland")) return nullptr;
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  return native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
}

}  // namespace

ClipboardTextRead readWaylandClipboardText(qsizetype maximumBytes, std::chrono::milliseconds timeLimit) {
  using Kind = ClipboardTextRead::Kind;
  wl_display* display = applicationDisplay();
  if (!display) return {Kind::failed, {}};
  const WaylandClock::time_point deadline = WaylandClock::now() + timeLimit;
  WaylandSelectionReader session(display, deadline);
  if (!session.openDevice()) return {Kind::failed, {}};
  const WaylandOffer* offer = session.selection();
  if (!offer) return {Kind::noText, {}};
  const char* type = nullptr;
  for (const char* wanted : kWaylandTextTypes)
    if (!type && offer->types.contains(QString::fromLatin1(wanted))) type = wanted;
  if (!type) return {Kind::noText, {}};
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return {Kind::failed, {}};
  wl_data_offer_receive(offer->proxy, type, ends[1]);
  wl_display_flush(display);
  ::close(ends[1]);
  const BoundedPipeRead read = readBoundedPipe(ends[0], maximumBytes, deadline);
  ::close(ends[0]);
  switch (read.kind) {
    case BoundedPipeRead::Kind::complete:
      return read.bytes.isEmpty() ? ClipboardTextRead{Kind::noText, {}}
                                  : ClipboardTextRead{Kind::text, QString::fromUtf8(read.bytes)};
    case BoundedPipeRead::Kind::tooLong:
      return {Kind::tooLong, {}};
    case BoundedPipeRead::Kind::failed:
      break;
  }
  return {Kind::failed, {}};
}

}  // namespace mivo
