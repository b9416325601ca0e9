/*
 * Reads the code logs of one or both ports from the board profile and builds a JSON list and a
 * text listing side by side in one loop, returning the one asked for. A port given by the user is
 * checked against the known two before the profile is opened.
 */
#include "tools/zlboard/PostCodesCommand.h"

#include "tools/common/ToolError.h"
#include "tools/zlboard/BoardProfile.h"
#include "tools/zlboard/Numbers.h"
#include "tools/zlboard/VariableText.h"

#include "sim/devices/PostCodePort.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <vector>

namespace zlboard {

namespace {

constexpr std::size_t kCodesPerLine = 16;

} // namespace

CLI::App &PostCodesCommand::define(CLI::App &app)
{
    CLI::App &command =
        *app.add_subcommand(name(), "show the codes logged on the POST code port 0x80 and on port 0xE0");
    command.add_option("--port", port_, "only this port: 0x80 or 0xE0");
    return command;
}

Outcome PostCodesCommand::run(const Invocation &invocation)
{
    using VariableText::Json;
    std::vector<uint16_t> ports{sim::PostCodePort::kPort, sim::PostCodePort::kFlashRequestPort};
    if (port_) {
        uint64_t port = Numbers::parse(*port_, "port");
        // The comparison is made on the 64-bit value, before it is narrowed: 0x10080 is refused
        // here, whereas its low 16 bits alone would pass as 0x80.
        if (std::find(ports.begin(), ports.end(), port) == ports.end())
            throw ToolError(fmt::format("no code port {}: expected 0x80 or 0xE0", *port_));
        ports = {uint16_t(port)};
    }

    BoardProfile board(invocation.boardPath);
    Json list = Json::array();
    std::string text;
    for (uint16_t port : ports) {
        const std::vector<uint8_t> &codes = board.postCodes(port).codes();
        list.push_back(Json{{"port", port}, {"codes", JsonStyle::bytes(codes)}});
        // An empty log takes the first branch, so back() is evaluated only when there is a last
        // code.
        text += VariableText::line(fmt::format("port {}", sim::PostCodePort::portKey(port)),
                                   codes.empty() ? std::string("no codes")
                                                 : fmt::format("{} code{}, last 0x{:02X}", codes.size(),
                                                               codes.size() == 1 ? "" : "s", codes.back()));
        std::span<const uint8_t> all(codes);
        // The last line takes what remains: 20 codes give lines of 16 and 4, and an empty log
        // gives none.
        for (std::size_t start = 0; start < all.size(); start += kCodesPerLine)
            text +=
                VariableText::bytes(all.subspan(start, std::min(kCodesPerLine, all.size() - start))) + "\n";
    }
    return invocation.json ? VariableText::document(Json{{"ports", list}}) : text;
}

} // namespace zlboard
