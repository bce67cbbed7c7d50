#pragma once
// The LZRW1-A item stream inside the container's payload, behind its 4-byte method word: groups
// of a little-endian control word (bit k set: item k is a copy) and up to 16 items, each a literal
// byte or a two-byte copy (distance 1..4095 back, length 3..16).
#include <cstdint>
#include <optional>
#include <span>

namespace Varnu::lzrw {

constexpr uint32_t kMethodWordSize = 4;
// Room beyond the input's length that the encoder may fill before its next check notices that
// the stream does not pay: 16 copy items and a control word are 34 bytes.
constexpr uint32_t kPayloadSlack = 100;

// Writes the item stream of the input behind the method word of payload, which must hold
// count + kPayloadSlack bytes. Returns the payload's length, or nothing when the stream grew
// longer than the input (the caller stores the input instead).
std::optional<uint32_t> compressItems(const unsigned char* input, uint32_t count,
                                      unsigned char* payload);

// Expands the stream of payload[kMethodWordSize, payloadSize), each byte XORed with key, into
// output, which must be exactly as long as the expected result. False when the stream breaks the
// format or does not fill output exactly.
bool expandItems(const unsigned char* payload, uint32_t payloadSize, unsigned char key,
                 std::span<unsigned char> output);

}  // namespace Varnu::lzrw
