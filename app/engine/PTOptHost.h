// PTOptHost: what the engine needs from the program around it, so that the engine itself depends on
// the standard library and the image library only.
#pragma once

#include <array>
#include <cstdint>

class PTOptHost {
public:
    virtual ~PTOptHost() = default;

    // Called right before the engine first overwrites fileName in one optimization; an error thrown
    // here passes out of the engine and the file is not overwritten.
    virtual void MakeBackup(const char* fileName) = 0;
    // A 32-bit preference; false when it cannot be read.
    virtual bool ReadNumber(const char* name, std::uint32_t& value) = 0;
};

// Every preference the engine reads through ReadNumber, so that a host whose store may only be used
// on one thread can read them all there before engines run on other threads.
inline constexpr std::array<const char*, 1> kPTOptPreferenceNames{"ALLOWCROP"};
