// The data area a get or set hands its item, as the line gives it: --data with its bytes, or
// --data-size with the size of a zeroed one.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zlhub {

class DataArea {
  public:
    // Adds --data and --data-size, which exclude each other.
    void define(CLI::App &command);
    CLI::Option *hexOption() const { return hex_; }
    CLI::Option *sizeOption() const { return size_; }

    // Turns what the line gave into the area: the mistake, or empty.
    std::string check();
    // Null when the line gave neither option.
    const std::optional<std::vector<uint8_t>> &area() const { return area_; }

  private:
    std::string hexText_;
    std::string sizeText_;
    CLI::Option *hex_ = nullptr;
    CLI::Option *size_ = nullptr;
    std::optional<std::vector<uint8_t>> area_;
};

} // namespace zlhub
