#pragma once
// How many processor cores this process may run on.

// The cores the scheduler lets this process use (its CPU affinity, which taskset, cgroups
// and batch schedulers narrow), else the machine's; at least 1.
int usableCores();
