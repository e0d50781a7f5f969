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
  std::thread thread{[this] { io.run(); }};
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

Timers::Timers() : impl_(std::make_unique<Impl>()) {}

Timers::~Timers() {
  impl_->work.reset();
  impl_->io.stop();
  impl_->thread.join();
}

std::shared_ptr<Timers::Handle> Timers::after(std::chrono::milliseconds delay, std::function<void()> fn) {
  auto handle = std::make_shared<AsioHandle>(impl_->io);
  asio::post(impl_->io,
             [handle, delay, fn = std::move(fn)]() mutable { handle->start(delay, std::move(fn)); });
  return handle;
}

}  // namespace mivo_server::timers
