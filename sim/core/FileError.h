// A file the simulator or a tool cannot read or replace as asked: the message starts with the file's
// path and says why ("PATH: cannot be read: it is a FIFO").
#pragma once

#include "sim/core/BoardError.h"

namespace sim {

class FileError : public BoardError {
  public:
    explicit FileError(const std::string &message) : BoardError(message) {}
};

} // namespace sim
