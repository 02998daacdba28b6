// What the processor and the system support, as the C library found it at
// startup: asking it costs nothing, where libgcc's own detection runs cpuid
// anew at every start, each a trap on a virtual machine.
#ifndef RULELIST_X86FEATURES_H
#define RULELIST_X86FEATURES_H

// The C library's header is written for C, whose name for bool is _Bool,
// which clang's C++ does not know.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool

// Whether the processor has all that the unit needs: RULELIST_NEEDS, which
// the build gives each unit from its list (CMakeLists.txt), names each
// with RULELIST_NEED.
#define RULELIST_NEED(set) &&CPU_FEATURE_ACTIVE(set)
#define RULELIST_HASNEEDS (true RULELIST_NEEDS)

#endif
