// The debug output: each OutputDebugStringA text, verbatim and in order.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace sim {

class TraceLog {
  public:
    void add(std::string text) { texts_.push_back(std::move(text)); }
    std::size_t size() const { return texts_.size(); }
    const std::string &at(std::size_t index) const { return texts_.at(index); }
    const std::vector<std::string> &texts() const { return texts_; }
    void clear() { texts_.clear(); }

  private:
    std::vector<std::string> texts_;
};

} // namespace sim
