#include "scenes.h"

int main() { return vorlindo::RunGame(); }
