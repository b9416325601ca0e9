// The bearer token of `zlhub serve`: made at start from the system's random source into a file only
// its owner may read, or read from a file the user gives; never printed, logged or served.
#pragma once

#include <string>
#include <string_view>

namespace zlhub::serve {

class ServeToken {
  public:
    // A token from `path`: read when the file exists (it must be a regular file of this user's that
    // no one else may read or write, holding one line of at least 32 characters), else made there
    // (64 hex digits from 32 random bytes), the file created with O_EXCL at mode 0600 under a umask
    // of 077, so it is never readable by others, not even for a moment. ToolError otherwise.
    static ServeToken fromFile(const std::string &path);

    ~ServeToken();
    ServeToken(ServeToken &&other) noexcept;
    ServeToken &operator=(ServeToken &&) = delete;
    ServeToken(const ServeToken &) = delete;

    const std::string &path() const { return path_; }
    // Whether the file was made by this process (and is removed when the token goes).
    bool made() const { return made_; }

    // Whether `presented` is the token, in time that depends on the token's length only.
    bool matches(std::string_view presented) const;

  private:
    ServeToken(std::string path, std::string token, bool made);

    std::string path_;
    std::string token_;
    bool made_;
};

// The default place of the token file: $XDG_RUNTIME_DIR (a folder of the user's own) when set, else
// the temporary folder, named for the process.
std::string defaultTokenPath();

} // namespace zlhub::serve
