// The debug output: each OutputDebugStringA text, verbatim and in order. It keeps the most recent
// kCapacity texts (BoundedLog), far more than loading the plug-in and a run's commands write, so
// that a host which traces for days keeps a flat footprint; `zlhub trace` shows what is kept.
#pragma once

#include <cstddef>
#include <string>

#include "sim/core/BoundedLog.h"

namespace sim {

class TraceLog {
  public:
    static constexpr std::size_t kCapacity = 16384;

    void add(std::string text) { texts_.add(std::move(text)); }
    std::size_t size() const { return texts_.size(); }
    const std::string &at(std::size_t index) const { return texts_.at(index); }
    const BoundedLog<std::string> &texts() const { return texts_; }
    // How many of the oldest texts gave way to newer ones since the last clear.
    std::size_t dropped() const { return texts_.dropped(); }
    void clear() { texts_.clear(); }

  private:
    BoundedLog<std::string> texts_{kCapacity};
};

} // namespace sim
