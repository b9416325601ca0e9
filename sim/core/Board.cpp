/*
 * Holds a simulated board's components, counts its resets and turns its state back into a profile.
 * The factories leave the building to BoardBuilder; setOrigin() and, for an overlay, setOverlay()
 * supply the JSON and paths a save starts from. profile() lays the persistent components' state
 * over a copy of that JSON. saveProfile() writes the result in the board's ProfileForm, reduced to
 * an overlay first when the board came from one.
 */
#include "sim/core/Board.h"

#include <filesystem>

#include "sim/core/AtomicFile.h"
#include "sim/core/BoardBuilder.h"
#include "sim/core/ProfileOverlay.h"

namespace sim {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

} // namespace

ProfileForm ProfileForm::of(std::string_view text)
{
    ProfileForm form;
    form.byteOrderMark = text.starts_with(kByteOrderMark);
    std::size_t smallest = 0;
    bool tab = false;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        // The first line alone decides, so a text with mixed line ends is saved with one kind
        // throughout.
        if (start == 0 && end != std::string_view::npos)
            form.crlf = !line.empty() && line.back() == '\r';
        // Lines indented by 2, 4 and 6 spaces give a unit of 2. A line of spaces alone says
        // nothing of the unit and is passed over, also when a '\r' ends it.
        std::size_t spaces = line.find_first_not_of(' ');
        if (!line.empty() && line[0] == '\t')
            tab = true;
        else if (spaces != 0 && spaces != std::string_view::npos && line[spaces] != '\r' &&
                 (smallest == 0 || spaces < smallest))
            smallest = spaces;
        // Without this stop npos + 1 would wrap to 0 and the scan would start over for ever.
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    if (tab) {
        form.indentChar = '\t';
        form.indentWidth = 1;
    } else if (smallest != 0) {
        form.indentWidth = int(smallest);
    }
    // Blanks after the last line break do not hide it: "}\n  " still counts as ending with a
    // newline.
    std::string_view trimmed = text;
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t'))
        trimmed.remove_suffix(1);
    form.finalNewline = text.empty() || trimmed.ends_with('\n');
    return form;
}

std::string ProfileForm::dump(const Json &profile) const
{
    // JSON text holds no raw line break inside a string, so every '\n' of the dump ends a line.
    std::string lf = std::string(byteOrderMark ? kByteOrderMark : "") + profile.dump(indentWidth, indentChar);
    if (finalNewline)
        lf += '\n';
    if (!crlf)
        return lf;
    std::string out;
    out.reserve(lf.size() + lf.size() / 16);
    for (char c : lf) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Members are built in the order the class declares them, not the order here: the clock, log and
// models must stay declared before access_, and access_ before faults_, which take references to
// them.
Board::Board()
    : io_(clock_), smi_(clock_, accessLog_), access_(clock_, io_, memory_, msrs_, cpuid_, accessLog_),
      faults_(access_, clock_, accessLog_)
{
}

// A vector's own destructor promises no order, hence the loop. The clock and buses are members,
// destroyed after this body, so components may still use them while they go.
Board::~Board()
{
    // Later components may refer to earlier ones; take them down in reverse.
    while (!components_.empty())
        components_.pop_back();
}

std::unique_ptr<Board> Board::fromProfile(const Json &profile, const std::string &source)
{
    return BoardBuilder::build(profile, source, "");
}

std::unique_ptr<Board> Board::fromFile(const std::string &path)
{
    return BoardBuilder::buildFromFile(path);
}

std::unique_ptr<Board> Board::fromDefault()
{
    return BoardBuilder::buildDefault();
}

const Board::Component *Board::findComponent(const std::string &name) const
{
    for (const Component &c : components_) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

void Board::setOrigin(Json profile, std::string name, std::string profilePath)
{
    profile_ = std::move(profile);
    name_ = std::move(name);
    profilePath_ = std::move(profilePath);
}

namespace {

// `profile` as a board built from it saves it: its components write their state in their own form
// ("0x1" as "0x0000000000000001"), so that an overlay saved over it holds only what changed.
Json savedForm(const Json &profile)
{
    try {
        return BoardBuilder::build(profile, "base profile", "")->profile();
    } catch (const BoardError &) {
        // A base that cannot be built alone is compared as written; the overlay may then also hold
        // values that differ only in spelling.
        return profile;
    }
}

} // namespace

void Board::setOverlay(Json base, Json written, std::string file)
{
    overlay_ = true;
    overlayBase_ = std::move(base);
    overlayWritten_ = std::move(written);
    overlayFile_ = std::move(file);
}

void Board::reset()
{
    // Counted first, so a handler that asks resetCount() sees this reset included. A handler must
    // not call onReset(), which could move the list being walked.
    resetCount_++;
    for (const std::function<void()> &handler : resetHandlers_)
        handler();
}

Json Board::profile() const
{
    Json out = profile_;
    // A count of 0 removes an old "resets" entry instead of writing 0, and the contains() test
    // keeps operator[] from adding an empty "board" section.
    if (resetCount_ != 0)
        out["board"]["resets"] = resetCount_;
    else if (out.contains("board"))
        out["board"].erase("resets");
    for (const Persistent *p : persistent_)
        p->save(out);
    return out;
}

void Board::saveProfile(const std::string &path) const
{
    // Every file is judged before the first is replaced, so that a refused save changes none.
    checkReplaceable(path, "profile");
    for (const Persistent *p : persistent_)
        p->checkFiles(path, false);
    Json saved = profile();
    // Component files go before the profile, so an exception here leaves the old profile in place.
    for (const Persistent *p : persistent_)
        p->saveFiles(path, saved);
    if (overlay_) {
        Json written = overlayWritten_;
        // A base file is named from the overlay's folder: one saved into another folder names it
        // from there.
        const std::string named = written["base"].get<std::string>();
        if (named != kDefaultBase && !overlayFile_.empty()) {
            namespace fs = std::filesystem;
            const fs::path from = fs::absolute(fs::path(overlayFile_)).parent_path().lexically_normal();
            const fs::path to = fs::absolute(fs::path(path)).parent_path().lexically_normal();
            // An overlay in /a/x naming "base.json" and saved into /a/y gets "../x/base.json".
            // Within the same folder the name stays exactly as its author wrote it.
            if (from != to)
                written["base"] = (from / named).lexically_normal().lexically_relative(to).generic_string();
        }
        saved = savedOverlay(savedForm(overlayBase_), saved, written);
    }
    const std::string text = form_.dump(saved);
    replaceFile(path, std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size()), "profile");
}

void Board::save() const
{
    if (!profilePath_.empty())
        saveProfile(profilePath_);
}

void Board::checkSave() const
{
    if (profilePath_.empty())
        return;
    // Holds only for the moment it is asked: saveProfile() judges the files again.
    checkReplaceable(profilePath_, "profile");
    for (const Persistent *p : persistent_)
        p->checkFiles(profilePath_, true);
}

} // namespace sim
