// Writes a signed capsule of one of the board's firmware images, for the Windows scenarios, where
// zlcapsule (built on Linux only) is not at hand: make_capsule OUT KEYFILE [VARIANT].
#include "sim/firmware/CapsuleLayout.h"
#include "sim/firmware/CapsuleSignature.h"
#include "sim/firmware/DefaultRom.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    namespace c = sim::capsule;
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_capsule OUT KEYFILE [VARIANT]\n");
        return 1;
    }
    try {
        std::optional<sim::RomVariant> variant = sim::parseRomVariant(argc > 3 ? argv[3] : "capsule");
        if (!variant) {
            std::fprintf(stderr, "make_capsule: unknown variant\n");
            return 1;
        }
        std::ifstream keyFile(argv[2], std::ios::binary);
        std::string keyText{std::istreambuf_iterator<char>(keyFile), std::istreambuf_iterator<char>()};
        sim::CapsuleSigningKey key = sim::CapsuleSigningKey::fromText(keyText);

        std::vector<uint8_t> rom = sim::buildRomImage(sim::romOptions(*variant));
        std::vector<uint8_t> capsule = c::wrapRomImage(rom);
        key.sign(capsule);

        std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(capsule.data()), std::streamsize(capsule.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "make_capsule: cannot write %s\n", argv[1]);
            return 1;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make_capsule: %s\n", e.what());
        return 1;
    }
    return 0;
}
