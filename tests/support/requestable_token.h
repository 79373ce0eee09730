// A cancellation token that another thread requests; it counts how often it is asked.
#pragma once

#include <atomic>

#include "vantor/ocr/types.h"

namespace vantor::test {

class TRequestableToken final : public ocr::IOcrCancellation {
  public:
    bool IsCancellationRequested() override {
        FAsked.fetch_add(1);
        return FRequested.load();
    }
    int Asked() const { return FAsked.load(); }
    void Request() { FRequested.store(true); }

  private:
    std::atomic<int> FAsked{0};
    std::atomic<bool> FRequested{false};
};

}  // namespace vantor::test
