#include "sim/core/Board.h"

#include <filesystem>

#include "sim/core/AtomicFile.h"
#include "sim/core/BoardBuilder.h"

namespace sim {

Board::Board()
    : io_(clock_), smi_(clock_, accessLog_), access_(clock_, io_, memory_, msrs_, cpuid_, accessLog_),
      faults_(access_, clock_, accessLog_)
{
}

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

Json Board::profile() const
{
    Json out = profile_;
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
    for (const Persistent *p : persistent_)
        p->saveFiles(path, saved);
    const std::string text = saved.dump(4) + "\n";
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
    checkReplaceable(profilePath_, "profile");
    for (const Persistent *p : persistent_)
        p->checkFiles(profilePath_, true);
}

} // namespace sim
