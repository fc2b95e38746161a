#include "common/conversion_worker.h"

#include <algorithm>
#include <utility>

#include "common/interrupts.h"

namespace tarvelin {

ConversionWorker::ConversionWorker(std::string path, std::function<void()> finished)
    : thread_([this, path = std::move(path), finished = std::move(finished)] {
          const auto showProgress = [this](std::uint64_t done, std::uint64_t total) {
              const std::uint64_t shown = total == 0 ? 0 : std::min(done, total) * kWhole / total;
              permille_.store(static_cast<int>(shown), std::memory_order_relaxed);
              return !cancelled_.load(std::memory_order_relaxed) && Interruption() == 0;
          };
          summary_ = ConvertFile(
              path, [this](const std::string& message) { messages_.push_back(message); },
              showProgress);
          finished_.store(true, std::memory_order_release);
          if (finished)
              finished();
      }) {}

ConversionWorker::~ConversionWorker() {
    Cancel();
}

}  // namespace tarvelin
