// The engine's random generator; SeedRandom and RandomUpTo are public.
#pragma once

#include <cstdint>

namespace qv {

uint32_t NextRandom();
void ResetRandomForTests();

}  // namespace qv
