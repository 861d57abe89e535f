// libFuzzer target: the DDS decoder over a memory stream.
#include "fuzz_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return qvfuzz::Decode(qv::DecodeDds, data, size); }
