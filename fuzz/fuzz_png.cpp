// libFuzzer target: the PNG decoder (the libpng glue) over a memory stream.
#include "fuzz_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return qvfuzz::Decode(qv::DecodePng, data, size); }
