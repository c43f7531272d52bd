/*
 * Clears three capabilities from the calling thread's effective set for the lifetime of an object,
 * saving the old words in the constructor and writing them back in the destructor.
 */
#include "support/WithoutFileAccessOverride.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The capabilities by which a process passes over permission bits and ownership.
constexpr int kOverrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};

bool capabilities(__user_cap_data_struct (&data)[2])
{
    // A pid of 0 means the calling thread, and version 3 of the interface spreads the 64
    // capability bits over two data structs.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

bool setCapabilities(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

WithoutFileAccessOverride::WithoutFileAccessOverride()
{
    __user_cap_data_struct data[2] = {};
    if (!capabilities(data)) return;
    mEffective[0] = data[0].effective;
    mEffective[1] = data[1].effective;
    // The three bits are 1, 2 and 3 of word 0, so an effective word of 0x1FF becomes 0x1F1.
    for (int capability : kOverrides) data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
    // Nothing to take away: the bits hold already.
    if (data[0].effective == mEffective[0] && data[1].effective == mEffective[1]) {
        mInEffect = true;
        mChanged = false;
        return;
    }
    // If capset fails, both flags stay false and the destructor leaves the thread alone.
    mInEffect = mChanged = setCapabilities(data);
}

WithoutFileAccessOverride::~WithoutFileAccessOverride()
{
    if (!mChanged) return;
    __user_cap_data_struct data[2] = {};
    if (!capabilities(data)) return;
    // Only the effective words are replaced; the permitted and inheritable ones go back as just
    // read.
    data[0].effective = mEffective[0];
    data[1].effective = mEffective[1];
    setCapabilities(data);
}
