#include "mivo_server/timers.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <thread>

namespace mivo_server::timers {
namespace asio = boost::asio;

struct Timers::Impl {
  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::thread thread;
};

namespace {

class AsioHandle final : public Timers::Handle, public std::enable_shared_from_this<AsioHandle> {
 public:
  explicit AsioHandle(asio::io_context& io) : timer_(io) {}
  void start(std::chrono::milliseconds delay, std::function<void()> fn) {
    timer_.expires_after(delay);
    timer_.async_wait([self = shared_from_this(), fn = std::move(fn)](const boost::system::error_code& ec) {
      if (!ec) fn();
    });
  }
  // The timer belongs to the timer thread; it is cancelled there.
  void cancel() override {
    asio::post(timer_.get_executor(), [self = shared_from_this()] { self->timer_.cancel(); });
  }

 private:
  asio::steady_timer timer_;
};

}  // namespace

Timers::Timers() : impl_(std::make_shared<Impl>()) {
  impl_->thread = std::thread([impl = impl_] { impl->io.run(); });
}

// A callback may drop the last owner of the timers on the timer thread itself: that thread then
// ends on its own once the callback returns, keeping the timers' state alive until it does.
Timers::~Timers() {
  impl_->work.reset();
  impl_->io.stop();
  if (std::this_thread::get_id() == impl_->thread.get_id()) {
    impl_->thread.detach();
  } else {
    impl_->thread.join();
  }
}

std::shared_ptr<Timers::Handle> Timers::after(std::chrono::milliseconds delay, std::function<void()> fn) {
  auto handle = std::make_shared<AsioHandle>(impl_->io);
  asio::post(impl_->io,
             [handle, delay, fn = std::move(fn)]() mutable { handle->start(delay, std::move(fn)); });
  return handle;
}

}  // namespace mivo_server::timers
