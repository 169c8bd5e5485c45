// User mode: the units that run programs in ring 3, gathered for their
// users. address_space (the layout, spaces, pages, flat images), user_heap
// (calls 42, 43), process (spawning, threads, ends and the one tear-down),
// ring3 (the first program, the exit call, faults) and terminal (terminal
// attachment and the standard streams).
#pragma once

#include "task/address_space.h"
#include "task/process.h"
#include "task/ring3.h"
#include "task/terminal.h"
#include "task/user_heap.h"
