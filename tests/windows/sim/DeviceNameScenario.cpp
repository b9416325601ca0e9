// The board's files and the tools' outputs given a Windows device name ("NUL", "CON", "COM1"): the
// name opens a device in every folder, so it is refused as one before anything is opened, read or
// written. Only the checks run here: a replace that got past them would write to the device.
#include <gtest/gtest.h>

#include "sim/core/AtomicFile.h"
#include "sim/core/BoundedFile.h"
#include "sim/core/FileError.h"

#include <string>

namespace {

const char *const kDeviceNames[] = {"NUL", "con", "COM1", "LPT1", "aux"};

TEST(DeviceNameScenario, AReplaceOfADeviceNameIsRefusedBeforeAnyWrite)
{
    for (const char *name : kDeviceNames) {
        SCOPED_TRACE(name);
        try {
            sim::checkReplaceable(name, "profile");
            ADD_FAILURE() << "accepted";
        } catch (const sim::FileError &e) {
            EXPECT_EQ(std::string(e.what()), std::string(name) +
                                                 ": cannot be replaced: it is a device (the profile is "
                                                 "written only to a regular file)");
        }
    }
    // Names that only begin like a device's are files, and so is a file's path through the device
    // namespace.
    for (const char *name : {"nullable.json", "console", "COM10.bin", "\\\\.\\Z:\\tmp\\absent.json"}) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(sim::checkReplaceable(name, "profile"));
    }
}

TEST(DeviceNameScenario, AReadOfADeviceNameSaysItIsADevice)
{
    for (const char *name : kDeviceNames) {
        SCOPED_TRACE(name);
        try {
            sim::readBoundedFile(name, 4, "a test file");
            ADD_FAILURE() << "read";
        } catch (const sim::FileError &e) {
            EXPECT_EQ(std::string(e.what()), std::string(name) + ": cannot be read: it is a device");
        }
    }
}

} // namespace
