/*
 * Reads the installed flash image through the library into memory and saves it to a file. The file
 * is written when the call returns 0; on another result it is left alone, and the report carries
 * the call without a file entry.
 */
#include "tools/zlflash/BackupCommand.h"

#include "tools/common/Files.h"
#include "tools/zlflash/FlashRequestLog.h"
#include "tools/zlflash/Session.h"

#include <fmt/format.h>

#include <algorithm>

namespace zlflash {

namespace {

// The library reads back the whole 16 MiB flash.
constexpr uint32_t kImageSize = 0x1000000;

} // namespace

CLI::App &BackupCommand::define(CLI::App &app)
{
    CLI::App &command = *app.add_subcommand(name(), "read the installed BIOS image back into a file");
    command.add_option("FILE", file_, "the image file to write")->required();
    return command;
}

Outcome BackupCommand::run(const Invocation &invocation)
{
    // Before the read-back: a read-only backup file would refuse what it read.
    Files::checkWritable(file_);
    FlashLibrary library = Session::open(invocation, {"ZLFX_get_bios_image"});
    std::vector<uint8_t> buffer(kImageSize, 0);
    // Passed by address: it tells the library the buffer's capacity and holds the size to save
    // afterwards.
    uint32_t size = kImageSize;
    auto readBack = reinterpret_cast<FlashLibrary::ReadBackFunction>(library.require("ZLFX_get_bios_image"));
    FlashRequestLog::clear();
    uint32_t result = readBack(buffer.data(), &size);
    std::vector<Report::Call> calls{{"ZLFX_get_bios_image", result, library.message(), library.blockCount()}};
    Report::Json json = Report::Json::object();
    std::string text;
    if (result == 0) {
        // The size may have been changed by the library, so it is capped at the buffer: a returned
        // 0x1000010 would still save 0x1000000 bytes.
        uint32_t written = std::min(size, kImageSize);
        Files::write(file_, buffer.data(), written);
        json["file"] = file_;
        json["size"] = written;
        text = Report::line("saved to", fmt::format("{} ({} bytes)", file_, written));
    }
    return Session::finish(invocation, library, "backup", calls, nullptr, json, text);
}

} // namespace zlflash
