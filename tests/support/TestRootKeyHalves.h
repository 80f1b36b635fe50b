// The test build's root key, in the form the root-key unit expects (included
// inside that unit, never on its own). Its private half is made from
// kTestRootSeed in SigningKit.cpp, so tests can issue certificates that the
// test build of the library accepts; shipped programs never see this key.
#pragma once

constexpr std::uint8_t kRootKeyEvenMask = 0x5E;
constexpr std::uint8_t kRootKeyOddMask = 0xC9;
constexpr std::uint8_t kRootKeyEven[16] = {0x83, 0xE2, 0x99, 0xF8, 0x4F, 0xAA, 0x2C, 0x13,
                                           0x6B, 0xF0, 0x10, 0x82, 0xD1, 0x40, 0x34, 0x01};
constexpr std::uint8_t kRootKeyOdd[16] = {0x2A, 0x07, 0x3A, 0xA3, 0xDC, 0x94, 0xC6, 0x08,
                                          0x0A, 0xB5, 0xEB, 0x6A, 0x12, 0x34, 0x80, 0x31};
